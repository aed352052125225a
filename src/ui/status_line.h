// The status line as it is shown: its lines broken at blanks, with a word wider than a whole line
// (a long path) shortened in its middle. The whole text stays the control's own, logged and
// copyable.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pi::ui {

inline constexpr char ELLIPSIS[] = "\xE2\x80\xA6"; // U+2026

// `fits` says whether UTF-8 text fits on one line. Words fill each line in turn, one blank
// between them; a line break in the text starts a new line. A word that does not fit on a line
// of its own keeps its beginning and its end, the end given the larger share (a file's name),
// with an ellipsis between.
std::vector<std::string> status_lines(const std::string& text,
                                      const std::function<bool(const std::string&)>& fits);

} // namespace pi::ui
