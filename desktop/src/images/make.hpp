#pragma once

// Making a photo's images: decoded at the scale each kind needs, resampled,
// turned by the photo's orientation, encoded and written to the cache.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "desktop/src/images/decode.hpp"
#include "desktop/src/images/image.hpp"
#include "desktop/src/images/names.hpp"

namespace zev::images {

// The photo's size as displayed: the decoded picture's full size (not the
// size written), exchanged for orientations 5 to 8.
struct Made {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Made&, const Made&) = default;
};

// Makes one image of a photo (a JPEG or PNG file whole, or a raw file's
// embedded JPEG) at the kind's size and writes it to `path`. A PNG with any
// translucent pixel is written as an RGBA PNG; everything else as JPEG.
Result<Made> make(std::span<const std::uint8_t> bytes, std::uint8_t orientation, const std::filesystem::path& path,
                  Kind kind);

// Several images of one photo, each as `make` writes it. A PNG is decoded
// once for all of them (an interlaced one is held whole only once); a JPEG is
// decoded for each kind at the scale that kind needs. Stops at the first
// failure; an empty request is Undecodable "no image was asked for".
struct Wanted {
    Kind kind;
    std::filesystem::path path;
};
Result<Made> make_set(std::span<const std::uint8_t> bytes, std::uint8_t orientation, std::span<const Wanted> wanted,
                      Work* work = nullptr);

// One decode for all the images of a PNG larger than the large preview: the
// first image asked of such a photo decodes it once, shrunk to the large
// preview's size, and makes the image from that picture (the large preview
// as it is, a tile or thumbnail shrunk from it again); the picture is kept
// for the photo's other images, asked later, among the last `keep` so kept.
// Anything else is made as `make` makes it. A photo is known by where its
// images go (`path` without the kind's suffix) and by its bytes' length and
// ends. `work`, when given, is added the decodes made. Safe to use from
// several threads at once.
class OneDecode {
public:
    explicit OneDecode(std::size_t keep = 4) : keep_(keep) {}
    Result<Made> make(std::span<const std::uint8_t> bytes, std::uint8_t orientation, const std::filesystem::path& path,
                      Kind kind, Work* work = nullptr);

private:
    struct Kept {
        std::string photo;
        std::shared_ptr<const Shrinking::Shrunk> picture;
    };
    std::shared_ptr<const Shrinking::Shrunk> kept(const std::string& photo);
    void keep(std::string photo, std::shared_ptr<const Shrinking::Shrunk> picture);

    std::size_t keep_;
    std::mutex lock_;
    std::deque<Kept> kept_;  // the latest last
};

// Writes a tile from a camera's embedded thumbnail JPEG without decoding the
// photo: a lossless TurboJPEG transform for orientations 2 to 8 (a decode,
// orient and re-encode at quality 80 when the transform is refused), the bytes
// unchanged otherwise. Never resized.
Result<void> write_tile(std::span<const std::uint8_t> bytes, std::uint8_t orientation,
                        const std::filesystem::path& path);

}  // namespace zev::images
