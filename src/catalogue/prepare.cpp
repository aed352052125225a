#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/zip.h"
#include "base/errors.h"
#include "catalogue/catalogue.h"
#include "log/log.h"
#include "os/files.h"
#include "os/fs.h"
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

// The package copied into the workspace: a file made new there and kept open, so that nobody can
// write it, delete it or move another file to its name (on Windows) until it is unpacked, and it
// is unpacked through that open file (everywhere). Read once: with `hash`, the digest is that of
// the bytes written.
struct HeldCopy {
    os::NewFile file;
    std::string sha256;
};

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

// Hashes the chunks the copy hands it, in order, on a thread of its own, so that the hash costs
// the copy no time where a second core is free. A chunk's buffer is the one that was written.
class ChunkHasher {
  public:
    static constexpr std::size_t buffers = 4;

    ChunkHasher() : thread_([this] { run(); }) {}
    ChunkHasher(const ChunkHasher&) = delete;
    ChunkHasher& operator=(const ChunkHasher&) = delete;
    ~ChunkHasher() {
        if (!thread_.joinable()) return;
        post(0); // an empty chunk ends the thread
        thread_.join();
    }

    // The buffer for chunk `i`, once the hash is done with what it last held.
    unsigned char* buffer(std::size_t i) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return hashed_ + buffers > i; });
        return bufs_[i % buffers].data();
    }
    void post(std::size_t n) {
        std::lock_guard lock(m_);
        sizes_[posted_ % buffers] = n;
        ++posted_;
        cv_.notify_all();
    }
    std::string digest() {
        post(0);
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        return hex_;
    }

  private:
    void run() {
        try {
            os::Sha256 hash;
            for (std::size_t i = 0;; ++i) {
                std::size_t n;
                {
                    std::unique_lock lock(m_);
                    cv_.wait(lock, [&] { return posted_ > i; });
                    n = sizes_[i % buffers];
                }
                if (n == 0) break;
                hash.update(bufs_[i % buffers].data(), n);
                std::lock_guard lock(m_);
                ++hashed_;
                cv_.notify_all();
            }
            hex_ = hash.hex_digest();
        } catch (...) {
            failure_ = std::current_exception();
        }
        std::lock_guard lock(m_);
        hashed_ = SIZE_MAX / 2; // nobody waits for a buffer any more
        cv_.notify_all();
    }

    std::array<std::vector<unsigned char>, buffers> bufs_{
        std::vector<unsigned char>(copy_chunk), std::vector<unsigned char>(copy_chunk),
        std::vector<unsigned char>(copy_chunk), std::vector<unsigned char>(copy_chunk)};
    std::array<std::size_t, buffers> sizes_{};
    std::size_t posted_ = 0, hashed_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    std::string hex_;
    std::exception_ptr failure_;
    std::thread thread_;
};

HeldCopy copy_package(const fs::path& from, const fs::path& to, bool hash) {
    os::PositionedReader in(from);
    HeldCopy held{create_copy(to), {}};
    if (!hash) {
        std::vector<unsigned char> buf(copy_chunk);
        for (std::uint64_t at = 0;;) {
            std::size_t n = in.read_at(at, buf.data(), buf.size());
            if (n == 0) break;
            held.file.write(buf.data(), n);
            at += n;
        }
        return held;
    }
    ChunkHasher hasher;
    for (std::uint64_t at = 0, i = 0;; ++i) {
        unsigned char* buf = hasher.buffer(i);
        std::size_t n = in.read_at(at, buf, copy_chunk);
        if (n == 0) break;
        held.file.write(buf, n);
        hasher.post(n);
        at += n;
    }
    held.sha256 = hasher.digest();
    return held;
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
    // is what gets unpacked, so a package swapped meanwhile is neither checked nor used.
    const fs::path copy = temp_dir / "mx_driver.zip";
    log::info("Copying driver zip to temp dir: " + os::utf8(copy));
    HeldCopy held = copy_package(zip_path, copy, package_sha256.has_value());
    if (package_sha256) {
        if (held.sha256 != *package_sha256) {
            held.file.close();
            os::remove_entry(copy, ec);
            throw InstallError(package_refusal(zip_path, *package_sha256, held.sha256));
        }
        log::info("Driver package is the one this release ships with (SHA-256 " + held.sha256 + ")");
    }
    if (between_check_and_use) between_check_and_use();

    log::info("Extracting driver zip");
    archive::extract_zip(
        copy, [&held] { return held.file.reader(); }, temp_dir);
    held.file.close();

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
