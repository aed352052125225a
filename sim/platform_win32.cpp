#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "os/win32.h"
#include "sim/platform.h"

namespace pi::winsim {

namespace {

void write_all(DWORD which, std::string_view bytes) {
    HANDLE h = ::GetStdHandle(which);
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20)),
                         &n, nullptr))
            return; // the reader has gone; nothing left to tell
        bytes.remove_prefix(n);
    }
}

std::wstring module_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n < buf.size()) return buf.substr(0, n);
        buf.resize(buf.size() * 2);
    }
}

// Starts a program with this process's standard handles.
win32::UniqueHandle start(const std::wstring& program, std::wstring command_line) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    win32::check_win32(::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi),
                       "CreateProcessW");
    win32::UniqueHandle thread(pi.hThread);
    return win32::UniqueHandle(pi.hProcess);
}

} // namespace

std::vector<std::string> arguments(int argc, void* argv) {
    auto** a = static_cast<wchar_t**>(argv);
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i)
        out.push_back(win32::narrow(a[i]));
    return out;
}

std::string raw_command_line() { return win32::narrow(::GetCommandLineW()); }

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    if (LPWCH block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            entries.push_back(win32::narrow(p));
        ::FreeEnvironmentStringsW(block);
    }
    return entries;
}

std::string command_line_tail() {
    std::wstring_view s = ::GetCommandLineW();
    std::size_t i = 0;
    // The program name ends at the next quote when it starts with one, else at a blank or tab.
    if (!s.empty() && s[0] == L'"') {
        i = s.find(L'"', 1);
        i = i == std::wstring_view::npos ? s.size() : i + 1;
    } else {
        while (i < s.size() && s[i] != L' ' && s[i] != L'\t')
            ++i;
    }
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t'))
        ++i;
    return win32::narrow(s.substr(i));
}

void write_stdout(std::string_view bytes) { write_all(STD_OUTPUT_HANDLE, bytes); }
void write_stderr(std::string_view bytes) { write_all(STD_ERROR_HANDLE, bytes); }

[[noreturn]] void exit_process(std::uint32_t code) {
    std::fflush(nullptr);
    ::ExitProcess(code);
}

bool has_stdin() {
    HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
    return h && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void start_pipe_holder(const std::vector<std::string>& commands) {
    std::wstring line = L"child";
    for (const auto& c : commands) {
        // Quoted whole: enough for the blanks of paths, which never end in a backslash here.
        if (c.find('"') != std::string::npos || (!c.empty() && c.back() == '\\'))
            throw std::invalid_argument("start_pipe_holder: cannot quote " + c);
        line += L" \"" + win32::widen(c) + L"\"";
    }
    start(module_path(), line);
}

namespace {
win32::UniqueHandle open_lock_file(const std::filesystem::path& path) {
    auto h = win32::from_file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    win32::check_win32(h ? TRUE : FALSE, "CreateFileW");
    return h;
}
} // namespace

void hold_lock(const std::filesystem::path& path) {
    // Never closed: Windows drops the lock when the process ends.
    HANDLE h = open_lock_file(path).release();
    OVERLAPPED at{};
    win32::check_win32(::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at), "LockFileEx");
}

bool is_locked(const std::filesystem::path& path) {
    auto h = open_lock_file(path);
    OVERLAPPED at{};
    if (::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        ::UnlockFileEx(h.get(), 0, 1, 0, &at);
        return false;
    }
    win32::check_win32(::GetLastError() == ERROR_LOCK_VIOLATION, "LockFileEx");
    return true;
}

std::uint32_t run_and_wait(const std::filesystem::path& program, const std::string& tail) {
    auto process =
        start(program.wstring(), L"\"" + program.filename().wstring() + L"\" " + win32::widen(tail));
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    win32::check_win32(::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING), "MoveFileExW");
}

} // namespace pi::winsim
