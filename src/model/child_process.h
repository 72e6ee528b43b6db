// Work that may crash, hang or run out of memory on outside input, done in a child process: the
// program survives whatever the work does, and gets its bytes only when it finished in time.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vx {

// Runs `work` in a forked child, which sends the bytes `work` produced back through a pipe. Nothing
// when `work` returns false, the child dies (a crash, a signal, the CPU limit), or it has not ended
// after `seconds` of wall time (then it is killed), or the process cannot be forked. The child runs
// only the calling thread and leaves with _exit, so no exit handler of the program runs twice.
std::optional<std::vector<uint8_t>> runInChild(const std::function<bool(std::vector<uint8_t>&)>& work,
                                               unsigned seconds);

}  // namespace vx
