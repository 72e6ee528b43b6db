// Work that may crash, hang or run out of memory on outside input, done in a child process: the
// program survives whatever the work does, and gets its bytes only when it finished in time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vx {

// The bytes a child sent, mapped read-only; unmapped with the object.
class ChildOutput {
public:
    ChildOutput() = default;
    ChildOutput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    ChildOutput(ChildOutput&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; }
    ChildOutput& operator=(ChildOutput&& other) noexcept;
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;
    ~ChildOutput();

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Runs `work` in a forked child, which hands the bytes `work` produced back through an in-memory
// file. Nothing when `work` returns false or throws, the child dies (a crash, a signal, the CPU
// limit), it has not ended after `seconds` of wall time (then it is killed), or the process cannot
// be forked. The child runs only the calling thread and leaves with _exit, so no exit handler of the
// program runs twice.
std::optional<ChildOutput> runInChild(const std::function<bool(std::vector<uint8_t>&)>& work, unsigned seconds);

}  // namespace vx
