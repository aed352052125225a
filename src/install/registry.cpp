#include "install/registry.h"

#include <system_error>

#include "base/errors.h"
#include "catalogue/catalogue.h"
#include "log/log.h"
#include "os/files.h"
#include "os/os.h"
#include "text/text.h"

namespace pi::install {

namespace fs = std::filesystem;

namespace {

void import_file(const fs::path& reg_file, const Tools& tools, const Timeouts& limits) {
    exec::RunOptions options;
    options.timeout = limits.command;
    tools.run_process({"reg.exe", "import", os::utf8(reg_file)}, options);
}

} // namespace

std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = text.find(search, pos);
        if (at == std::string_view::npos) break;
        out.append(text, pos, at - pos);
        out += replacement;
        pos = at + search.size();
    }
    out.append(text, pos);
    return out;
}

HeldRegistryFile process_file(const fs::path& temp_dir, const fs::path& input_path,
                              const std::string& output_name, std::string_view search_string,
                              std::string_view replace_value) {
    std::error_code ec;
    if (!fs::exists(input_path, ec))
        throw FileNotFound("Registry template not found: " + os::utf8(input_path));
    std::string content;
    try {
        content = catalogue::read_text_with_fallbacks(input_path);
    } catch (const std::exception& e) {
        std::throw_with_nested(
            InstallError("Failed to read registry template '" + os::utf8(input_path) + "': " + e.what()));
    }
    std::string filled = replace_all(content, search_string, replace_value);
    std::string crlf = replace_all(filled, "\n", "\r\n");
    HeldRegistryFile out{temp_dir / os::u8path(output_name + ".reg"), nullptr};
    const std::string bytes = "\xFF\xFE" + text::utf8_to_utf16le(crlf);
    os::write_new_file(out.path, bytes, "Cannot write registry file");
    // Held without write or delete sharing from here until reg.exe has imported it; what is read
    // back through the hold is what was written, or it is not imported at all.
    out.hold = std::make_unique<os::PositionedReader>(out.path);
    std::string held(bytes.size() + 1, '\0');
    held.resize(out.hold->read_at(0, reinterpret_cast<unsigned char*>(held.data()), held.size()));
    if (held != bytes)
        throw InstallError("The registry file " + os::utf8(out.path) +
                           " was changed after it was written, so it was not imported.");
    return out;
}

void replace_and_rename(const fs::path& temp_dir, const fs::path& file_path1, const fs::path& file_path2,
                        std::string_view search_string, std::string_view replace_value,
                        const std::string& new_file_name1, const std::string& new_file_name2,
                        const Tools& tools, const Timeouts& limits) {
    try {
        HeldRegistryFile reg1 =
            process_file(temp_dir, file_path1, new_file_name1, search_string, replace_value);
        HeldRegistryFile reg2 =
            process_file(temp_dir, file_path2, new_file_name2, search_string, replace_value);
        import_file(reg1.path, tools, limits);
        import_file(reg2.path, tools, limits);
        log::info("Imported registry files: " + os::utf8(reg1.path) + ", " + os::utf8(reg2.path));
    } catch (...) {
        std::throw_with_nested(
            InstallError("Registry import failed: " + log::message_of(std::current_exception())));
    }
}

bool import_registry_templates(const fs::path& temp_dir, const std::string& printer_name, const Tools& tools,
                               const Timeouts& limits) {
    fs::path template1 = temp_dir / "mx_pp1.txt";
    fs::path template2 = temp_dir / "mx_pp2.txt";
    std::error_code ec1, ec2;
    if (!fs::exists(template1, ec1) || !fs::exists(template2, ec2)) {
        log::info("Registry templates not found; skipping registry import.");
        return false;
    }
    replace_and_rename(temp_dir, template1, template2, REGISTRY_PLACEHOLDER, printer_name, "HKLM", "HKCU",
                       tools, limits);
    return true;
}

} // namespace pi::install
