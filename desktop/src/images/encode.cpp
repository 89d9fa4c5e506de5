/*
 * Compresses a finished picture in memory and returns the file's bytes, as JPEG through TurboJPEG
 * or as RGBA PNG through libpng. Both paths read the caller's packed pixels in place and report a
 * library failure as an undecodable ThumbError carrying a message. The PNG path shares one
 * PngWrite between the caller and libpng's callbacks: it holds the output pointer, the error text
 * and the structs to destroy.
 */
#include "desktop/src/images/encode.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "desktop/src/images/detail.hpp"

namespace zev::images {

namespace detail {

Result<std::vector<std::uint8_t>> encode_view(View image, std::uint32_t format, int quality) {
    TjHandle handle(tjInitCompress());
    if (!handle) return std::unexpected(ThumbError::undecodable(tjGetErrorStr2(nullptr)));
    // Left null with size 0 so that TurboJPEG allocates the output itself; that memory has to go
    // back through tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Rows are packed, so the pitch is bytes per row: 100 RGB pixels give 300.
    const int pitch = static_cast<int>(image.width * image.bpp);
    const int result =
        tjCompress2(handle.get(), image.pixels, static_cast<int>(image.width), pitch, static_cast<int>(image.height),
                    static_cast<int>(format), &jpeg, &size, TJSAMP_420, quality, 0);
    // Takes ownership before the result is checked, so a buffer left by a failed compression is
    // freed too.
    TjBuffer owned(jpeg);
    if (result != 0) return std::unexpected(undecodable(handle.get()));
    return std::vector<std::uint8_t>(jpeg, jpeg + size);
}

}  // namespace detail

namespace {

// --- Writing a PNG ------------------------------------------------------------

struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t>* out = nullptr;
    char message[256] = {};

    PngWrite() = default;
    PngWrite(const PngWrite&) = delete;
    PngWrite& operator=(const PngWrite&) = delete;
    ~PngWrite() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// libpng requires that an error handler not return. The text is copied into the PngWrite, cut to
// 255 characters if longer, before the jump back to the setjmp in png_write_rgba.
[[noreturn]] void png_write_fail(png_structp png, png_const_charp text) {
    auto* write = static_cast<PngWrite*>(png_get_error_ptr(png));
    std::snprintf(write->message, sizeof write->message, "%s", text != nullptr ? text : "PNG error");
    png_longjmp(png, 1);
}

void png_write_warning(png_structp, png_const_charp) {}

void png_write_to_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
    write->out->insert(write->out->end(), data, data + length);
}

void png_flush_nothing(png_structp) {}

// The PngWrite belongs to the caller, so its message and structs outlive a longjmp into this
// frame, and its destructor cleans up on every return. Locals with destructors should stay out of
// here, as the jump would skip them.
bool png_write_rgba(PngWrite& write, std::uint32_t width, std::uint32_t height, std::uint8_t** rows) {
    write.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, png_write_fail, png_write_warning);
    if (write.png == nullptr) {
        std::snprintf(write.message, sizeof write.message, "%s", "the PNG encoder could not start");
        return false;
    }
    write.info = png_create_info_struct(write.png);
    if (write.info == nullptr) {
        std::snprintf(write.message, sizeof write.message, "%s", "Out of Memory");
        return false;
    }
    // Must precede the libpng calls below, whose errors land here as a nonzero return.
    if (setjmp(png_jmpbuf(write.png))) return false;
    png_set_write_fn(write.png, &write, png_write_to_memory, png_flush_nothing);
    png_set_IHDR(write.png, write.info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(write.png, write.info);
    png_write_image(write.png, rows);
    png_write_end(write.png, nullptr);
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode(const Decoded& image, int quality) {
    return detail::encode_view(
        detail::View{image.pixels.data(), image.width, image.height, bytes_per_pixel(image.format)}, image.format,
        quality);
}

Result<std::vector<std::uint8_t>> encode_png(const Decoded& image) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t*> rows(image.height);
    auto* pixels = const_cast<std::uint8_t*>(image.pixels.data());  // libpng's row type is not const
    // Needs four bytes a pixel: at width 3, row 2 starts at byte 24. Widening y first keeps the
    // product out of 32-bit arithmetic.
    for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = pixels + std::size_t{y} * image.width * 4;
    PngWrite write;
    write.out = &out;
    if (!png_write_rgba(write, image.width, image.height, rows.data()))
        return std::unexpected(ThumbError::undecodable(write.message));
    return out;
}

}  // namespace zev::images
