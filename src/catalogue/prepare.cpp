#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "archive/zip.h"
#include "base/errors.h"
#include "catalogue/catalogue.h"
#include "log/log.h"
#include "os/files.h"
#include "os/fs.h"
#include "os/holds.h"
#include "os/os.h"
#include "os/sha256.h"
#include "text/text.h"

namespace pi::catalogue {

namespace fs = std::filesystem;

namespace {

// The extension starts at the last dot unless that dot begins the name (".inf" has none).
bool has_inf_extension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && text::ascii_lower(name.substr(dot)) == ".inf";
}

// Pre-order walk; `dir` is known to be a real folder, not a link. Each entry's kind comes from
// the listing: no entry is opened on the way to the architecture folder.
std::optional<fs::path> find_below(const fs::path& dir, const std::string& wanted) {
    std::error_code ec;
    std::vector<os::ListedEntry> entries = os::list_folder(dir, ec);
    if (ec) return std::nullopt; // unlistable: passed over with everything below it
    if (text::lower(os::utf8(dir.filename())) == wanted) return dir;
    for (const os::ListedEntry& entry : entries) {
        if (entry.kind != os::EntryKind::folder) continue;
        if (auto found = find_below(dir / entry.name, wanted)) return found;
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

// Large enough that the per-call cost vanishes, small enough to stay in the cache.
constexpr std::size_t copy_chunk = std::size_t{1} << 20;

os::NewFile create_copy(const fs::path& copy) {
    if (auto out = os::NewFile::create(copy)) return std::move(*out);
    // What is there goes first (a link removed, never followed); something there again means
    // someone is racing us.
    std::error_code ec;
    os::remove_entry(copy, ec);
    if (ec) throw fs::filesystem_error("cannot replace", copy, ec);
    if (auto out = os::NewFile::create(copy)) return std::move(*out);
    throw fs::filesystem_error("cannot create file", copy, std::make_error_code(std::errc::file_exists));
}

// The package copied into the workspace: a file made new there and kept open, so that nobody can
// write it, delete it or move another file to its name (on Windows) until it is unpacked, and it
// is unpacked through that open file (everywhere). The package is read once, by a thread of its
// own, while the unpacking follows it (archive::GrowingArchive): its last bytes, which hold the
// central directory, first, kept in memory and written last; the rest in order. With a pin, a
// third thread hashes the copy as it is written: the bytes in the file, read back through a handle
// of the copy's own, and the tail that is written from memory; a copy of another digest stops the
// unpacking at once. The copy never waits for the hash.
constexpr std::size_t tail_size = copy_chunk;

class PackageCopy {
  public:
    PackageCopy(const fs::path& from, const fs::path& to, std::optional<std::string> pin)
        : from_(from), to_(to), in_(from), size_(in_.size()), out_(create_copy(to)), pin_(std::move(pin)),
          growing_(size_, read_tail(in_, from, size_)) {}
    PackageCopy(const PackageCopy&) = delete;
    PackageCopy& operator=(const PackageCopy&) = delete;
    ~PackageCopy() {
        stop_ = true;
        finish();
    }

    void start() {
        copier_ = std::thread([this] { guard(copy_failure_, [this] { copy(); }); });
        if (pin_)
            hasher_ = std::thread(
                [this, reader = out_.reader()]() mutable { guard(hash_failure_, [&] { hash(reader); }); });
    }
    archive::GrowingArchive& growing() { return growing_; }
    os::NewFile& file() { return out_; }
    // Waits for the copy and its hash to end; the failure that says most: a refused digest, then
    // a failed copy.
    std::exception_ptr finish() {
        if (copier_.joinable()) copier_.join();
        if (hasher_.joinable()) hasher_.join();
        return refused_ ? hash_failure_ : copy_failure_ ? copy_failure_ : hash_failure_;
    }
    const std::string& sha256() const { return sha256_; }
    bool refused() const { return refused_; }

  private:
    static std::vector<unsigned char> read_tail(os::PositionedReader& in, const fs::path& from,
                                                std::uint64_t size) {
        std::vector<unsigned char> tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, tail_size)));
        if (in.read_at(size - tail.size(), tail.data(), tail.size()) != tail.size()) changed(from);
        return tail;
    }
    [[noreturn]] static void changed(const fs::path& from) {
        throw fs::filesystem_error("the file changed while it was copied", from,
                                   std::make_error_code(std::errc::io_error));
    }
    // A failure ends what waits on the copy too.
    void guard(std::exception_ptr& failure, const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
            growing_.fail(failure);
        }
    }

    void copy() {
        std::vector<unsigned char> buf(copy_chunk);
        const std::uint64_t end = growing_.tail_start();
        for (std::uint64_t at = 0; at < end;) {
            if (stop_) throw std::runtime_error("the copy was stopped");
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(copy_chunk, end - at));
            if (in_.read_at(at, buf.data(), n) != n) changed(from_);
            out_.write(buf.data(), n);
            at += n;
            growing_.advance(at);
        }
        const std::vector<unsigned char>& tail = growing_.tail();
        out_.write(tail.data(), tail.size());
    }

    void hash(os::PositionedReader& copy) {
        os::Sha256 sha;
        std::vector<unsigned char> buf(copy_chunk);
        const std::uint64_t end = growing_.tail_start();
        for (std::uint64_t at = 0; at < end;) {
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(copy_chunk, end - at));
            growing_.read(copy, to_, at, buf.data(), n);
            sha.update(buf.data(), n);
            at += n;
        }
        sha.update(growing_.tail().data(), growing_.tail().size());
        sha256_ = sha.hex_digest();
        if (sha256_ != *pin_) {
            refused_ = true;
            throw InstallError(package_refusal(from_, *pin_, sha256_));
        }
    }
    fs::path from_, to_;
    os::PositionedReader in_;
    std::uint64_t size_;
    os::NewFile out_;
    std::optional<std::string> pin_;
    archive::GrowingArchive growing_;
    std::atomic<bool> stop_{false};
    std::exception_ptr copy_failure_, hash_failure_;
    std::string sha256_;
    std::atomic<bool> refused_{false};
    std::thread copier_, hasher_;
};

