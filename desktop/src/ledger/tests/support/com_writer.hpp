/*
 * Rebuilds a JPEG header around one comment segment and digests the codes found there. Both
 * methods parse with header_segments and recognise the segment through ours, so they agree on
 * which one holds the codes. The value passed to write must already begin with the prefix, because
 * write does not add it; otherwise later calls would neither find nor replace that segment.
 */
#pragma once

// A code writer for the ledger's tests and benchmark: it keeps the code value
// in one JPEG comment segment (FF FE) right after the start-of-image marker,
// dropping any earlier comment that starts with the code prefix, so a write
// is deterministic, never touches the image data and never accumulates
// codes. Not a writer of the application's code fields; PNGs are refused.

#include <botan/hash.h>
#include <botan/hex.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "desktop/src/photo/png.hpp"
#include "desktop/src/ledger/digests.hpp"

namespace zev::ledger::fakes {

class ComWriter final : public CodeWriter {
public:
    std::expected<std::vector<std::uint8_t>, photo::EmbedRefusal> write(bool png, Bytes photo, std::string_view prefix,
                                                                        std::string_view value) const override {
        if (png) return std::unexpected(photo::EmbedRefusal::MalformedPng);
        auto segments = photo::ifd0::header_segments(photo);
        if (!segments) return std::unexpected(segments.error());
        // A segment's length field has 16 bits and counts its own two bytes, so a payload can't
        // exceed 65533; this cap stays below that.
        if (value.size() > 60000) return std::unexpected(photo::EmbedRefusal::SegmentTooLarge);
        std::vector<std::uint8_t> out(photo.begin(), photo.begin() + 2);
        // An empty value writes no segment, so the call only strips existing codes.
        if (!value.empty()) {
            // Stored high byte first: a 300-byte value gives 302, written as 01 2E.
            const std::size_t length = value.size() + 2;
            out.insert(out.end(),
                       {0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)});
            out.insert(out.end(), value.begin(), value.end());
        }
        for (const photo::ifd0::Segment& s : segments->segments) {
            if (ours(photo, s, prefix)) continue;
            out.insert(out.end(), photo.begin() + static_cast<std::ptrdiff_t>(s.start),
                       photo.begin() + static_cast<std::ptrdiff_t>(s.end));
        }
        out.insert(out.end(), photo.begin() + static_cast<std::ptrdiff_t>(segments->header_length), photo.end());
        return out;
    }

    // Gives nullopt when the header can't be parsed and an empty string when no segment matches. A
    // matching segment without codes still yields a digest, that of empty input.
    std::optional<std::string> codes_digest(Bytes photo, std::string_view prefix) const override {
        auto segments = photo::ifd0::header_segments(photo);
        if (!segments) return std::nullopt;
        for (const photo::ifd0::Segment& s : segments->segments) {
            if (!ours(photo, s, prefix)) continue;
            // Skips the two marker bytes, the two length bytes and the prefix.
            const std::string text(photo.begin() + static_cast<std::ptrdiff_t>(s.start + 4 + prefix.size()),
                                   photo.begin() + static_cast<std::ptrdiff_t>(s.end));
            // The set sorts and removes duplicates, so "B,a,b" and "a,b" digest alike.
            std::set<std::string> codes;
            std::size_t at = 0;
            while (at <= text.size()) {
                // Without a further comma the code runs to the end of the text. For "a,b" the
                // position goes 0, 2, 4 and the loop stops past size 3; empty pieces are dropped
                // below.
                const std::size_t comma = std::min(text.find(',', at), text.size());
                std::string code = text.substr(at, comma - at);
                std::ranges::transform(code, code.begin(), [](unsigned char c) { return std::tolower(c); });
                if (!code.empty()) codes.insert(code);
                at = comma + 1;
            }
            auto sha = Botan::HashFunction::create_or_throw("SHA-256");
            for (const std::string& code : codes) {
                // Each code is preceded by its length as eight big-endian bytes, so "ab","c" and
                // "a","bc" can't feed the hash the same bytes.
                std::uint8_t length[8];
                std::uint64_t n = code.size();
                for (int i = 7; i >= 0; --i, n >>= 8) length[i] = static_cast<std::uint8_t>(n & 0xFF);
                sha->update(length, 8);
                sha->update(reinterpret_cast<const std::uint8_t*>(code.data()), code.size());
            }
            return Botan::hex_encode(sha->final(), false);
        }
        return std::string();
    }

private:
    static bool ours(Bytes photo, const photo::ifd0::Segment& s, std::string_view prefix) {
        // The segment range includes its four header bytes, so a five-character prefix needs at
        // least nine. Checking this first keeps the comparison from running past the segment.
        if (s.marker != 0xFE || s.end - s.start < 4 + prefix.size()) return false;
        return std::equal(prefix.begin(), prefix.end(), photo.begin() + static_cast<std::ptrdiff_t>(s.start + 4));
    }
};

}  // namespace zev::ledger::fakes
