// The registry template processing on arbitrary templates and printer names: the generated file
// is well-formed UTF-16 LE behind exactly one byte-order mark, its only line ends are CR LF, and
// its text is the template's with every placeholder replaced.
#include "catalogue/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "install/job.h"
#include "install/registry.h"
#include "os/files.h"
#include "text/text.h"

namespace fs = std::filesystem;
using pi::fuzz::escaped;

namespace {

// One left-to-right pass, written apart from the program's own.
std::string filled(const std::string& text, const std::string& name) {
    const std::string placeholder = "New_Printer";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, placeholder.size(), placeholder) == 0) {
            out += name;
            i += placeholder.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

} // namespace

// The printer name, 0xFF, then the template's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t sep = bytes.find('\xFF');
    std::string name = sep == std::string_view::npos ? "Office" : std::string(bytes.substr(0, sep));
    std::string_view templ = sep == std::string_view::npos ? bytes : bytes.substr(sep + 1);
    // Names arrive from an entry (UTF-8) and have passed the request's checks.
    if (!pi::text::is_valid_utf8(name)) return 0;
    name = pi::text::trim(name);
    if (pi::install::validate_inputs(name, "10.0.0.1", "lp1", "LPR")) return 0;

    fs::path dir = pi::fuzz::scratch().fresh("registry");
    fs::path input = dir / "mx_pp1.txt";
    pi::os::write_whole_file(input, templ);
    fs::path output;
    try {
        output = pi::install::process_file(dir, input, "HKLM", "New_Printer", name).path;
    } catch (const std::exception& e) {
        pi::fuzz::fail(std::string("a readable template failed: ") + e.what());
    }
    PI_REQUIRE(output == dir / "HKLM.reg", "written elsewhere: " + output.string());
    std::string out = pi::os::read_whole_file(output);

    PI_REQUIRE(out.size() >= 2 && out.size() % 2 == 0, "not whole UTF-16 code units");
    PI_REQUIRE(out.compare(0, 2, "\xFF\xFE") == 0, "no little-endian byte-order mark at the start");
    auto text = pi::text::utf16_to_utf8(std::string_view(out).substr(2), false);
    PI_REQUIRE(text.has_value(), "not well-formed UTF-16 LE");
    for (std::size_t i = 2; i + 1 < out.size(); i += 2) {
        bool cr = out[i] == '\r' && out[i + 1] == 0, lf = out[i] == '\n' && out[i + 1] == 0;
        bool next_lf = i + 3 < out.size() && out[i + 2] == '\n' && out[i + 3] == 0;
        bool prev_cr = i >= 4 && out[i - 2] == '\r' && out[i - 1] == 0;
        PI_REQUIRE(!cr || next_lf, "a CR without LF at byte " + std::to_string(i));
        PI_REQUIRE(!lf || prev_cr, "an LF without CR at byte " + std::to_string(i));
    }
    // The template's own mark (of whatever encoding) is gone; a second one would show here.
    std::string expected = with_crlf(filled(pi::catalogue::read_text_with_fallbacks(input), name));
    PI_REQUIRE(*text == expected, "text differs from the filled template: " + escaped(*text));
    return 0;
}
