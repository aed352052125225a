#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "sim/platform.h"

extern char** environ;

namespace pi::winsim {

namespace {

std::vector<std::string>& saved_args() {
    static std::vector<std::string> args;
    return args;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // the reader has gone; nothing left to tell
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

pid_t spawn(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start " + path);
    return pid;
}

} // namespace

std::vector<std::string> arguments(int argc, void* argv) {
    auto** a = static_cast<char**>(argv);
    saved_args().assign(a, a + argc);
    return saved_args();
}

std::string raw_command_line() {
    std::string s;
    for (const auto& a : saved_args())
        s += (s.empty() ? "" : " ") + a;
    return s;
}

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
        entries.emplace_back(*e);
    return entries;
}

std::string command_line_tail() {
    std::string s;
    for (std::size_t i = 1; i < saved_args().size(); ++i)
        s += (i > 1 ? " " : "") + saved_args()[i];
    return s;
}

void write_stdout(std::string_view bytes) { write_all(1, bytes); }
void write_stderr(std::string_view bytes) { write_all(2, bytes); }

[[noreturn]] void exit_process(std::uint32_t code) {
    std::fflush(nullptr);
    ::_exit(static_cast<int>(code & 0xFF));
}

bool has_stdin() { return ::fcntl(0, F_GETFD) != -1; }

void start_pipe_holder(const std::vector<std::string>& commands) {
    std::vector<std::string> args{"child"};
    args.insert(args.end(), commands.begin(), commands.end());
    spawn("/proc/self/exe", args);
}

namespace {
int open_lock_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    return fd;
}
} // namespace

void hold_lock(const std::filesystem::path& path) {
    int fd = open_lock_file(path); // stays open: the lock ends with the process
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "flock");
}

bool is_locked(const std::filesystem::path& path) {
    int fd = open_lock_file(path);
    int rc = ::flock(fd, LOCK_EX | LOCK_NB), code = errno;
    ::close(fd);
    if (rc == 0) return false;
    if (code == EWOULDBLOCK) return true;
    throw std::system_error(code, std::generic_category(), "flock");
}

std::uint32_t run_and_wait(const std::filesystem::path& program, const std::string&) {
    pid_t pid = spawn(program.string(), {program.filename().string()});
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status)) : 1u;
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::rename(from, to);
}

} // namespace pi::winsim
