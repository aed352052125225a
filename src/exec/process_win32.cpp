// Windows side of the spawning primitive: CreateProcessW with an explicit list of inherited
// handles, the child in a job object of its own, each pipe read on a thread of its own.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "exec/child_environment.h"
#include "exec/process.h"
#include "exec/quoting.h"
#include "os/win32.h"
#include "text/text.h"

namespace pi::exec {

namespace {

using win32::UniqueHandle;
using Clock = std::chrono::steady_clock;

// std::system_error whose message is the system's own text for the code, nothing added.
class SystemError : public std::system_error {
  public:
    explicit SystemError(DWORD code)
        : std::system_error(static_cast<int>(code), std::system_category()),
          text_(win32::error_message(code)) {}
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

[[noreturn]] void fail(DWORD code) { throw SystemError(code); }
void check(BOOL ok) {
    if (!ok) fail(::GetLastError());
}

bool has_folder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

struct Pipe {
    UniqueHandle read, write;
};

Pipe make_pipe() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    check(::CreatePipe(&r, &w, &sa, 0));
    Pipe p{UniqueHandle(r), UniqueHandle(w)};
    // Our end stays ours; only the write end goes to the child.
    check(::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0));
    return p;
}

// The installer's own standard input as an inheritable handle, or the null device when it has
// none (a GUI process).
UniqueHandle child_stdin() {
    HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE dup = nullptr;
    if (own && own != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &dup, 0, TRUE,
                          DUPLICATE_SAME_ACCESS))
        return UniqueHandle(dup);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    auto nul = win32::from_file(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                              OPEN_EXISTING, 0, nullptr));
    if (!nul) fail(::GetLastError());
    return nul;
}

class AttributeList {
  public:
    explicit AttributeList(HANDLE* handles, std::size_t count) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buf_ = std::make_unique<char[]>(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.get());
        check(::InitializeProcThreadAttributeList(list_, 1, 0, &size));
        initialised_ = true;
        check(::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                          count * sizeof(HANDLE), nullptr, nullptr));
    }
    ~AttributeList() {
        if (initialised_) ::DeleteProcThreadAttributeList(list_);
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::unique_ptr<char[]> buf_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool initialised_ = false;
};

// What one reader thread fills. Shared with the thread, so that a reader stuck on a pipe held
// open from outside the child's tree can be left behind without freeing its buffer.
struct Reader {
    UniqueHandle pipe;
    std::string bytes;
};

DWORD WINAPI read_pipe(void* param) {
    auto* owner = static_cast<std::shared_ptr<Reader>*>(param);
    std::shared_ptr<Reader> r = *owner;
    delete owner;
    try {
        char buf[65536];
        DWORD n = 0;
        while (::ReadFile(r->pipe.get(), buf, sizeof buf, &n, nullptr) && n > 0)
            r->bytes.append(buf, n);
    } catch (...) {
        // Out of memory: the output stops here; the pipe is closed below, which ends the writer.
    }
    r->pipe.reset();
    return 0;
}

UniqueHandle start_reader(const std::shared_ptr<Reader>& r) {
    auto* param = new std::shared_ptr<Reader>(r);
    HANDLE t = ::CreateThread(nullptr, 0, read_pipe, param, 0, nullptr);
    if (!t) {
        DWORD code = ::GetLastError();
        delete param;
        fail(code);
    }
    return UniqueHandle(t);
}

UniqueHandle make_job() {
    // Without a job the time-out still ends the child itself.
    return UniqueHandle(::CreateJobObjectW(nullptr, nullptr));
}

DWORD wait_ms(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
}

std::wstring system_folder() {
    wchar_t buf[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) fail(::GetLastError());
    return std::wstring(buf, n);
}

// The system's own name for the folder, not the environment's (which is the user's).
std::wstring program_files_folder() {
    // The block is the caller's to free even when the call fails.
    win32::UniqueCoTaskMem<PWSTR> path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramFiles, KF_FLAG_DEFAULT, nullptr, path.put())) &&
        path)
        return path.get();
    return {};
}

int name_order(const std::wstring& a, const std::wstring& b) {
    // Environment names compare as the system compares them: ordinal, without regard to case.
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) -
           CSTR_EQUAL;
}

std::wstring windows_folder() {
    wchar_t buf[MAX_PATH];
    UINT n = ::GetSystemWindowsDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) fail(::GetLastError());
    return std::wstring(buf, n);
}

std::vector<std::wstring> entries_of(const wchar_t* block) {
    std::vector<std::wstring> entries;
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
        entries.emplace_back(p);
    return entries;
}

// The system's variables alone: CreateEnvironmentBlock without a token gives no user's. userenv.dll
// is not among the known DLLs, so it is loaded from System32 alone, never imported (a DLL of that
// name beside the program would be loaded first).
std::vector<std::wstring> system_variables() {
    using Create = BOOL(WINAPI*)(LPVOID*, HANDLE, BOOL);
    using Destroy = BOOL(WINAPI*)(LPVOID);
    static HMODULE userenv = ::LoadLibraryExW(L"userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!userenv) fail(ERROR_MOD_NOT_FOUND);
    auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(::GetProcAddress(userenv, "CreateEnvironmentBlock")));
    auto destroy = reinterpret_cast<Destroy>(
        reinterpret_cast<void*>(::GetProcAddress(userenv, "DestroyEnvironmentBlock")));
    if (!create || !destroy) fail(ERROR_PROC_NOT_FOUND);
    // The system's values are made from its folders (ComSpec=%SystemRoot%\\system32\\cmd.exe), and
    // Wine expands them with the caller's variables: ours are made the system's first.
    const std::wstring windows = windows_folder();
    check(::SetEnvironmentVariableW(L"SystemRoot", windows.c_str()));
    check(::SetEnvironmentVariableW(L"windir", windows.c_str()));
    if (windows.size() >= 2 && windows[1] == L':')
        check(::SetEnvironmentVariableW(L"SystemDrive", windows.substr(0, 2).c_str()));
    void* block = nullptr;
    check(create(&block, nullptr, FALSE));
    std::vector<std::wstring> entries;
    try {
        entries = entries_of(static_cast<const wchar_t*>(block));
    } catch (...) {
        destroy(block);
        throw;
    }
    destroy(block);
    return entries;
}

