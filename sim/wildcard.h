// Windows PowerShell's wildcard patterns. Get-Printer, Get-PrinterPort and Get-PrinterDriver read
// their -Name as one: `*` any run of characters, `?` one character, `[abc]` and `[a-z]` one
// character of a set, and a backtick makes the character after it literal (also inside a set).
// A `]` outside a set is literal. Names match without regard to case. As in .NET, a character is
// a UTF-16 code unit: `?` takes half of a character beyond the BMP.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pi::winsim {

class WildcardPattern {
  public:
    // nullopt for a text PowerShell refuses as a pattern: a set left open, a range whose ends are
    // reversed.
    static std::optional<WildcardPattern> parse(std::string_view pattern);

    bool matches(std::string_view name) const;

  private:
    struct Range {
        char32_t first, last;
    };
    struct Element {
        enum Kind { literal, one, run, set } kind;
        char32_t c = 0;               // literal, folded
        std::vector<Range> members{}; // as written, not folded
    };
    std::vector<Element> elements_;
};

} // namespace pi::winsim
