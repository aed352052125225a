// Windows side of the OS seam.
#include <windows.h>

#include <knownfolders.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <system_error>
#include <vector>

#include "os/os.h"
#include "os/unique.h"
#include "os/win32.h"
#include "text/text.h"

namespace pi::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                  nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n, nullptr,
                          nullptr);
    return s;
}

std::string error_message(DWORD code) {
    UniqueLocal<wchar_t*> buf;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(buf.put()), 0, nullptr);
    std::wstring w = n && buf ? std::wstring(buf.get(), n) : L"";
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' '))
        w.pop_back();
    if (w.empty()) return "Windows error " + std::to_string(code);
    return narrow(w);
}

void check_hr(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return;
    char hex[16];
    static const char digits[] = "0123456789ABCDEF";
    auto value = static_cast<unsigned long>(hr);
    for (int i = 7; i >= 0; --i, value >>= 4)
        hex[i] = digits[value & 0xF];
    hex[8] = '\0';
    throw std::system_error(static_cast<int>(hr), std::system_category(),
                            std::string(what) + ": " + error_message(static_cast<DWORD>(hr)) +
                                " (HRESULT 0x" + hex + ")");
}

[[noreturn]] void throw_last_error(const char* what) {
    DWORD code = ::GetLastError();
    throw std::system_error(static_cast<int>(code), std::system_category(),
                            std::string(what) + ": " + error_message(code));
}

std::wstring current_user_sid() {
    UniqueHandle token;
    check_win32(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()), "OpenProcessToken");
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size);
    check_win32(::GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size),
                "GetTokenInformation");
    UniqueLocal<wchar_t*> text;
    check_win32(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, text.put()),
                "ConvertSidToStringSidW");
    return text.get();
}

} // namespace pi::win32

namespace pi::win32 {

DWORD shell_execute_error(INT_PTR result) {
    switch (result) {
    case 0: return ERROR_OUTOFMEMORY;
    case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC: return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
    default: return static_cast<DWORD>(result); // the others are system error codes already
    }
}

} // namespace pi::win32

namespace pi::os {

using win32::narrow;
using win32::widen;

void close_file(NativeFile file) noexcept { ::CloseHandle(file); }

bool is_windows() { return true; }

unsigned usable_cores() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process; process &= process - 1)
            ++n;
        return n;
    }
    SYSTEM_INFO si{};
    ::GetSystemInfo(&si);
    return si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1u;
}

std::optional<std::string> get_env(std::string_view name) {
    std::wstring wname = widen(name);
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

std::filesystem::path temp_folder() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0) win32::throw_last_error("GetTempPathW");
    return std::filesystem::path(std::wstring(buf, n));
}

std::filesystem::path executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) win32::throw_last_error("GetModuleFileNameW");
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::filesystem::path> program_data_folder() {
    // The block is the caller's to free even when the call fails.
    win32::UniqueCoTaskMem<PWSTR> path;
    HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, path.put());
    if (SUCCEEDED(hr) && path && *path.get()) return std::filesystem::path(path.get());
    return std::nullopt;
}

LocalTime local_time_now() {
    FILETIME utc, local;
    ::GetSystemTimePreciseAsFileTime(&utc);
    ::FileTimeToLocalFileTime(&utc, &local);
    SYSTEMTIME st;
    ::FileTimeToSystemTime(&local, &st);
    ULARGE_INTEGER ticks;
    ticks.LowPart = local.dwLowDateTime;
    ticks.HighPart = local.dwHighDateTime;
    int usec = static_cast<int>((ticks.QuadPart / 10) % 1000000);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, usec};
}

unsigned ansi_code_page() { return ::GetACP(); }

