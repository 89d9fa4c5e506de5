#pragma once

// Photos of a phone's clock screen, made in memory for tests and benchmarks:
// libqrencode renders a real QR code of the given text, which is drawn on a
// phone's screen placed into a larger scene under perspective and rotation,
// then blurred, given sensor noise and encoded as JPEG with TurboJPEG.
// Deterministic: the same fixture gives the same bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace zev::testing {

struct ClockPhotoFixture {
    std::string text = "11712345678901004264";  // what the QR code holds
    int width = 1600;                           // the photo's size in pixels
    int height = 1200;
    double module_px = 8;     // one QR module's size in photo pixels, before perspective
    double rotation_deg = 6;  // the phone turned in the picture plane
    double tilt = 0.12;       // the screen's far edge shorter by this fraction (perspective)
    int blur_radius = 1;      // box blur radius in pixels, applied twice (0: none)
    double noise = 6;         // standard deviation of per-pixel sensor noise, grey levels
    int quality = 92;         // JPEG quality
    std::uint32_t seed = 1;
};

// The photo as JPEG bytes (4:2:0).
std::vector<std::uint8_t> clock_photo(const ClockPhotoFixture& fixture);

// Clock photos that the readers are expected to find at each rung: a clean
// one that plain detection reads at full size; a grainy one that only reads
// once decoded at 3/8 scale; one so noisy that only the filtered detection
// reads it.
ClockPhotoFixture clean_clock_photo(std::string text = "11712345678901004264");
ClockPhotoFixture grainy_clock_photo(std::string text = "11712345678901004264");
ClockPhotoFixture noisy_clock_photo(std::string text = "11712345678901004264");

}  // namespace zev::testing
