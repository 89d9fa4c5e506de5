#pragma once

// Reading the photo its images are made from: the whole file in one pass,
// into a buffer a worker keeps from one photo to the next, so that a photo
// costs neither a fresh allocation nor clearing it before the read fills it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "desktop/src/images/image.hpp"

namespace zev::images {

// Bytes of one photo. Growing leaves the new room uninitialised and drops
// what was held: it is only ever filled whole.
class PhotoBuffer {
public:
    PhotoBuffer() = default;
    PhotoBuffer(const PhotoBuffer&) = delete;
    PhotoBuffer& operator=(const PhotoBuffer&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
    std::size_t capacity() const { return capacity_; }

    // Room for `n` bytes, then `n` bytes held, their values unspecified.
    std::uint8_t* make_room(std::size_t n);
    // A copy of `bytes`, replacing what was held.
    void assign(std::span<const std::uint8_t> bytes);

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The calling thread's own buffer, kept for as long as the thread runs.
PhotoBuffer& worker_buffer();

// Reads the whole file with pread (never mapped: another program may cut it
// short) into `into`, sized from the open file's length: Io with the
// system's description when it will not open or read, Io "failed to fill
// whole buffer" when it ends early. The bytes stay valid until `into` is
// next written.
Result<std::span<const std::uint8_t>> read_photo(const std::filesystem::path& path, PhotoBuffer& into);

}  // namespace zev::images
