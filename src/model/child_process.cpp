#include "model/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {

namespace {

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

[[noreturn]] void childMain(int fd, const std::function<bool(std::vector<uint8_t>&)>& work, unsigned seconds) {
    // The CPU limit ends a child that spins even when the parent is gone.
    rlimit cpu{seconds, seconds};
    setrlimit(RLIMIT_CPU, &cpu);
    std::vector<uint8_t> out;
    bool ok = false;
    try {
        ok = work(out);
    } catch (...) {
        ok = false;
    }
    _exit(ok && writeAll(fd, out.data(), out.size()) ? 0 : 1);
}

// Reads until the child closes the pipe or the deadline passes; false on the deadline or an error.
bool readUntilClosed(int fd, std::chrono::steady_clock::time_point deadline, std::vector<uint8_t>& out) {
    uint8_t chunk[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.insert(out.end(), chunk, chunk + n);
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> runInChild(const std::function<bool(std::vector<uint8_t>&)>& work,
                                               unsigned seconds) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        childMain(fds[1], work, seconds);
    }
    ::close(fds[1]);
    std::vector<uint8_t> out;
    bool closed = false;
    try {
        closed = readUntilClosed(fds[0], deadline, out);
    } catch (...) {
        closed = false;  // no memory for what the child sent
    }
    ::close(fds[0]);
    if (!closed) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!closed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

}  // namespace vx
