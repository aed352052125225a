// The program's information, warning and error boxes: the look and sounds of a system message
// box, but never wider than two thirds of the monitor's work area, with a text that wraps even
// inside a long unbroken run, scrolls when taller than the screen and can be selected and copied.
#pragma once

#include <windows.h>

#include <string>

#include "ui/window.h"

namespace pi::ui::win32 {

// The message text's control, the id a system message box gives its text.
constexpr int MESSAGE_TEXT_ID = 0xFFFF;

// Modal to `owner` (which may be null); returns when the box is dismissed.
void show_message_box(HWND owner, BoxKind kind, const std::string& title, const std::string& text);

// What Ctrl+C puts on the clipboard: title, text and button between dashed lines, as system
// message boxes lay it out. Line breaks are CR LF.
std::wstring clipboard_text(const std::wstring& title, const std::wstring& text);

} // namespace pi::ui::win32
