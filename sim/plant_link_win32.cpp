// Under Wine a link is made by the Unix tools ln and rm. Wine starts a Unix program detached and,
// although CreateProcessW succeeds, hands back no handles: what lies in PROCESS_INFORMATION then
// is stale, and now and then the value of a live handle of the caller, which closing it would
// take away (once it was the event behind the thread library's lock, and every thread start
// after that stalled). So the Unix tools are started only by a helper process, winsim's
// "plant-link", which never closes them and ends as soon as the link is there or gone.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "os/os.h"
#include "os/win32.h"
#include "sim/plant_link.h"

namespace pi::winsim {

namespace {

using win32::UniqueHandle;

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

std::wstring in_quotes(const std::wstring& s) { return L"\"" + s + L"\""; }

// In the helper only. Wine gives a Unix program no exit code: the caller waits for its effect.
bool start_unix(const std::wstring& program, const std::wstring& arguments) {
    std::wstring command = program + L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{}; // not closed: see the top of this file
    return ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &si, &pi) != FALSE;
}

bool wait_until_there(const std::filesystem::path& p, bool there) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) != there) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The helper: "plant-link.exe" in the tools folder (PI_WINSIM_TOOLS where the tests run from a
// folder of their own), a Windows program whose handles are real.
std::filesystem::path helper() {
    if (auto dir = os::get_env("PI_WINSIM_TOOLS")) return os::u8path(*dir) / L"plant-link.exe";
    std::string dir = WINSIM_TOOLS_DIR;
    if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
    return os::u8path(dir) / L"plant-link.exe";
}

bool run_helper(const std::wstring& arguments) {
    std::wstring program = helper().wstring();
    std::wstring command = in_quotes(program) + L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &si, &pi))
        return false;
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    DWORD code = 1;
    return ::WaitForSingleObject(process.get(), INFINITE) == WAIT_OBJECT_0 &&
           ::GetExitCodeProcess(process.get(), &code) && code == 0;
}

bool under_wine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace

bool plant_link(const std::filesystem::path& link, const std::filesystem::path& target) {
    if (!under_wine()) return false;
    return run_helper(in_quotes(std::filesystem::absolute(link).wstring()) + L" " +
                      in_quotes(std::filesystem::absolute(target).wstring()));
}

void remove_planted_link(const std::filesystem::path& link) {
    if (under_wine()) run_helper(L"--remove " + in_quotes(std::filesystem::absolute(link).wstring()));
}

std::uint32_t plant_link_main(const std::vector<std::string>& args) {
    auto unix_arg = [](const std::string& s) {
        std::string name = unix_name(os::u8path(s));
        return std::wstring(name.begin(), name.end());
    };
    if (args.size() == 3 && args[1] == "--remove") {
        std::wstring name = unix_arg(args[2]);
        if (name.empty() || !start_unix(L"Z:\\bin\\rm", L"-f " + in_quotes(name))) return 1;
        return wait_until_there(os::u8path(args[2]), false) ? 0 : 1;
    }
    if (args.size() != 3) return 1;
    std::wstring from = unix_arg(args[1]), to = unix_arg(args[2]);
    if (from.empty() || to.empty() ||
        !start_unix(L"Z:\\bin\\ln", L"-s " + in_quotes(to) + L" " + in_quotes(from)))
        return 1;
    return wait_until_there(os::u8path(args[1]), true) ? 0 : 1;
}

} // namespace pi::winsim
