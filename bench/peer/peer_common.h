// What the llvmpipe peers of the draw modes share: the off-screen GL 3.3 context on llvmpipe, the
// median of the frame times, and one child process a thread count, since llvmpipe reads
// LP_NUM_THREADS once, when its screen is created.
#pragma once
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vx::peer {

inline double medianMs(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) * 0.5;
}

// A GL 3.3 core context with depth and stencil on llvmpipe with `threads` threads, current on
// `colour`; nothing when it cannot be had.
inline OSMesaContext makeLlvmpipeContext(int threads, int width, int height, std::vector<uint8_t>& colour) {
    const std::string count = std::to_string(threads);
    setenv("LP_NUM_THREADS", count.c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    const int attribs[] = {OSMESA_FORMAT, OSMESA_RGBA, OSMESA_DEPTH_BITS, 24, OSMESA_STENCIL_BITS, 8,
                           OSMESA_ACCUM_BITS, 0, OSMESA_PROFILE, OSMESA_CORE_PROFILE,
                           OSMESA_CONTEXT_MAJOR_VERSION, 3, OSMESA_CONTEXT_MINOR_VERSION, 3, 0};
    OSMesaContext context = OSMesaCreateContextAttribs(attribs, nullptr);
    if (!context) return nullptr;
    colour.assign(size_t(width) * height * 4, 0);
    if (!OSMesaMakeCurrent(context, colour.data(), GL_UNSIGNED_BYTE, width, height)) {
        OSMesaDestroyContext(context);
        return nullptr;
    }
    glViewport(0, 0, width, height);
    return context;
}

// A decimal within [lowest, limit]; false for anything else.
inline bool parseCount(const std::string& text, int lowest, int limit, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || v < lowest || v > limit) return false;
    value = int(v);
    return true;
}

// "1,2,4": thread counts from 0 to 64.
inline bool parseThreadList(const std::string& text, std::vector<int>& threads) {
    threads.clear();
    for (size_t start = 0; start <= text.size();) {
        const size_t comma = std::min(text.find(',', start), text.size());
        int n = 0;
        if (!parseCount(text.substr(start, comma - start), 0, 64, n)) return false;
        threads.push_back(n);
        start = comma + 1;
    }
    return true;
}

// run(threads) in a child process of its own for each count, one after the other; 1 when a child
// could not be made or did not end well, else 0.
template <typename Run>
int runPerThreadCount(const std::vector<int>& threadCounts, Run run) {
    int status = 0;
    for (int threads : threadCounts) {
        const pid_t child = fork();
        if (child < 0) return 1;
        if (child == 0) {
            run(threads);
            std::fflush(stdout);
            _exit(0);
        }
        int childStatus = 0;
        if (waitpid(child, &childStatus, 0) < 0 || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = 1;
    }
    return status;
}

}  // namespace vx::peer