std::optional<std::string> encode_ansi(char32_t cp) {
    wchar_t w[2];
    int wn = 1;
    if (cp >= 0x10000) {
        w[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        w[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        wn = 2;
    } else {
        w[0] = static_cast<wchar_t>(cp);
    }
    UINT acp = ::GetACP();
    char buf[8];
    BOOL used_default = FALSE;
    bool utf8 = acp == CP_UTF8;
    int n = ::WideCharToMultiByte(acp, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, w, wn, buf, sizeof buf, nullptr,
                                  utf8 ? nullptr : &used_default);
    if (n <= 0 || used_default) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string decode_ansi(std::string_view bytes) {
    if (bytes.empty()) return {};
    int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return narrow(w);
}

const char* line_end() { return "\r\n"; }

std::string machine_type() {
    SYSTEM_INFO si{};
    ::GetNativeSystemInfo(&si);
    switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM64: return "ARM64";
    case PROCESSOR_ARCHITECTURE_ARM: return "ARM";
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case PROCESSOR_ARCHITECTURE_IA64: return "IA64";
    default: return "";
    }
}

namespace {

// One text value of the system's record of its first processor, or "" when it has none.
std::wstring processor_value(const wchar_t* name) {
    const wchar_t* key = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    DWORD size = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return L"";
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return L"";
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

} // namespace

// PROCESSOR_IDENTIFIER is made from these two values at start-up; the variable itself is the
// user's to set, as every variable of an elevated process is.
std::string processor_description() {
    std::wstring identifier = processor_value(L"Identifier"), vendor = processor_value(L"VendorIdentifier");
    if (!identifier.empty() && !vendor.empty()) identifier += L", ";
    return narrow(identifier + vendor);
}

std::string os_description() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                          reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
    if (!fn || fn(&v) != 0) return "Windows";
    std::string release;
    if (v.dwMajorVersion == 10)
        release = v.dwBuildNumber >= 22000 ? "11" : "10";
    else if (v.dwMajorVersion == 6)
        release = v.dwMinorVersion == 3   ? "8.1"
                  : v.dwMinorVersion == 2 ? "8"
                  : v.dwMinorVersion == 1 ? "7"
                                          : "Vista";
    else
        release = std::to_string(v.dwMajorVersion);
    std::string version = std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
                          std::to_string(v.dwBuildNumber);
    std::string sp = narrow(v.szCSDVersion);
    if (sp.empty()) sp = "SP" + std::to_string(v.wServicePackMajor);
    return "Windows " + release + " " + version + " " + sp;
}

bool is_user_an_admin() {
    win32::UniqueModule shell(::LoadLibraryW(L"shell32.dll"));
    if (!shell) return false;
    using Fn = BOOL(WINAPI*)();
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(shell.get(), "IsUserAnAdmin")));
    return fn && fn() != 0;
}

void hide_console_window() {
    if (HWND console = ::GetConsoleWindow()) ::ShowWindow(console, SW_HIDE);
}

void shell_execute_runas(const std::filesystem::path& exe, const std::string& parameters) {
    std::wstring params = widen(parameters);
    ::ShellExecuteW(nullptr, L"runas", exe.c_str(), params.c_str(), nullptr, SW_SHOWNORMAL);
}

std::vector<std::string> read_command_line() {
    std::vector<std::string> a;
    int n = 0;
    win32::UniqueLocal<wchar_t**> argv(::CommandLineToArgvW(::GetCommandLineW(), &n));
    for (int i = 0; argv && i < n; ++i)
        a.push_back(narrow(argv.get()[i]));
    return a;
}

void open_folder(const std::filesystem::path& dir) {
    auto r = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", dir.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r <= 32) {
        // ShellExecuteW reports its failure in its result; the thread's last error may be left
        // at success.
        DWORD code = win32::shell_execute_error(r);
        throw std::system_error(static_cast<int>(code), std::system_category(),
                                "ShellExecuteW: " + win32::error_message(code));
    }
}

void show_info_box_now(const std::string& title, const std::string& text) {
    ::MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONINFORMATION);
}

void show_error_box_now(const std::string& title, const std::string& text) {
    ::MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR);
}

} // namespace pi::os
