// The status line as it is shown: wrapped at blanks, with a word wider than the line (a long
// path) shortened in its middle. The whole text stays the control's own, logged and copyable.
#pragma once

#include <functional>
#include <string>

namespace pi::ui {

inline constexpr char ELLIPSIS[] = "\xE2\x80\xA6"; // U+2026

// `fits` says whether a word of UTF-8 text fits on one line. Each word that does not keeps its
// beginning and its end, the end given the larger share (a file's name), with an ellipsis
// between; words that fit, and the blanks between words, are left as they are.
std::string shortened_for_lines(const std::string& text, const std::function<bool(const std::string&)>& fits);

} // namespace pi::ui
