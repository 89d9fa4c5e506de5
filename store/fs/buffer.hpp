#pragma once

// Bytes of a whole file, kept by a worker from one file to the next so that
// each read lands in memory already touched. Growing leaves the new room
// uninitialised: nothing is zero-filled before a read overwrites it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "core/support/bytes.hpp"

namespace zev::fs {

class Buffer {
public:
    Buffer() = default;
    Buffer(Buffer&& other) noexcept { swap(other); }
    Buffer& operator=(Buffer&& other) noexcept {
        swap(other);
        return *this;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    Bytes bytes() const { return {data_.get(), size_}; }
    operator Bytes() const { return bytes(); }

    // Room for `n` bytes at least; the bytes held are kept.
    void reserve(std::size_t n);
    // `n` bytes held: within the room the new bytes are left as they are.
    void resize(std::size_t n);
    // `n` bytes held, their values unspecified: what was held is dropped
    // rather than copied when the room grows. For a buffer about to be
    // filled whole.
    std::uint8_t* make_room(std::size_t n);
    // A copy of `bytes`, replacing what was held.
    void assign(Bytes bytes);

private:
    void swap(Buffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace zev::fs
