/*
 * Paints the photo backwards: for each photo pixel it finds the matching point on the phone, and
 * takes the scene's colour where the phone is not hit. This leaves no holes, which drawing the
 * phone's modules forwards into the photo could. Colours stay in floating point through sampling,
 * blur and noise and are rounded once, just before JPEG encoding. One random generator serves
 * first the scene and then the noise, so an added, removed or reordered draw changes what follows
 * it.
 */
#include "desktop/tests/support/clock_photos.hpp"

#include <qrencode.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>

namespace zev::testing {

namespace {

struct Rgb {
    double r, g, b;
};

// A projective map from the unit square onto a quadrilateral (corners in the
// order (0,0), (1,0), (1,1), (0,1)), and its inverse.
struct Homography {
    // Row by row, with the last row giving the divisor w. Scaling all nine numbers together
    // changes nothing, since apply divides by w.
    std::array<double, 9> m{};

    static Homography square_to_quad(const std::array<std::array<double, 2>, 4>& q) {
        const double x0 = q[0][0], y0 = q[0][1], x1 = q[1][0], y1 = q[1][1];
        const double x2 = q[2][0], y2 = q[2][1], x3 = q[3][0], y3 = q[3][1];
        const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
        Homography h;
        // Both sums are zero for a parallelogram; the unit square gives 0 - 1 + 1 - 0 = 0 in x.
        // The map then needs no perspective and the last row is 0, 0, 1.
        if (std::abs(sx) < 1e-12 && std::abs(sy) < 1e-12) {
            h.m = {x1 - x0, x3 - x0, x0, y1 - y0, y3 - y0, y0, 0, 0, 1};
            return h;
        }
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        // Zero when corners 1, 2 and 3 lie on one line, so the quadrilateral must not be flat
        // there.
        const double den = dx1 * dy2 - dx2 * dy1;
        // g and k are solved so that (1,1) lands on corner 2. The other three corners come out
        // right for whatever g and k are: (1,0) gives (x1 + g * x1) / (1 + g) = x1.
        const double g = (sx * dy2 - dx2 * sy) / den;
        const double k = (dx1 * sy - sx * dy1) / den;
        h.m = {x1 - x0 + g * x1, x3 - x0 + k * x3, x0, y1 - y0 + g * y1, y3 - y0 + k * y3, y0, g, k, 1};
        return h;
    }

    Homography inverse() const {
        const auto& a = m;
        // The cofactors, already transposed, divided by the determinant give the inverse. The
        // determinant must not be zero, which holds for a quadrilateral with real area.
        const double c00 = a[4] * a[8] - a[5] * a[7], c01 = a[2] * a[7] - a[1] * a[8], c02 = a[1] * a[5] - a[2] * a[4];
        const double c10 = a[5] * a[6] - a[3] * a[8], c11 = a[0] * a[8] - a[2] * a[6], c12 = a[2] * a[3] - a[0] * a[5];
        const double c20 = a[3] * a[7] - a[4] * a[6], c21 = a[1] * a[6] - a[0] * a[7], c22 = a[0] * a[4] - a[1] * a[3];
        const double det = a[0] * c00 + a[1] * c10 + a[2] * c20;
        Homography h;
        h.m = {c00 / det, c01 / det, c02 / det, c10 / det, c11 / det, c12 / det, c20 / det, c21 / det, c22 / det};
        return h;
    }

