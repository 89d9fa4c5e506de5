/*
 * Checks and repairs UTF-8 by walking the bytes one sequence at a time. Validation and lossy
 * decoding share one decoder, sequence_at, which reports either the length of a good sequence or
 * how many bytes to skip. That shared step keeps them in agreement about what is ill-formed. The
 * string_view overloads only reinterpret the characters as unsigned bytes.
 */
#include "core/text/utf8.hpp"

#include <algorithm>

namespace zev::text::utf8 {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `at`, or 0 when it is not one;
// `taken` is then the length of the maximal invalid subsequence there.
std::size_t sequence_at(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& taken) {
    const std::uint8_t lead = bytes[at];
    taken = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    // These bounds hold for the second byte only, where some leads allow less than 80 to BF. E0
    // needs A0 or more and F0 needs 90 or more, which rules out overlong forms; ED stops at 9F
    // before the surrogates, and F4 stops at 8F to stay within U+10FFFF.
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5 and above can start nothing, so taken stays 1.
        return 0;
    }
    std::size_t next = at + 1;
    for (std::size_t k = 0; k < need; ++k, ++next) {
        if (next >= bytes.size() || bytes[next] < lower || bytes[next] > upper) {
            // The offending byte is not counted, as it may start a sequence of its own. E2 82 41
            // stops at 41 with taken 2; ED A0 80 stops at A0 with taken 1.
            taken = next - at;
            return 0;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return need + 1;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::size_t sequence_length(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::size_t taken = 0;
    return sequence_at(bytes, at, taken);
}

bool valid(std::span<const std::uint8_t> bytes) {
    std::size_t taken = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequence_at(bytes, at, taken);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool valid(std::string_view bytes) { return valid(as_bytes(bytes)); }

std::string lossy(std::span<const std::uint8_t> bytes) {
    // Plain ASCII, by far the usual text, stands as it is.
    if (std::ranges::all_of(bytes, [](std::uint8_t b) { return b < 0x80; }))
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    // A first estimate only: one bad byte becomes three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t taken = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequence_at(bytes, at, taken);
        if (length == 0) {
            out += replacement;
            // taken is at least 1, so the loop moves forward on bad input too.
            at += taken;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + at), length);
            at += length;
        }
    }
    return out;
}

std::string lossy(std::string_view bytes) { return lossy(as_bytes(bytes)); }

}  // namespace zev::text::utf8
