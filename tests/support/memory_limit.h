// Makes allocations of the test fail on purpose: the address space is held a little above what the
// process uses, so a large calloc fails the same way on every machine, whatever its memory.
#pragma once
#include <sys/resource.h>

#include <cstdio>

// A failed allocation must return null under the sanitizers too, as it does without them.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((weak)) const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((weak)) const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace vx::test {

class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t headroom) {
        getrlimit(RLIMIT_AS, &saved_);
        unsigned long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit limited = saved_;
        limited.rlim_cur = rlim_t(pages) * 4096 + headroom;
        if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur < limited.rlim_cur) limited.rlim_cur = saved_.rlim_cur;
        active_ = pages != 0 && setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() {
        if (active_) setrlimit(RLIMIT_AS, &saved_);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

}  // namespace vx::test