    std::array<double, 2> apply(double x, double y) const {
        const double w = m[6] * x + m[7] * y + m[8];
        return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
    }
};

struct QrCloser {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// The code's modules with a four-module quiet zone: true is dark.
struct Modules {
    // Counts the quiet zone on both sides: a 21-module code gives 29.
    int side = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const {
        // Points outside the grid read as light, like the quiet zone.
        return x >= 0 && y >= 0 && x < side && y < side && dark[static_cast<std::size_t>(y) * side + x];
    }
};

Modules render_code(const std::string& text) {
    // Version 0 lets the library choose the smallest code that holds the text at error correction
    // level M. The text is passed as a C string, so it ends at the first null character.
    std::unique_ptr<QRcode, QrCloser> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code) throw std::runtime_error("libqrencode could not encode the text");
    Modules modules;
    modules.side = code->width + 8;
    modules.dark.assign(static_cast<std::size_t>(modules.side) * modules.side, false);
    // Only the lowest bit of each byte is the module's colour; the higher bits hold other
    // information about the module. The offset of 4 leaves the quiet zone light.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            modules.dark[static_cast<std::size_t>(y + 4) * modules.side + x + 4] =
                (code->data[y * code->width + x] & 1) != 0;
    return modules;
}

// A scene behind the phone: a diagonal gradient with a few flat shapes.
struct Scene {
    struct Box {
        double x0, y0, x1, y1;
        Rgb colour;
    };
    std::vector<Box> boxes;
    int width, height;

    Scene(int w, int h, std::mt19937& random) : width(w), height(h) {
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < 10; ++i) {
            // The draws sit in separate declarators and in a braced list, which are evaluated left
            // to right. As ordinary function arguments their order would be up to the compiler,
            // and the same seed could give another scene.
            const double x = unit(random) * w, y = unit(random) * h;
            const double bw = (0.05 + 0.2 * unit(random)) * w, bh = (0.05 + 0.2 * unit(random)) * h;
            boxes.push_back(
                {x, y, x + bw, y + bh, {60 + 150 * unit(random), 60 + 150 * unit(random), 60 + 150 * unit(random)}});
        }
    }

    Rgb at(double x, double y) const {
        // Searched from the last box back, so later boxes cover earlier ones.
        for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
            if (x >= it->x0 && x < it->x1 && y >= it->y0 && y < it->y1) return it->colour;
        // Runs from 0 at the top left to 1 at the bottom right, so the colour goes from (90, 120,
        // 150) to (180, 160, 120).
        const double t = (x / width + y / height) / 2;
        return {90 + 90 * t, 120 + 40 * t, 150 - 30 * t};
    }
};

// The phone in its own coordinates, in modules: the screen spans x in
// [0, side + 4] and y in [0, side + 12] (a clock readout above the code), the
// bezel 1.5 modules beyond it at the sides and 4 above and below.
struct Phone {
    // Held by reference, so the modules must outlive the phone.
    const Modules& code;
    double screen_w() const { return code.side + 4.0; }
    double screen_h() const { return code.side + 12.0; }

