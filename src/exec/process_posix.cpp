// POSIX side of the spawning primitive: posix_spawnp into a process group of its own, both
// pipes and the child's exit polled together against one deadline.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "exec/process.h"
#include "os/unique.h"

extern char** environ;

namespace pi::exec {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(int code) { throw std::system_error(code, std::generic_category()); }

struct FdKind {
    using type = int;
    static int invalid() noexcept { return -1; }
    static void close(int fd) noexcept { ::close(fd); }
};
using Fd = os::Unique<FdKind>;

struct Pipe {
    Fd read, write;
};

Pipe make_pipe() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) throw_errno(errno);
    Pipe pipe{Fd(p[0]), Fd(p[1])};
    // Only our end: the child writes with ordinary blocking writes.
    if (::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK) != 0) throw_errno(errno);
    return pipe;
}

// Spawn attributes and file actions with their destroy calls.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

pid_t start_child(const SpawnOptions& o, int out, int err) {
    SpawnSetup s;
    if (::fcntl(0, F_GETFD) == -1) // no standard input of our own: one at its end
        posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&s.actions, out, 1);
    posix_spawn_file_actions_adddup2(&s.actions, err, 2);
    // A group of its own, so that a time-out can end the child's whole tree.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&s.attr, 0);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);

    std::vector<char*> argv;
    for (const auto& a : o.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // glibc reports a failed exec (missing program, no permission) as the result here.
    int rc = ::posix_spawnp(&pid, argv[0], &s.actions, &s.attr, argv.data(), environ);
    if (rc != 0) throw_errno(rc);
    return pid;
}

// Readable when the child has ended, without reaping it; -1 where the kernel lacks pidfds.
Fd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return Fd(static_cast<int>(fd));
    }
#endif
    (void)pid;
    return Fd();
}

bool has_ended(pid_t pid) {
    siginfo_t info{};
    info.si_pid = 0;
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

std::uint32_t reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw_errno(errno);
    }
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 255;
}

// Appends what the pipe has; false once it is at its end.
bool drain(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        throw_errno(errno);
    }
}

} // namespace

std::optional<std::filesystem::path> system_program_path(const std::string&) { return std::nullopt; }

RawCapture spawn_raw(const SpawnOptions& o) {
    if (o.args.empty()) throw std::invalid_argument("No program to start");
    const auto start = Clock::now();
    Pipe out = make_pipe(), err = make_pipe();
    const pid_t pid = start_child(o, out.write.get(), err.write.get());
    // The child holds its own copies; ours would keep the pipes from ever reaching their end.
    out.write.reset();
    err.write.reset();
    Fd pidfd = open_pidfd(pid);

    RawCapture r;
    bool out_open = true, err_open = true, ended = false;
    try {
        while (out_open || err_open || !ended) {
            int wait_ms = -1;
            if (o.timeout) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(start + *o.timeout - Clock::now());
                if (left.count() <= 0) {
                    r.timed_out = true;
                    break;
                }
                wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
            }
            pollfd fds[3];
            nfds_t n = 0;
            int out_i = -1, err_i = -1, pid_i = -1;
            if (out_open) out_i = static_cast<int>(n), fds[n++] = {out.read.get(), POLLIN, 0};
            if (err_open) err_i = static_cast<int>(n), fds[n++] = {err.read.get(), POLLIN, 0};
            if (!ended && pidfd) pid_i = static_cast<int>(n), fds[n++] = {pidfd.get(), POLLIN, 0};
            if (!ended && !pidfd && !out_open && !err_open) {
                // No pidfd: the pipes are done, so only the exit is left; look now and then.
                if (has_ended(pid)) {
                    ended = true;
                    continue;
                }
                wait_ms = wait_ms < 0 ? 1 : std::min(wait_ms, 1);
            }
            int rc = ::poll(fds, n, wait_ms);
            if (rc < 0) {
                if (errno == EINTR) continue;
                throw_errno(errno);
            }
            auto ready = [&](int i) { return i >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)); };
            if (ready(out_i)) out_open = drain(out.read.get(), r.stdout_bytes);
            if (ready(err_i)) err_open = drain(err.read.get(), r.stderr_bytes);
            if (ready(pid_i)) ended = true;
            if (!ended && !pidfd && rc == 0) ended = has_ended(pid);
        }
    } catch (...) {
        ::kill(-pid, SIGKILL);
        reap(pid);
        throw;
    }
    if (r.timed_out) {
        // The group outlives the child's own end while a grandchild holds the pipes.
        if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
        reap(pid);
        r.stdout_bytes.clear();
        r.stderr_bytes.clear();
        return r;
    }
    r.exit_code = reap(pid);
    return r;
}

} // namespace pi::exec
