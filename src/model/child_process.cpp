/*
 * Runs work in a forked child and hands its bytes back as a read-only mapping. The child writes
 * its result to a memory file and exits with 0 only if both the work and the write succeeded. The
 * parent waits on a pipe that carries no data, kills the child once the deadline passes, reaps it
 * either way, and maps the file only after a timely exit with 0.
 */
#include "model/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {

ChildOutput& ChildOutput::operator=(ChildOutput&& other) noexcept {
    if (this != &other) {
        this->~ChildOutput();
        data_ = other.data_;
        size_ = other.size_;
        // The destructor tests the pointer alone, so clearing it keeps the mapping from being
        // unmapped twice.
        other.data_ = nullptr;
    }
    return *this;
}

ChildOutput::~ChildOutput() {
    if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
}

namespace {

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        // A write may take fewer bytes than asked: 10 with 4 taken leaves 6 for the next round.
        size -= size_t(n);
    }
    return true;
}

[[noreturn]] void childMain(int output, const std::function<bool(std::vector<uint8_t>&)>& work, unsigned seconds) {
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
    _exit(ok && writeAll(output, out.data(), out.size()) ? 0 : 1);
}

// Waits until the child's end of the pipe closes (the child has ended) or the deadline passes.
bool waitForClose(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // The wait is cut into slices of at most 1000 ms, so it fits an int; a slice that runs out
        // returns 0 and the loop checks the deadline again.
        int r = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;
        char byte;
        ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of file, meaning no write end is open any more; a negative result is a read
        // error.
        if (n <= 0) return n == 0;
    }
}

std::optional<ChildOutput> mapOutput(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
    // mmap rejects a length of zero, so empty output becomes a ChildOutput with a null pointer,
    // still distinct from failure.
    if (st.st_size == 0) return ChildOutput();
    void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return std::nullopt;
    return ChildOutput(static_cast<const uint8_t*>(p), size_t(st.st_size));
}

}  // namespace

std::optional<ChildOutput> runInChild(const std::function<bool(std::vector<uint8_t>&)>& work, unsigned seconds) {
    // The output goes into an in-memory file, which the child fills without waiting for a reader; the
    // pipe only tells when the child has ended.
    int output = ::memfd_create("vexlor-child-output", MFD_CLOEXEC);
    if (output < 0) return std::nullopt;
    int fds[2];
    if (::pipe(fds) != 0) {
        ::close(output);
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        ::close(output);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        childMain(output, work, seconds);
    }
    ::close(fds[1]);
    // The parent's own write end must be closed before this, or end of file would never arrive.
    const bool ended = waitForClose(fds[0], deadline);
    ::close(fds[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::optional<ChildOutput> out;
    // The mapping outlives the descriptor closed below.
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) out = mapOutput(output);
    ::close(output);
    return out;
}

}  // namespace vx
