// Zero-filled memory blocks: one per array, sized for a count plus slack, never grown in place.
// Allocation can fail; an empty Block then says so and nothing is written through it.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <utility>

namespace vx {

template <class T>
class Block {
public:
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& o) noexcept : data_(std::exchange(o.data_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}
    Block& operator=(Block&& o) noexcept {
        if (this != &o) {
            reset();
            data_ = std::exchange(o.data_, nullptr);
            bytes_ = std::exchange(o.bytes_, 0);
        }
        return *this;
    }
    ~Block() { reset(); }

    // A zero-filled block of `bytes` bytes (at least one element wide), or an empty one on failure.
    static Block allocate(size_t bytes) {
        Block b;
        size_t n = bytes < sizeof(T) ? sizeof(T) : bytes;
        // 16-byte rounding so vector loads of the last record stay inside the block.
        n = (n + 15) & ~size_t(15);
        void* p = std::calloc(n, 1);
        if (!p) return b;
        b.data_ = static_cast<T*>(p);
        b.bytes_ = bytes;
        return b;
    }

    void reset() {
        std::free(data_);
        data_ = nullptr;
        bytes_ = 0;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t bytes() const { return bytes_; }
    size_t capacity() const { return bytes_ / sizeof(T); }
    bool empty() const { return data_ == nullptr; }
    explicit operator bool() const { return data_ != nullptr; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace vx
