#include <gtest/gtest.h>

#include "ui/status_line.h"

namespace {

using pi::ui::status_lines;
using Lines = std::vector<std::string>;

// A line of `width` code points.
auto fits_in(std::size_t width) {
    return [width](const std::string& text) {
        std::size_t count = 0;
        for (unsigned char c : text)
            count += (c & 0xC0) != 0x80;
        return count <= width;
    };
}

TEST(StatusLine, WordsFillTheLinesAndAWordWiderThanALineKeepsItsEnds) {
    const std::string path = R"(C:\ProgramData\Velmor\PrinterInstaller\Logs\install_20270103.log)";
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
        Lines shown;
    } cases[] = {
        {"everything fits: one line", "Completed. Log: " + path, 80, {"Completed. Log: " + path}},
        {"the path on a line of its own, shortened; its end gets the odd code point",
         "Completed. Log: " + path,
         20,
         {"Completed. Log:", "C:\\Progra\xE2\x80\xA6"
                             "270103.log"}},
        {"words fill a line before the next begins",
         "Failed to prepare drivers: no INF",
         16,
         {"Failed to", "prepare drivers:", "no INF"}},
        {"a line break starts a line; runs of blanks show as one",
         "Failed:  a\r\nb  c",
         7,
         {"Failed:", "a", "b c"}},
        {"never inside a code point",
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9\xC3\xA8",
         5,
         {"\xC3\xA4\xC3\xB6\xE2\x80\xA6\xC3\xA9\xC3\xA8"}},
        {"a line too narrow for anything but the ellipsis", "abc", 1, {"\xE2\x80\xA6"}},
        {"empty", "", 10, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto shown = status_lines(c.text, fits_in(c.width));
        for (const auto& line : shown)
            EXPECT_TRUE(fits_in(c.width)(line)) << line;
        EXPECT_EQ(shown, c.shown);
    }
}

} // namespace
