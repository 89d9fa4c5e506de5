/*
 * Supplies what surrounds the drawing of a symbol: the check of its arguments, the weight and
 * scale conversions, the box of visible pixels, the names the page lists and the icon that stands
 * for each. The functions share no state and none calls another, so a caller combines them as it
 * needs. Out-of-range sizes, empty images and unknown names have defined answers, while a
 * malformed name list is reported as an error sentence.
 */
#include "desktop/src/look/symbols.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <utility>

namespace zev::look {

// Written as conditions that must hold, so a not-a-number fails its comparison and is refused
// without a test of its own.
bool drawable(double point_size, double scale) {
    return point_size >= 1 && point_size <= 256 && scale > 0 && scale <= 4;
}

// The first bound above the weight decides, so the tests must stay in rising order. A weight on a
// bound belongs to the upper band: 449 gives 0 and 450 gives 0.23.
double font_weight_value(std::uint16_t w) {
    if (w < 150) return -0.8;
    if (w < 250) return -0.6;
    if (w < 350) return -0.4;
    if (w < 450) return 0;
    if (w < 550) return 0.23;
    if (w < 650) return 0.3;
    if (w < 750) return 0.4;
    if (w < 850) return 0.56;
    return 0.62;
}

Ink ink_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::size_t stride) {
    // The sides are tested before subtracting, because 0 - 1 on an unsigned value would wrap to
    // the largest one.
    const Ink whole{0, 0, width == 0 ? 0 : width - 1, height == 0 ? 0 : height - 1};
    if (width == 0 || height == 0) return whole;
    bool found = false;
    // Starts inside out, with left and top past the image and right and bottom at 0, so the first
    // inked pixel sets all four sides. It is no valid box until found is true.
    Ink box{width, height, 0, 0};
    for (std::uint32_t y = 0; y < height; ++y) {
        // Widened before multiplying, so a large image does not overflow 32 bits. The stride may
        // exceed width * 4 where rows are padded.
        const std::size_t row = static_cast<std::size_t>(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            // The alpha byte is the fourth of its pixel: with a stride of 24, pixel (1, 1) has it
            // at 24 + 4 + 3 = 31.
            const std::size_t at = row + static_cast<std::size_t>(x) * 4 + 3;
            // Guards the read when the buffer is shorter than the sides and stride claim; such
            // pixels count as not inked.
            if (at >= rgba.size()) continue;  // a pixel without a colour
            if (rgba[at] < 128) continue;     // alpha below one half
            found = true;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return found ? box : whole;
}

double pixel_scale_of(std::uint32_t pixels_wide, double points_wide) {
    // The negated test also catches a not-a-number, which "points_wide <= 0" would let through.
    if (!(points_wide > 0)) return 1;
    // 52 pixels over 13 points give 4; 10 over 13 round to 1. A ratio below one half would round
    // to 0 and is raised to 1.
    return std::max(1.0, std::round(static_cast<double>(pixels_wide) / points_wide));
}

// Finds the list by its opening and closing texts, then checks it line by line. The names are
// copied, so they outlive the source, and the first bad line ends the reading with no partial
// list.
std::expected<std::vector<std::string>, std::string> names_in(std::string_view source) {
    constexpr std::string_view opening = "export const SYMBOLS = [";
    constexpr std::string_view closing = "] as const";
    const auto open = source.find(opening);
    if (open == std::string_view::npos) return std::unexpected("no `export const SYMBOLS = [`");
    // Entries begin on the line after the opening; text left on the opening line is not read.
    const auto line_feed = source.find('\n', open + opening.size());
    if (line_feed == std::string_view::npos) return std::unexpected("the list has no lines");
    // Searched from behind the line feed, so an earlier "] as const" elsewhere in the source
    // cannot end the list.
    const auto close = source.find(closing, line_feed + 1);
    if (close == std::string_view::npos) return std::unexpected("no `] as const`");
    std::string_view body = source.substr(line_feed + 1, close - line_feed - 1);

    std::vector<std::string> names;
    while (!body.empty()) {
        const auto end = body.find('\n');
        std::string_view line = body.substr(0, end);
        // The rest is cut off before the line is examined, so the continue statements below still
        // advance. A last line without a line feed leaves an empty body and ends the loop.
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        constexpr std::string_view blanks = " \t\r\v\f";
        const auto first = line.find_first_not_of(blanks);
        if (first == std::string_view::npos) continue;
        // Drops the indentation and the carriage return of a CRLF file, either of which would fail
        // the entry test.
        line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
        if (line.starts_with("//")) continue;
        // Four characters are the least an entry can have, as in "a", with its quotes and comma,
        // so an empty name is refused. An inner quote is refused too, which rules out two entries
        // on one line.
        const bool entry = line.size() >= 4 && line.front() == '"' && line.ends_with("\",") &&
                           line.substr(1, line.size() - 3).find('"') == std::string_view::npos;
        if (!entry) return std::unexpected(fmt::format("a line that is not `\"name\",`: {}", line));
        // Skips the opening quote and leaves out the closing quote and comma: "xmark", has 8
        // characters, so 5 are kept.
        names.emplace_back(line.substr(1, line.size() - 3));
    }
    if (names.empty()) return std::unexpected("the list is empty");
    return names;
}

std::string_view icon_for(std::string_view name) {
    // Adwaita's symbolic icons, the nearest each has to the symbol's meaning:
    // a pop-up selector draws GTK's drop-down arrow, an upload the arrow out
    // of its tray, a download the arrow into it (GTK's bare down arrow is a
    // chevron, which reads as folding out), a removal the minus, an album
    // the picture frame.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 52> table{{
        {"magnifyingglass", "edit-find-symbolic"},
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"chevron.backward", "go-previous-symbolic"},
        {"chevron.right", "go-next-symbolic"},
        {"chevron.up.chevron.down", "pan-down-symbolic"},
        {"xmark", "window-close-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"info.circle", "dialog-information-symbolic"},
        {"info.circle.fill", "dialog-information-symbolic"},
        {"line.3.horizontal.decrease.circle", "view-list-symbolic"},
        {"line.3.horizontal.decrease.circle.fill", "view-list-symbolic"},
        {"arrow.up.arrow.down", "view-sort-ascending-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"lock.shield", "security-high-symbolic"},
        {"folder", "folder-symbolic"},
        {"person.slash.fill", "action-unavailable-symbolic"},
        {"person.2", "system-users-symbolic"},
        {"person.fill.checkmark", "avatar-default-symbolic"},
        {"checkmark.circle", "emblem-ok-symbolic"},
        {"circle", "radio-symbolic"},
        {"flag.fill", "emblem-important-symbolic"},
        {"flag.slash.fill", "action-unavailable-symbolic"},
        {"repeat", "media-playlist-repeat-symbolic"},
        {"repeat.badge.xmark", "media-playlist-consecutive-symbolic"},
        {"eye.slash", "view-conceal-symbolic"},
        {"tray.full", "mail-unread-symbolic"},
        {"arrow.down.circle", "folder-download-symbolic"},
        {"arrow.down.circle.fill", "folder-download-symbolic"},
        {"arrow.up", "go-up-symbolic"},
        {"pause", "media-playback-pause-symbolic"},
        {"exclamationmark", "dialog-warning-symbolic"},
        {"arrow.up.circle", "send-to-symbolic"},
        {"arrow.up.circle.fill", "send-to-symbolic"},
        {"clock", "alarm-symbolic"},
        {"stop.circle", "media-playback-stop-symbolic"},
        {"pause.circle", "media-playback-pause-symbolic"},
        {"xmark.circle.fill", "list-remove-symbolic"},
        {"arrow.up.forward.app", "document-send-symbolic"},
        {"photo", "image-x-generic-symbolic"},
        {"laptopcomputer", "computer-symbolic"},
        {"display", "video-display-symbolic"},
        {"moon", "weather-clear-night-symbolic"},
        {"chevron.right.2", "media-seek-forward-symbolic"},
        {"exclamationmark.circle", "dialog-error-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"square.stack", "folder-pictures-symbolic"},
        {"arrow.clockwise.circle", "view-refresh-symbolic"},
        {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
        {"square.stack.fill", "folder-pictures-symbolic"},
        {"person.3", "system-users-symbolic"},
        {"minus.circle", "list-remove-symbolic"},
    }};
    // The whole name must match, so "folder" does not find a longer name that starts with it. The
    // returned view points at a literal and stays valid for the program's life.
    for (const auto& [symbol, icon] : table) {
        if (symbol == name) return icon;
    }
    return {};
}

}  // namespace zev::look