// A tool's environment as a CreateProcessW block: each entry ended by a NUL, the block by one
// more.
std::wstring tool_environment_block(const std::wstring& system) {
    std::vector<std::wstring> passed, own;
    for (const std::string& name : passed_to_tools())
        passed.push_back(win32::widen(name));
    if (win32::UniqueEnvironment block(passed.empty() ? nullptr : ::GetEnvironmentStringsW()); block) {
        own = entries_of(block.get());
    }
    const std::filesystem::path temp = tools_temp_folder();
    ToolFolders folders{windows_folder(), system, program_files_folder(), temp.wstring()};
    std::wstring out;
    for (const auto& entry : tool_environment(system_variables(), own, passed, folders, name_order)) {
        out += entry;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

} // namespace

std::optional<std::filesystem::path> system_program_path(const std::string& name) {
    if (name.empty() || has_folder(name)) return std::nullopt;
    std::filesystem::path dir(system_folder());
    if (text::ascii_lower(name) == "powershell.exe") dir = dir / L"WindowsPowerShell" / L"v1.0";
    return dir / win32::widen(name);
}

RawCapture spawn_raw(const SpawnOptions& o) {
    if (o.args.empty()) throw std::invalid_argument("No program to start");
    const auto start = Clock::now();

    std::optional<std::filesystem::path> program;
    if (o.resolve_in_system_folder) program = system_program_path(o.args[0]);
    std::wstring command_line = win32::widen(quote_command_line(o.args));

    Pipe out = make_pipe(), err = make_pipe();
    UniqueHandle in = child_stdin();
    HANDLE inherited[] = {in.get(), out.write.get(), err.write.get()};
    AttributeList attributes(inherited, 3);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in.get();
    si.StartupInfo.hStdOutput = out.write.get();
    si.StartupInfo.hStdError = err.write.get();
    si.lpAttributeList = attributes.get();
    // Started suspended, a trade. The child runs nothing until it is in the job and our readers
    // are running, so whatever it starts belongs to the job and a time-out ends the whole tree.
    // The price: a process that must never be left suspended, so every failure before
    // ResumeThread terminates it (the catch below); and where no job can be made or joined the
    // run goes on without one, a time-out then ending the child alone.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    if (o.create_no_window) flags |= CREATE_NO_WINDOW;
    // Our working folder and environment are the user's: the tools start in System32, with the
    // system's environment.
    std::wstring system = system_folder();
    std::wstring environment = tool_environment_block(system);

    PROCESS_INFORMATION pi{};
    check(::CreateProcessW(program ? program->c_str() : nullptr, command_line.data(), nullptr, nullptr, TRUE,
                           flags, environment.data(), system.c_str(), &si.StartupInfo, &pi));
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // The child holds its own copies; ours would keep the pipes from ever reaching their end.
    out.write.reset();
    err.write.reset();
    in.reset();

    UniqueHandle job = make_job();
    if (job && !::AssignProcessToJobObject(job.get(), process.get())) job.reset();
    auto out_reader = std::make_shared<Reader>(), err_reader = std::make_shared<Reader>();
    out_reader->pipe = std::move(out.read);
    err_reader->pipe = std::move(err.read);
    UniqueHandle out_thread, err_thread;
    try {
        out_thread = start_reader(out_reader);
        err_thread = start_reader(err_reader);
    } catch (...) {
        ::TerminateProcess(process.get(), 1);
        ::ResumeThread(thread.get());
        ::WaitForSingleObject(process.get(), INFINITE);
        throw;
    }
    ::ResumeThread(thread.get());
    thread.reset();

    HANDLE all[] = {process.get(), out_thread.get(), err_thread.get()};
    DWORD limit = o.timeout ? wait_ms(start + *o.timeout) : INFINITE;
    DWORD w = ::WaitForMultipleObjects(3, all, TRUE, limit);
    RawCapture r;
    if (w == WAIT_TIMEOUT) {
        r.timed_out = true;
        if (!job || !::TerminateJobObject(job.get(), 1)) ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
        // The tree is gone, so the pipes end; a copy held outside the job must not hold us.
        HANDLE readers[] = {out_thread.get(), err_thread.get()};
        if (::WaitForMultipleObjects(2, readers, TRUE, 2000) == WAIT_TIMEOUT) {
            ::CancelSynchronousIo(out_thread.get());
            ::CancelSynchronousIo(err_thread.get());
            ::WaitForMultipleObjects(2, readers, TRUE, 2000);
        }
        return r;
    }
    if (w == WAIT_FAILED) {
        DWORD code = ::GetLastError();
        ::TerminateProcess(process.get(), 1);
        fail(code);
    }
    DWORD code = 0;
    check(::GetExitCodeProcess(process.get(), &code));
    r.exit_code = code;
    r.stdout_bytes = std::move(out_reader->bytes);
    r.stderr_bytes = std::move(err_reader->bytes);
    return r;
}

} // namespace pi::exec
