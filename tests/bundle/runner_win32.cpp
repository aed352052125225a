// The test bundle's runner: runs each test program of the bundle in turn, reads every case's
// outcome from its GoogleTest output and ends with one verdict. Under Wine it runs everything
// (the prefix has winsim as the system's tools); on a real Windows machine it leaves out what
// needs winsim in place of the system's own tools, each group listed with its reason in
// winsim-only.txt, and reports those cases as skipped.
//
//   runner.exe            every program listed in programs.txt, beside this runner
//   GTEST_FILTER=...      narrows every program's cases, as with ./dev test-windows
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The time-out text in wmain spells out 900 s, so change both together.
constexpr DWORD PROGRAM_LIMIT_MS = 900 * 1000; // as CTest gives each program under Wine

// Asks for the size first, then converts. The length is passed explicitly, so no terminator is
// counted; an empty string returns early because the API treats a length of 0 as an error.
std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n =
        ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::wstring own_folder() {
    wchar_t buf[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p(buf, n);
    return p.substr(0, p.find_last_of(L"\\/"));
}

// ntdll.dll is loaded in every Windows process, so asking for its handle is enough; only Wine's
// copy exports wine_get_version.
bool under_wine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A value of 4096 characters or more gives an empty string, just like an unset one.
std::string env(const wchar_t* name) {
    wchar_t buf[4096];
    DWORD n = ::GetEnvironmentVariableW(name, buf, 4096);
    return n > 0 && n < 4096 ? narrow(std::wstring(buf, n)) : std::string();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// A file that cannot be opened reads as empty: without winsim-only.txt nothing is left out, and
// without programs.txt no program runs, which the verdict counts as a failure.
std::string read_all(const std::wstring& file) {
    std::ifstream in(file.c_str(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The defaults describe a program that never ran, so an early return from run counts as a failure.
struct Ran {
    DWORD exit_code = 1;
    bool timed_out = false;
    std::string output;
};

// The program with `arguments`, its output (both streams) into `log`, in its own folder.
Ran run(const std::wstring& program, const std::wstring& arguments, const std::wstring& log) {
    Ran ran;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Programs meet the end of input at once instead of waiting for a keyboard. The handle is
    // opened once and kept for later runs; like the log's, it must be inheritable to reach the
    // child.
    static HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                          OPEN_EXISTING, 0, nullptr);
    HANDLE out = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return ran;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nothing;
    si.hStdOutput = out;
    si.hStdError = out;
    // Quoted because the path may hold spaces. CreateProcessW may write to the command line, so it
    // gets the string's own mutable buffer.
    std::wstring command = L"\"" + program + L"\" " + arguments;
    std::wstring folder = program.substr(0, program.find_last_of(L"\\/"));
    PROCESS_INFORMATION pi{};
    BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    folder.c_str(), &si, &pi);
    ::CloseHandle(out);
    if (!started) {
        ran.output =
            "runner: cannot start " + narrow(program) + ": error " + std::to_string(::GetLastError());
        return ran;
    }
    // TerminateProcess returns before the process is gone, so the second wait makes sure that the
    // exit code is final before it is read.
    if (::WaitForSingleObject(pi.hProcess, PROGRAM_LIMIT_MS) == WAIT_TIMEOUT) {
        ran.timed_out = true;
        ::TerminateProcess(pi.hProcess, 1);
        ::WaitForSingleObject(pi.hProcess, INFINITE);
    }
    ::GetExitCodeProcess(pi.hProcess, &ran.exit_code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ran.output = read_all(log);
    return ran;
}

struct Case {
    std::string program, name, outcome, reason; // outcome: passed, failed, skipped
};

// Each case's outcome from GoogleTest's output; a case begun and never ended failed.
std::vector<Case> cases_of(const std::string& program, const std::string& output) {
    // Requires the time in ms at the end: GoogleTest names failed cases again in its closing
    // summary without it, and those lines must not count twice. The optional middle part is the
    // parameter text: "A.B/0, where GetParam() = 3 (0 ms)" gives the name A.B/0.
    static const std::regex end(R"(^\[ +(OK|FAILED|SKIPPED) +\] (\S+?)(, where .*)? \(\d+ ms\)$)");
    static const std::regex run(R"(^\[ RUN +\] (\S+)$)");
    // Matches both forms of a source position, file.cpp:12: Skipped and file.cpp(12): Skipped.
    static const std::regex skip_at(R"((:\d+|\(\d+\)): Skipped$)");
    std::vector<Case> out;
    std::string running, reason;
    bool in_reason = false;
    std::smatch m;
    for (const auto& line : lines_of(output)) {
        if (std::regex_match(line, m, run)) {
            running = m[1], reason.clear(), in_reason = false;
        } else if (std::regex_match(line, m, end)) {
            std::string o = m[1] == "OK" ? "passed" : m[1] == "FAILED" ? "failed" : "skipped";
            out.push_back({program, m[2], o, reason});
            running.clear(), in_reason = false;
        } else if (!running.empty() && std::regex_search(line, skip_at)) {
            // Only the lines after this one form the reason, joined by spaces, until the case
            // ends. The message of a plain failure is not kept; it stays in the log.
            in_reason = true;
        } else if (!running.empty() && in_reason) {
            reason += (reason.empty() ? "" : " ") + line;
        }
    }
    // A crash or a time-out leaves no end line for the case that was running.
    if (!running.empty()) out.push_back({program, running, "failed", "did not finish"});
    return out;
}

// `--gtest_list_tests` output as full case names.
std::vector<std::string> listed(const std::string& output) {
    std::vector<std::string> names;
    std::string suite;
    for (const auto& line : lines_of(output)) {
        if (line.empty() || line[0] == ' ') {
            // Case lines are indented, and a parameter note may follow the name: "  Reads/0  #
            // GetParam() = 3" under the suite line "Zip." gives Zip.Reads/0. The suite keeps its
            // dot, so the two parts simply join.
            auto name = line.substr(
                line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
            name = name.substr(0, name.find(' '));
            if (!suite.empty() && !name.empty()) names.push_back(suite + name);
        } else if (line.back() == '.' || line.find(". ") != std::string::npos) {
            suite = line.substr(0, line.find('.') + 1);
        }
    }
    return names;
}

// GoogleTest's filter: patterns joined by ':', with '*' and '?', then '-' and the patterns left out.
bool glob(const char* p, const char* s) {
    if (*p == '\0') return *s == '\0';
    // A star matches nothing, or takes one more character and tries again: A*C against ABC tries C
    // on BC, then on C.
    if (*p == '*') return glob(p + 1, s) || (*s && glob(p, s + 1));
    return *s && (*p == '?' || *p == *s) && glob(p + 1, s + 1);
}
bool any_of(const std::string& patterns, const std::string& name) {
    // An empty pattern list matches no name, so a filter without a negative part leaves nothing
    // out.
    std::istringstream in(patterns);
    for (std::string p; std::getline(in, p, ':');)
        if (glob(p.c_str(), name.c_str())) return true;
    return false;
}
bool selected(const std::string& filter, const std::string& name) {
    // The first dash divides the filter. "-Zip.*" has an empty positive part, which is read as
    // "*", and so selects everything but the Zip cases.
    auto dash = filter.find('-');
    std::string positive = filter.substr(0, dash),
                negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
    return any_of(positive.empty() ? "*" : positive, name) && !any_of(negative, name);
}

struct Exclusion {
    std::string filter, reason;
};

// winsim-only.txt: "program filter reason..." per line; # starts a comment.
std::map<std::string, Exclusion> exclusions(const std::wstring& file) {
    std::map<std::string, Exclusion> out;
    for (const auto& line : lines_of(read_all(file))) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string program, filter, reason;
        in >> program >> filter;
        std::getline(in >> std::ws, reason);
        // A second line for one program replaces the first, so its patterns belong in one filter,
        // joined by ':'.
        out[program] = {filter, reason};
    }
    return out;
}

} // namespace

// Each program of programs.txt goes through run and cases_of, and its cases join all, from which
// the lists, the totals and the verdict are made.
int wmain() {
    // What the programs start (Wine's desktop among them) may outlive the run: none of it gets our
    // own output, which would then never reach its end.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        ::SetHandleInformation(::GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    const std::wstring dir = own_folder();
    const bool wine = under_wine();
    ::SetEnvironmentVariableW(L"PI_WINSIM_TOOLS", (dir + L"\\winsim\\tools").c_str());
    ::SetEnvironmentVariableW(L"PI_TEST_BIN_DIR", (dir + L"\\bin").c_str());
    const std::string wanted = env(L"GTEST_FILTER").empty() ? "*" : env(L"GTEST_FILTER");
    ::SetEnvironmentVariableW(L"GTEST_FILTER", nullptr); // each program gets its own below
    ::CreateDirectoryW((dir + L"\\logs").c_str(), nullptr);
    const auto left_out = wine ? std::map<std::string, Exclusion>() : exclusions(dir + L"\\winsim-only.txt");
    std::printf("Test bundle on %s; logs in %s\\logs\n", wine ? "Wine" : "Windows", narrow(dir).c_str());

    std::vector<Case> all;
    for (const auto& relative : lines_of(read_all(dir + L"\\programs.txt"))) {
        if (relative.empty()) continue;
        const std::wstring program = dir + L"\\" + widen(relative);
        // bin\zip_test.exe becomes zip_test, which is the key that winsim-only.txt has to use and
        // the name of the log.
        std::string name = relative.substr(relative.find_last_of("\\/") + 1);
        name = name.substr(0, name.rfind(".exe"));
        std::string filter = wanted;
        auto x = left_out.find(name);
        if (x != left_out.end()) {
            // Left-out cases do not run, so the program is asked for their names, and those that
            // the user's filter also selects are reported as skipped.
            auto names = listed(run(program, L"--gtest_list_tests --gtest_filter=" + widen(x->second.filter),
                                    dir + L"\\logs\\" + widen(name) + L".list.log")
                                    .output);
            for (const auto& n : names)
                if (selected(wanted, n)) all.push_back({name, n, "skipped", x->second.reason});
            // Adds the patterns to the negative part: "*" becomes "*-A.*", and "*-B.*" becomes
            // "*-B.*:A.*".
            filter = wanted + (wanted.find('-') == std::string::npos ? "-" : ":") + x->second.filter;
        }
        const auto started = Clock::now();
        Ran ran = run(program, L"--gtest_filter=" + widen(filter), dir + L"\\logs\\" + widen(name) + L".log");
        auto found = cases_of(name, ran.output);
        int counts[3] = {0, 0, 0};
        for (const auto& c : found)
            ++counts[c.outcome == "passed" ? 0 : c.outcome == "failed" ? 1 : 2];
        // A program can fail without a failed case, for example when it did not start or crashed
        // after its last one. Without this entry such a run could still end in PASSED. Once a case
        // has failed, the verdict needs no extra entry.
        if ((ran.exit_code != 0 || ran.timed_out) && counts[1] == 0) {
            found.push_back({name, "(the program)", "failed",
                             ran.timed_out ? "did not end within 900 s"
                                           : "ended with exit code " + std::to_string(ran.exit_code)});
            ++counts[1];
        }
        all.insert(all.end(), found.begin(), found.end());
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
        std::printf("%-22s %d passed, %d failed, %d skipped (%lld s)\n", name.c_str(), counts[0], counts[1],
                    counts[2], static_cast<long long>(secs));
        // Redirected output is buffered, so the flush shows each program's line as soon as that
        // program is done.
        std::fflush(stdout);
    }

    // Counted again from all, because the per-program counts lack the left-out cases.
    int passed = 0, failed = 0, skipped = 0;
    std::ofstream list((dir + L"\\logs\\cases.txt").c_str(), std::ios::binary);
    for (const auto& c : all) {
        list << c.program << '\t' << c.name << '\t' << c.outcome << '\n';
        (c.outcome == "passed" ? passed : c.outcome == "failed" ? failed : skipped)++;
    }
    if (skipped) std::printf("Skipped cases (%d), each with its reason:\n", skipped);
    for (const auto& c : all)
        if (c.outcome == "skipped")
            std::printf("  %s (%s): %s\n", c.name.c_str(), c.program.c_str(),
                        c.reason.empty() ? "no reason given" : c.reason.c_str());
    if (failed) std::printf("Failed cases (%d):\n", failed);
    for (const auto& c : all)
        if (c.outcome == "failed")
            std::printf("  %s (%s)%s%s\n", c.name.c_str(), c.program.c_str(), c.reason.empty() ? "" : ": ",
                        c.reason.c_str());
    std::printf("Cases: %d passed, %d failed, %d skipped\n", passed, failed, skipped);
    // At least one case must pass, so an empty program list or a run with every case skipped ends
    // in FAILED and exit code 1.
    std::printf("VERDICT: %s\n", failed == 0 && passed > 0 ? "PASSED" : "FAILED");
    return failed == 0 && passed > 0 ? 0 : 1;
}
