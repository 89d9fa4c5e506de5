#include "store/fs/buffer.hpp"

#include <algorithm>
#include <cstring>

namespace zev::fs {

void Buffer::reserve(std::size_t n) {
    if (n <= capacity_) return;
    // Growing by half again at the least keeps a file that keeps growing
    // from costing a copy per block.
    const std::size_t room = std::max(n, capacity_ + capacity_ / 2);
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = room;
}

void Buffer::resize(std::size_t n) {
    reserve(n);
    size_ = n;
}

std::uint8_t* Buffer::make_room(std::size_t n) {
    if (n > capacity_) {
        data_.reset();
        data_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
        capacity_ = n;
    }
    size_ = n;
    return data_.get();
}

void Buffer::assign(Bytes bytes) {
    std::uint8_t* into = make_room(bytes.size());
    if (!bytes.empty()) std::memcpy(into, bytes.data(), bytes.size());
}

}  // namespace zev::fs
