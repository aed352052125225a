#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "sim/plant_link.h"

namespace pi::winsim {

namespace {

// Wine's own export: the Unix name of a Windows path, from the process heap.
std::string unix_name(const std::filesystem::path& p) {
    using Fn = char*(CDECL*)(const wchar_t*);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return {};
    char* name = fn(std::filesystem::absolute(p).wstring().c_str());
    if (!name) return {};
    std::string s = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return s;
}

// Wine starts a Unix program detached, without an exit code: the caller waits for its effect.
bool run_unix(const std::wstring& program, const std::wstring& arguments) {
    std::wstring command = program + L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi))
        return false;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
}

bool wait_until_there(const std::filesystem::path& p, bool there) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) != there) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::wstring in_quotes(const std::string& s) { return L"\"" + std::wstring(s.begin(), s.end()) + L"\""; }

} // namespace

bool plant_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::string from = unix_name(link), to = unix_name(target);
    if (from.empty() || to.empty()) return false;
    return run_unix(L"Z:\\bin\\ln", L"-s " + in_quotes(to) + L" " + in_quotes(from)) &&
           wait_until_there(link, true);
}

void remove_planted_link(const std::filesystem::path& link) {
    std::string name = unix_name(link);
    if (!name.empty() && run_unix(L"Z:\\bin\\rm", L"-f " + in_quotes(name))) wait_until_there(link, false);
}

} // namespace pi::winsim
