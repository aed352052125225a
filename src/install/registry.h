// Per-printer registry settings: the two templates of the driver package, filled with the
// printer's name, written as UTF-16 registry files into the workspace and imported with reg.exe.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "install/tools.h"
#include "os/files.h"

namespace pi::install {

inline constexpr std::string_view REGISTRY_PLACEHOLDER = "New_Printer";

// Fills mx_pp1.txt and mx_pp2.txt from the workspace root into HKLM.reg and HKCU.reg and imports
// both. False (and nothing written) when either template is missing; InstallError
// "Registry import failed: ..." carrying the cause for any other failure.
bool import_registry_templates(const std::filesystem::path& temp_dir, const std::string& printer_name,
                               const Tools& tools = real_tools(), const Timeouts& limits = {});

// Generates {new_file_name1}.reg and {new_file_name2}.reg in temp_dir and imports them in that order;
// the second import is not started when the first fails.
void replace_and_rename(const std::filesystem::path& temp_dir, const std::filesystem::path& file_path1,
                        const std::filesystem::path& file_path2, std::string_view search_string,
                        std::string_view replace_value, const std::string& new_file_name1,
                        const std::string& new_file_name2, const Tools& tools = real_tools(),
                        const Timeouts& limits = {});

// A generated registry file and the handle that keeps anyone from writing, replacing or removing
// it (no write or delete sharing) until it has been imported.
struct HeldRegistryFile {
    std::filesystem::path path;
    std::unique_ptr<os::PositionedReader> hold;
};

// Writes the template with every occurrence of search_string replaced to temp_dir/{output_name}.reg
// as UTF-16LE with a byte-order mark and CR LF line ends, created new (what was at the name is
// removed, never written through), and holds it. Throws FileNotFound for a missing template and
// InstallError when it cannot be read or the file read back through the hold is not what was written.
HeldRegistryFile process_file(const std::filesystem::path& temp_dir, const std::filesystem::path& input_path,
                              const std::string& output_name, std::string_view search_string,
                              std::string_view replace_value);

// One left-to-right pass over non-overlapping occurrences; inserted text is not searched again.
std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement);

} // namespace pi::install
