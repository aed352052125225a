#include <algorithm>
#include <system_error>

#include "archive/zip.h"
#include "base/errors.h"
#include "catalogue/catalogue.h"
#include "catalogue/sha256.h"
#include "log/log.h"
#include "os/fs.h"
#include "os/os.h"
#include "text/text.h"

namespace pi::catalogue {

namespace fs = std::filesystem;

namespace {

// The extension starts at the last dot unless that dot begins the name (".inf" has none).
bool has_inf_extension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && text::ascii_lower(name.substr(dot)) == ".inf";
}

// Pre-order walk; `dir` is known to be a real folder, not a link.
std::optional<fs::path> find_below(const fs::path& dir, const std::string& wanted) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt; // unlistable: passed over with everything below it
    if (text::lower(os::utf8(dir.filename())) == wanted) return dir;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code kind;
        // The link test of the OS seam: std::filesystem's may follow a junction.
        if (os::entry_kind(entry.path(), kind) != os::EntryKind::folder) continue;
        if (auto found = find_below(entry.path(), wanted)) return found;
    }
    return std::nullopt;
}

// The refusal of a package whose digest `found` is not the release's `expected`.
std::string package_refusal(const fs::path& zip_path, const std::string& expected, const std::string& found) {
    return "The driver package is not the one this release of Printer Installer ships with, so it was "
           "not used.\nPackage: " +
           os::utf8(zip_path) + "\nExpected SHA-256: " + expected + "\nFound SHA-256: " + found +
           "\nUnpack the release ZIP again into a folder that only administrators can change, and "
           "start PrinterInstaller.exe from there.";
}

} // namespace

std::optional<std::string> driver_folder_name(std::string_view arch) {
    if (arch == "x64") return "d64bit";
    if (arch == "ARM") return "arm";
    if (arch == "ARM64") return "arm64";
    return std::nullopt;
}

std::vector<fs::path> inf_files(const fs::path& dir) {
    struct InfFile {
        std::string sort_key;
        fs::path path;
    };
    std::vector<InfFile> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::string name = os::utf8(entry.path().filename());
        std::error_code ec;
        if (!has_inf_extension(name) || !entry.is_regular_file(ec)) continue;
        files.push_back({text::lower(name), entry.path()});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const InfFile& a, const InfFile& b) { return a.sort_key < b.sort_key; });
    std::vector<fs::path> paths;
    for (InfFile& file : files)
        paths.push_back(std::move(file.path));
    return paths;
}

std::optional<std::string> find_driver_directory(const fs::path& temp_dir, std::string_view folder_name) {
    std::error_code ec;
    if (os::entry_kind(temp_dir, ec) != os::EntryKind::folder) return std::nullopt;
    if (auto found = find_below(temp_dir, text::lower(folder_name))) return os::utf8(*found);
    return std::nullopt;
}

DriverCatalogue prepare_drivers(const fs::path& temp_dir, const fs::path& zip_path,
                                const std::function<std::string()>& architecture,
                                const std::optional<std::string>& package_sha256) {
    std::error_code ec;
    if (!fs::exists(zip_path, ec)) throw FileNotFound("Driver zip not found at: " + os::utf8(zip_path));

    // Whoever can write the program's folder could otherwise have the elevated program install
    // their driver and import their registry file.
    if (package_sha256) {
        const std::string found = file_sha256(zip_path);
        if (found != *package_sha256) throw InstallError(package_refusal(zip_path, *package_sha256, found));
        log::info("Driver package is the one this release ships with (SHA-256 " + found + ")");
    }

    const fs::path copy = temp_dir / "mx_driver.zip";
    log::info("Copying driver zip to temp dir: " + os::utf8(copy));
    fs::copy_file(zip_path, copy, fs::copy_options::overwrite_existing);
    if (package_sha256) {
        // The package may have been swapped since it was checked; the copy is what gets unpacked.
        const std::string copied = file_sha256(copy);
        if (copied != *package_sha256) {
            os::remove_entry(copy, ec);
            throw InstallError(package_refusal(zip_path, *package_sha256, copied));
        }
    }

    log::info("Extracting driver zip");
    archive::extract_zip(copy, temp_dir);

    const std::string arch = architecture();
    log::info("Detected architecture: " + arch);
    const auto folder_name = driver_folder_name(arch);
    if (!folder_name) throw InstallError("Unsupported architecture: " + arch);
    const auto driver_dir = find_driver_directory(temp_dir, *folder_name);
    if (!driver_dir)
        throw InstallError("Could not find driver folder for architecture '" + arch +
                           "' under extracted folder.");

    DriverCatalogue result;
    result.driver_dir = *driver_dir;
    for (const fs::path& inf : inf_files(os::u8path(*driver_dir))) {
        const std::string inf_path = os::utf8(inf);
        for (const std::string& model : parse_inf_for_models(inf)) {
            result.model_to_inf[model] = inf_path;
        }
        if (result.model_to_inf.size() > max_models)
            throw InstallError("The driver package declares more than " + std::to_string(max_models) +
                               " printer models, which no real driver does: " + result.driver_dir);
    }
    // The map's keys are already the distinct names in code point order (UTF-8 byte order).
    result.all_models.reserve(result.model_to_inf.size());
    for (const auto& entry : result.model_to_inf)
        result.all_models.push_back(entry.first);
    if (result.all_models.empty())
        throw InstallError("No printer models were discovered in: " + result.driver_dir);
    log::info("Found " + std::to_string(result.all_models.size()) + " models in driver directory " +
              result.driver_dir);
    return result;
}

} // namespace pi::catalogue