// Everything in the workspace: what a refused package left there.
void empty_folder(const fs::path& dir) {
    std::error_code ec;
    for (const os::ListedEntry& entry : os::list_folder(dir, ec)) {
        if (entry.kind == os::EntryKind::folder)
            os::remove_tree(dir / entry.name);
        else
            os::remove_entry(dir / entry.name, ec);
    }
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
    std::error_code ec;
    std::vector<os::ListedEntry> entries = os::list_folder(dir, ec);
    if (ec) throw fs::filesystem_error("cannot list folder", dir, ec);
    std::vector<InfFile> files;
    for (const os::ListedEntry& entry : entries) {
        std::string name = os::utf8(entry.name);
        if (entry.kind != os::EntryKind::file || !has_inf_extension(name)) continue;
        files.push_back({text::lower(name), dir / entry.name});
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
                                const std::optional<std::string>& package_sha256,
                                const std::function<void()>& between_check_and_use) {
    std::error_code ec;
    if (!fs::exists(zip_path, ec)) throw FileNotFound("Driver zip not found at: " + os::utf8(zip_path));

    // Whoever can write the program's folder could otherwise have the elevated program install
    // their driver and import their registry file. The digest is that of the copy, and the copy
    // is what gets unpacked, so a package swapped meanwhile is neither checked nor used; nothing
    // unpacked is used before the digest is known.
    const fs::path copy = temp_dir / "mx_driver.zip";
    log::info("Copying driver zip to temp dir: " + os::utf8(copy));
    PackageCopy held(zip_path, copy, package_sha256);
    if (between_check_and_use) between_check_and_use();
    held.start();

    log::info("Extracting driver zip");
    std::exception_ptr unpacking;
    try {
        archive::extract_zip(
            copy, [&held] { return held.file().reader(); }, held.growing(), temp_dir);
    } catch (...) {
        unpacking = std::current_exception();
    }
    // The copy is always finished: a refused digest, then a failed copy (which may be why the
    // unpacking failed: a full disk), say more than the unpacking's failure.
    std::exception_ptr copying = held.finish();
    if (held.refused()) {
        held.file().close();
        empty_folder(temp_dir);
    }
    if (copying) std::rethrow_exception(copying);
    if (unpacking) std::rethrow_exception(unpacking);
    if (package_sha256)
        log::info("Driver package is the one this release ships with (SHA-256 " + held.sha256() + ")");
    held.file().close();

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
