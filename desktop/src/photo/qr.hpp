#pragma once

// Reading the clock-screen QR code out of a calibration photo, in rungs of
// rising cost: the cheap read (the photo decoded to grey at full size, then
// at 3/8 scale, each with the reader's plain single-image detection) that a
// scan runs on every calibration candidate, and the ladder (the reader's
// filtered detection, which runs the image through its own filters first)
// that runs only when the operator tries a photo as a calibration photo.
// Only the first decoded text counts, and only a text that parses as a
// clock-screen code is an answer; every failure is simply no answer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/clock/payload.hpp"

namespace zev::photo::qr {

// Which read found the code; stored with a decoded code in a photo row.
enum class Rung : std::uint8_t {
    native,  // "native": full-size grey image, plain detection
    third,   // "third": grey image decoded at 3/8 scale, plain detection
    ladder,  // "ladder": full-size grey image, filtered detection
};

// "native", "third" or "ladder".
std::string_view rung_name(Rung rung);

struct Decoded {
    clock::ScreenCode code;
    Rung rung;
    friend bool operator==(const Decoded&, const Decoded&) = default;
};

// The plain detection on an 8-bit grey image (`grey` holds width x height
// bytes, rows packed): QR only, try-harder on. The text found, or none on
// any failure of the reader.
std::optional<std::string> single_read(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height);

// The cheap read of a photo file's bytes (JPEG or PNG): full size, and only
// when nothing was found there, 3/8 scale. A text found but not a clock-screen
// code ends the read with none; so does bytes that do not decode.
std::optional<Decoded> decode_cheap(std::span<const std::uint8_t> bytes);

// The ladder read of an image's bytes (JPEG or PNG) at full size with the
// filtered detection.
std::optional<Decoded> decode_ladder(std::span<const std::uint8_t> bytes);

}  // namespace zev::photo::qr
