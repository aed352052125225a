#include <system_error>

#include "archive/zip.h"
#include "os/holds.h"
#include "os/os.h"
#include "support/support_file.h"

namespace fs = std::filesystem;

namespace pi::support {

namespace {

// Made private and held from creation to removal, inside the held workspace, so that nobody can
// swap it for a link between the writes and the removal.
class ScratchFolder {
  public:
    explicit ScratchFolder(const fs::path& parent) {
        for (;;) {
            path_ = parent / os::u8path("velmor_support_file_" + os::random_name(8));
            try {
                hold_ = os::create_held_folder(path_);
                return;
            } catch (const fs::filesystem_error& e) {
                if (e.code() != std::errc::file_exists) throw;
            }
        }
    }
    // A failed removal is passed over.
    ~ScratchFolder() { os::remove_tree(path_, std::move(hold_)); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    os::EntryHold hold_;
};

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

} // namespace

BundleSystem real_bundle_system() {
    return {[](const std::string& script, const exec::RunOptions& options) {
                return exec::run_powershell(script, options);
            },
            current_environment, os::temp_folder};
}

fs::path create_support_bundle(const fs::path& destination, const SupportInputs& inputs,
                               const fs::path& resource_dir, const BundleSystem& system) {
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
    ScratchFolder scratch(system.temp_folder());

    fs::path summary = scratch.path() / "summary.txt";
    fs::path environment = scratch.path() / "environment.txt";
    fs::path snapshot = scratch.path() / "printer_snapshot.txt";
    write_text_file(summary, summary_text(inputs));
    write_text_file(environment, environment_text(system.environment(), inputs));
    write_text_file(snapshot, collect_printer_snapshot(system.run_powershell));

    archive::ZipWriter zip(destination);
    zip.add_file(summary, "summary.txt");
    zip.add_file(environment, "environment.txt");
    zip.add_file(snapshot, "printer_snapshot.txt");
    if (present(inputs.log_file_path))
        zip.add_file(inputs.log_file_path, "logs/" + os::utf8(inputs.log_file_path.filename()));
    for (const char* name : {"HKLM.reg", "HKCU.reg"}) {
        fs::path reg = inputs.temp_dir / name;
        if (present(reg)) zip.add_file(reg, std::string("registry/") + name);
    }
    for (const char* name : {"mx_driver.zip", "favicon.ico", "BLK.jpg"}) {
        fs::path res = resource_dir / name;
        if (is_regular(res)) zip.add_file(res, std::string("resources/") + name);
    }
    zip.close();
    return destination;
}

} // namespace pi::support
