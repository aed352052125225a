// The driver catalogue: the machine's architecture tag, the unpacked driver package and the
// models its INF files declare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pi::catalogue {

// "x64", "ARM", "ARM64", "x86" or "Unknown" from the OS's machine type and processor description.
std::string get_architecture(std::string_view machine_type, std::string_view processor_description);
std::string get_architecture(); // this machine's

struct DriverCatalogue {
    std::string driver_dir;                          // full path of the chosen driver folder
    std::map<std::string, std::string> model_to_inf; // model name -> full INF path
    std::vector<std::string> all_models;             // distinct, sorted by code point
};

// Copies the package into the workspace, unpacks it there, picks the driver folder for the
// architecture tag and scans its INF files. Throws FileNotFound, InstallError, the archive's or
// the file system's failures, with the messages the user sees.
// The package is read once, into a copy in the workspace that stays held until it is unpacked
// from it; the unpacking follows the copy as it is written. With `package_sha256` (a release's,
// 64 lower-case hex digits) a copy of any other digest stops the unpacking and is refused, and
// the workspace is emptied of it; nothing unpacked is looked at before the digest is known.
// `between_check_and_use` runs once the copy is made and held, before anything is copied into it
// or unpacked from it (tests race the copy there).
// A package whose INF files declare more than max_models models is refused.
DriverCatalogue prepare_drivers(
    const std::filesystem::path& temp_dir, const std::filesystem::path& zip_path,
    const std::function<std::string()>& architecture = [] { return get_architecture(); },
    const std::optional<std::string>& package_sha256 = std::nullopt,
    const std::function<void()>& between_check_and_use = nullptr);

// The driver folder's name for an architecture tag: "d64bit", "arm", "arm64"; none for others.
std::optional<std::string> driver_folder_name(std::string_view arch);

// The INF files directly in `dir`, in the order their lower-cased names sort: a model that two
// files declare belongs to the last.
std::vector<std::filesystem::path> inf_files(const std::filesystem::path& dir);

// The first folder named `folder_name` (without regard to case) in a top-down walk of temp_dir.
std::optional<std::string> find_driver_directory(const std::filesystem::path& temp_dir,
                                                 std::string_view folder_name);

// The whole file as UTF-8 with LF line ends, by the fallback list utf-8-sig, utf-16 (with mark),
// utf-16-le, cp1252, latin-1.
std::string read_text_with_fallbacks(const std::filesystem::path& path);

// Caps far above any real driver package: one INF file's size and the models of one package.
inline constexpr std::uintmax_t max_inf_size = std::uintmax_t{32} << 20;
inline constexpr std::size_t max_models = 100000;

// Distinct model names declared by one INF file, sorted; empty (and a WARNING) when unreadable
// or larger than max_inf_size. Names holding control characters or the invisible characters
// that change the direction of text are left out, with a WARNING naming the file.
std::vector<std::string> parse_inf_for_models(const std::filesystem::path& inf_path);

// The same for a text already read: the names of its model lines (^\s*"([^"]+)"\s*= with the
// program's white space), trimmed, kept when at least three code points long, free of "%" and
// not beginning with "@". A name that would be kept but holds a control character is set apart
// in `with_controls`: such text reaches the log, the window and the tools' command lines.
// The same pass gives every model line it drops, with why (the package check shows them to a
// vendor), and the [Version] section's CatalogFile entries.
enum class DropReason { token, too_short, control, leading_at };
std::string_view describe(DropReason reason);
struct DroppedName {
    std::string name; // trimmed, as in the file
    DropReason reason;
};
struct CatalogEntry {
    std::string key;  // "CatalogFile" or with a platform suffix ("CatalogFile.NTamd64"), as written
    std::string file; // the value, unquoted and trimmed
};
struct ModelNames {
    std::vector<std::string> names;          // distinct, sorted
    std::vector<std::string> with_controls;  // distinct, sorted
    std::vector<DroppedName> dropped;        // in file order
    std::vector<CatalogEntry> catalog_files; // in file order
};
ModelNames scan_model_lines(std::string_view text);
std::vector<std::string> model_names_in_text(std::string_view text);

} // namespace pi::catalogue
