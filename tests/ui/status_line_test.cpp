#include <gtest/gtest.h>

#include "ui/status_line.h"

namespace {

using pi::ui::shortened_for_lines;

// A line of `width` code points.
auto fits_in(std::size_t width) {
    return [width](const std::string& word) {
        std::size_t count = 0;
        for (unsigned char c : word)
            count += (c & 0xC0) != 0x80;
        return count <= width;
    };
}

TEST(StatusLine, AWordWiderThanTheLineKeepsItsEndsAroundAnEllipsis) {
    const std::string path = R"(C:\ProgramData\Velmor\PrinterInstaller\Logs\install_20270103.log)";
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
        std::string shown;
    } cases[] = {
        {"everything fits: unchanged", "Completed. Log: " + path, 80, "Completed. Log: " + path},
        {"the path alone is shortened; its end gets the odd code point", "Completed. Log: " + path, 20,
         "Completed. Log: C:\\Progra\xE2\x80\xA6"
         "270103.log"},
        {"blanks and line breaks stay as they were", "Failed:  a\nbcdefghijk", 7,
         "Failed:  a\nbcd\xE2\x80\xA6ijk"},
        {"never inside a code point", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9\xC3\xA8", 5,
         "\xC3\xA4\xC3\xB6\xE2\x80\xA6\xC3\xA9\xC3\xA8"},
        {"a line too narrow for anything but the ellipsis", "abc", 1, "\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string shown = shortened_for_lines(c.text, fits_in(c.width));
        EXPECT_EQ(shown, c.shown);
    }
}

} // namespace