    std::optional<Rgb> at(double x, double y) const {
        // No value means the point misses the phone and the scene shows. This test has to come
        // before the bezel test, which would otherwise claim everything off the screen.
        if (x < -1.5 || x > screen_w() + 1.5 || y < -4 || y > screen_h() + 4) return std::nullopt;
        if (x < 0 || x > screen_w() || y < 0 || y > screen_h()) return Rgb{28, 28, 32};
        const Rgb light{242, 243, 248}, dark{18, 18, 24};
        // Clock digits: bars of a seven-segment readout.
        if (y >= 2 && y < 7 && x >= 3 && x < screen_w() - 3) {
            // Each digit cell is 3 modules wide: 2.2 of digit, then a gap of 0.8. All bars are
            // drawn, so each digit looks like an 8. At x = 5.5 the cell position is 2.5, which
            // falls in the gap.
            const double cell = std::fmod(x - 3, 3.0);
            const double row = y - 2;
            if (cell < 2.2 && (row < 0.6 || (row > 2.2 && row < 2.8) || row > 4.4 || cell < 0.6 || cell > 1.6))
                return dark;
            return light;
        }
        // The grid starts 2 modules from the left and 8 from the top, below the clock, which
        // leaves 4 light modules under it.
        const double qx = x - 2, qy = y - 8;
        if (qx >= 0 && qy >= 0 && qx < code.side && qy < code.side)
            return code.at(static_cast<int>(qx), static_cast<int>(qy)) ? dark : light;
        return light;
    }
};

// Averages along rows and then along columns, which equals a square window at a cost that does not
// grow with the radius. Near an edge only the values that exist are averaged: radius 1 turns 0, 3,
// 6 into 1.5, 3, 4.5.
void box_blur(std::vector<double>& plane, int width, int height, int radius) {
    if (radius <= 0) return;
    std::vector<double> line;
    auto pass = [&](int count, int length, auto index) {
        line.resize(length);
        for (int c = 0; c < count; ++c) {
            double sum = 0;
            int taken = 0;
            for (int i = 0; i <= std::min(radius, length - 1); ++i) sum += plane[index(c, i)], ++taken;
            for (int i = 0; i < length; ++i) {
                // Results go to a separate line because the running sum must still subtract the
                // original values when they leave the window.
                line[i] = sum / taken;
                const int add = i + radius + 1, drop = i - radius;
                if (add < length) sum += plane[index(c, add)], ++taken;
                if (drop >= 0) sum -= plane[index(c, drop)], --taken;
            }
            for (int i = 0; i < length; ++i) plane[index(c, i)] = line[i];
        }
    };
    const auto w = static_cast<std::size_t>(width);
    pass(height, width, [&](int row, int i) { return static_cast<std::size_t>(row) * w + i; });
    pass(width, height, [&](int column, int i) { return static_cast<std::size_t>(i) * w + column; });
}

struct TjCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

std::vector<std::uint8_t> clock_photo(const ClockPhotoFixture& fixture) {
    std::mt19937 random(fixture.seed);
    const Modules code = render_code(fixture.text);
    const Phone phone{code};
    const Scene scene(fixture.width, fixture.height, random);

    // Where the phone's bezel corners land in the photo.
    const double bezel_w = (phone.screen_w() + 3) * fixture.module_px,
                 bezel_h = (phone.screen_h() + 8) * fixture.module_px;
    const double angle = fixture.rotation_deg * std::numbers::pi / 180;
    const double cx = fixture.width * 0.52, cy = fixture.height * 0.48;
    // Centred on the origin so that the rotation turns the phone about its middle. Only the top
    // edge is shortened: with side 29 and 8 pixels per module the bezel is (33 + 3) * 8 = 288
    // wide, and a tilt of 0.12 makes its top 253.44.
    std::array<std::array<double, 2>, 4> corners = {{{-bezel_w / 2 * (1 - fixture.tilt), -bezel_h / 2},
                                                     {bezel_w / 2 * (1 - fixture.tilt), -bezel_h / 2},
                                                     {bezel_w / 2, bezel_h / 2},
                                                     {-bezel_w / 2, bezel_h / 2}}};
    for (auto& [x, y] : corners) {
        // Both results are computed before x and y, which refer to the corner itself, are
        // overwritten. As y grows downwards, a positive angle turns the phone clockwise.
        const double rx = x * std::cos(angle) - y * std::sin(angle), ry = x * std::sin(angle) + y * std::cos(angle);
        x = cx + rx;
        y = cy + ry;
    }
    const Homography to_phone = Homography::square_to_quad(corners).inverse();
    auto phone_at = [&](double px, double py) {
        const auto [u, v] = to_phone.apply(px, py);
        // Stretches the unit square to the bezel's extent: u = 0 gives -1.5 and u = 1 gives
        // screen_w + 1.5, matching the limits in Phone::at.
        return phone.at(u * (phone.screen_w() + 3) - 1.5, v * (phone.screen_h() + 8) - 4);
    };

    double min_x = fixture.width, min_y = fixture.height, max_x = 0, max_y = 0;
    for (const auto& [x, y] : corners) {
        min_x = std::min(min_x, x), min_y = std::min(min_y, y);
        max_x = std::max(max_x, x), max_y = std::max(max_y, y);
    }

    const std::size_t pixels = static_cast<std::size_t>(fixture.width) * fixture.height;
    std::array<std::vector<double>, 3> planes;
    for (auto& plane : planes) plane.resize(pixels);
    for (int y = 0; y < fixture.height; ++y) {
        for (int x = 0; x < fixture.width; ++x) {
            Rgb sum{0, 0, 0};
            // Outside the corners' bounding box, widened by a pixel, the phone cannot be hit, so
            // the mapping is skipped. Inside it four samples soften the module edges.
            const bool near_phone = x + 1 >= min_x && x - 1 <= max_x && y + 1 >= min_y && y - 1 <= max_y;
            const int samples = near_phone ? 2 : 1;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // Samples sit at the centres of equal parts of the pixel: 0.25 and 0.75 for
                    // two, 0.5 for one.
                    const double px = x + (sx + 0.5) / samples, py = y + (sy + 0.5) / samples;
                    const Rgb c = near_phone ? phone_at(px, py).value_or(scene.at(px, py)) : scene.at(px, py);
                    sum.r += c.r, sum.g += c.g, sum.b += c.b;
                }
            }
            const double n = samples * samples;
            const std::size_t i = static_cast<std::size_t>(y) * fixture.width + x;
            planes[0][i] = sum.r / n, planes[1][i] = sum.g / n, planes[2][i] = sum.b / n;
        }
    }
    // The blur comes before the noise, so the grain stays sharp from pixel to pixel, as a sensor's
    // would.
    for (auto& plane : planes) {
        box_blur(plane, fixture.width, fixture.height, fixture.blur_radius);
        box_blur(plane, fixture.width, fixture.height, fixture.blur_radius);
    }

    std::normal_distribution<double> grain(0, fixture.noise);
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        // One value is added to all three channels, so the noise is grey rather than coloured.
        const double n = fixture.noise > 0 ? grain(random) : 0;
        // Clamping has to come before the narrowing: 300 would otherwise wrap round to 44.
        for (int ch = 0; ch < 3; ++ch)
            rgb[3 * i + ch] = static_cast<std::uint8_t>(std::clamp(std::lround(planes[ch][i] + n), 0L, 255L));
    }

    std::unique_ptr<void, TjCloser> handle(tjInitCompress());
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 TurboJPEG allocates the output itself, so it has to be
    // released with tjFree once copied.
    if (!handle || tjCompress2(handle.get(), rgb.data(), fixture.width, fixture.width * 3, fixture.height, TJPF_RGB,
                               &jpeg, &size, TJSAMP_420, fixture.quality, 0) != 0)
        throw std::runtime_error("TurboJPEG could not encode the clock photo");
    std::vector<std::uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

ClockPhotoFixture clean_clock_photo(std::string text) {
    ClockPhotoFixture fixture;
    fixture.text = std::move(text);
    return fixture;
}

ClockPhotoFixture grainy_clock_photo(std::string text) {
    ClockPhotoFixture fixture;
    fixture.text = std::move(text);
    // At 3/8 scale a module is still 6 pixels wide, while averaging pixels on the way down weakens
    // the grain.
    fixture.module_px = 16;
    fixture.noise = 55;
    return fixture;
}

ClockPhotoFixture noisy_clock_photo(std::string text) {
    ClockPhotoFixture fixture;
    fixture.text = std::move(text);
    // The larger photo makes room for larger modules: with side 29 the bezel is (41 + 8) * 24 =
    // 1176 pixels tall, and half of that, 588, would pass the top of a 1200-pixel photo whose
    // phone is centred at 576.
    fixture.width = 2000;
    fixture.height = 1600;
    fixture.module_px = 24;
    fixture.noise = 130;
    fixture.seed = 3;
    return fixture;
}

}  // namespace zev::testing
