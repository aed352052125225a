// Turning argument vectors into text: the Windows command line and the list shown in the
// time-out message.
#pragma once

#include <string>
#include <vector>

namespace pi::exec {

// Joins the arguments into one Windows command line that the child splits back into them. The
// rules are the Microsoft C run-time's, which the child's CRT reads: an argument that
// is empty or holds a blank or a tab is put in double quotes; a double quote is written as \"
// with the backslashes before it doubled; the backslashes that end a quoted argument are
// doubled; everything else is copied unchanged. UTF-8 in, UTF-8 out.
std::string quote_command_line(const std::vector<std::string>& args);

// The arguments as a list literal of a scripting language's own printing: "['a', 'b\\c']".
// Each argument is quoted with apostrophes, or with double quotes when it holds an apostrophe
// and no double quote; backslashes and the chosen quotation mark are escaped, and control and
// other unprintable characters are written as \t, \n, \r, \xNN, \uNNNN or \UNNNNNNNN.
std::string format_argument_list(const std::vector<std::string>& args);

// The arguments joined by single blanks, without any quoting, as the log shows them.
std::string join_arguments(const std::vector<std::string>& args);

} // namespace pi::exec
