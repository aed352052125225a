// read_text_with_fallbacks and parse_inf_for_models on arbitrary bytes: no failure for a
// readable file, decoded text without CR, and only names that keep the model-name rules.
#include <algorithm>

#include "catalogue/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "os/files.h"
#include "text/text.h"

namespace fs = std::filesystem;
using pi::fuzz::escaped;

namespace {

bool is_line_boundary(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x1c || c == 0x1d || c == 0x1e ||
           c == 0x85 || c == 0x2028 || c == 0x2029;
}

void check_text(std::string_view bytes, const std::string& text) {
    PI_REQUIRE(text.find('\r') == std::string::npos, "decoded text holds a CR");
    PI_REQUIRE(pi::text::is_valid_utf8(text), "decoded text is not UTF-8");
    // Well-formed UTF-8 is taken by the first encoding: the text is the bytes themselves.
    std::string_view body = bytes;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    if (pi::text::is_valid_utf8(body))
        PI_REQUIRE(text == pi::text::normalize_newlines(body), "UTF-8 input not returned as it is");
}

void check_names(const std::string& text, const std::vector<std::string>& names) {
    PI_REQUIRE(std::is_sorted(names.begin(), names.end()), "names not sorted");
    PI_REQUIRE(std::adjacent_find(names.begin(), names.end()) == names.end(), "a name listed twice");
    for (const auto& name : names) {
        std::string shown = escaped(name);
        PI_REQUIRE(pi::text::is_valid_utf8(name), "name is not UTF-8: " + shown);
        std::u32string cps = pi::text::to_u32(name);
        PI_REQUIRE(cps.size() >= 3, "name shorter than three code points: " + shown);
        PI_REQUIRE(name.find('%') == std::string::npos, "name holds '%': " + shown);
        PI_REQUIRE(name.find('"') == std::string::npos, "name holds '\"': " + shown);
        PI_REQUIRE(!pi::text::is_space(cps.front()) && !pi::text::is_space(cps.back()),
                   "name has white space at an end: " + shown);
        PI_REQUIRE(std::none_of(cps.begin(), cps.end(), is_line_boundary), "name spans lines: " + shown);
        PI_REQUIRE(std::none_of(cps.begin(), cps.end(),
                                [](char32_t c) { return c != U'\t' && pi::text::is_control(c); }),
                   "name holds a control other than a tab: " + shown);
        PI_REQUIRE(text.find(name) != std::string::npos, "name not in the text: " + shown);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fs::path inf = pi::fuzz::scratch().path() / "input.inf";
    pi::os::write_whole_file(inf, bytes);

    std::string text;
    try {
        text = pi::catalogue::read_text_with_fallbacks(inf);
    } catch (const std::exception& e) {
        pi::fuzz::fail(std::string("a readable file was refused: ") + e.what());
    }
    check_text(bytes, text);
    check_names(text, pi::catalogue::parse_inf_for_models(inf));
    return 0;
}
