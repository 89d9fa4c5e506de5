#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/carried_search.hpp"

#include <algorithm>
#include <cstring>

#include "desktop/src/photo/carried_chars.hpp"
#include "desktop/src/photo/png.hpp"
#include "desktop/src/photo/png_chunks.hpp"

namespace zev::photo::carried {

namespace {

// What an XMP packet says in its rights text, and where it spells the prefix.
struct PacketSaid {
    Said said;
    std::set<std::size_t> places;
    std::optional<Range> rights;
};

// A PNG's texts to search.
struct PngParts {
    std::vector<std::vector<std::uint8_t>> runs;    // bytes to search as they are
    std::optional<std::vector<std::uint8_t>> exif;  // JPEG-style header of the first eXIf
    std::optional<std::vector<std::uint8_t>> xmp;   // text of the first XMP iTXt
    bool unread = false;                            // some text was not obtained
};

PacketSaid packet_said(Bytes packet, std::string_view prefix) {
    PacketSaid out;
    out.rights = mirrors::rights_text(packet);
    if (out.rights) {
        const auto decoded = xml_decoded(traced(packet, *out.rights));
        out.said = text_says(decoded.bytes.bytes(), prefix);
    }
    mirrors::Packets whole;
    whole.standard.push_back(Range{0, packet.size()});
    out.places = places(packet, prefix, whole);
    if (out.rights && (out.said.kind == Said::Kind::Codes || out.said.kind == Said::Kind::Unclear)) {
        out.places.insert(out.rights->start);
    }
    return out;
}

bool run_says(Bytes bytes, std::string_view prefix) {
    mirrors::Packets whole;
    whole.standard.push_back(Range{0, bytes.size()});
    return !places(bytes, prefix, whole).empty();
}

}  // namespace

// ---- PNG ------------------------------------------------------------------

namespace {

namespace chunks = photo::png_chunks;

constexpr std::string_view xmp_keyword = "XML:com.adobe.xmp";
constexpr std::string_view raw_profile = "Raw profile type";

std::vector<std::uint8_t> hex_decoded(Bytes text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (std::uint8_t c : text) {
        if (!is_hex(c)) continue;
        const int nibble = is_digit(c) ? c - '0' : lower(c) - 'a' + 10;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<std::uint8_t>((high << 4) | nibble));
            high = -1;
        }
    }
    return out;
}

// The bytes of a "Raw profile type" text after its third line feed, or none.
std::optional<Bytes> after_third_line_feed(Bytes text) {
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' && ++seen == 3) return text.subspan(at + 1);
    }
    return std::nullopt;
}

// Inflates within what is left of the file's allowance and spends what it
// inflated, also when it fails: none when the stream is broken or would go
// past the allowance. A file of many streams that each run past what is
// left is held to the allowance, not inflated to it again and again.
std::optional<std::vector<std::uint8_t>> inflate_within(Bytes stream, std::size_t& allowance) {
    std::size_t spent = 0;
    auto inflated = chunks::bounded_inflate(stream, allowance, &spent);
    allowance -= std::min(allowance, spent);
    return inflated;
}

// Every chunk but the first XMP iTXt and the first eXIf: its data, and the
// texts and profiles inside it. What the chunks inflate to together is held
// to `allowance`; a text past it is left unread.
void take_other(PngParts& out, const chunks::Chunk& chunk, Bytes data, std::size_t& allowance) {
    out.runs.emplace_back(data.begin(), data.end());
    if (chunk.is("iCCP")) {
        const auto* nul = find_byte(data, 0);
        const std::size_t name_end = nul == nullptr ? data.size() : static_cast<std::size_t>(nul - data.data());
        if (nul == nullptr || name_end + 1 >= data.size() || data[name_end + 1] != 0) {
            out.unread = true;
            return;
        }
        auto profile = inflate_within(data.subspan(name_end + 2), allowance);
        if (!profile) {
            out.unread = true;
            return;
        }
        out.runs.push_back(std::move(*profile));
        return;
    }
    if (chunk.is("tEXt") || chunk.is("zTXt") || chunk.is("iTXt")) {
        std::optional<std::vector<std::uint8_t>> text;
        if (chunk.is("tEXt")) {
            text = chunks::text_of(std::span<const std::uint8_t, 4>(chunk.type), data);
        } else if (chunk.is("zTXt")) {
            const auto* nul = find_byte(data, 0);
            const auto at = nul == nullptr ? data.size() : static_cast<std::size_t>(nul - data.data());
            if (nul != nullptr && data.size() >= at + 2) text = inflate_within(data.subspan(at + 2), allowance);
        } else if (auto parsed = chunks::itxt(data)) {
            if (parsed->compressed)
                text = inflate_within(parsed->stored_text, allowance);
            else
                text.emplace(parsed->stored_text.begin(), parsed->stored_text.end());
        }
        if (!text) {
            if (find_byte(data, 0) != nullptr) out.unread = true;
            return;
        }
        const auto* nul = find_byte(data, 0);
        const std::size_t keyword_length = nul == nullptr ? data.size() : static_cast<std::size_t>(nul - data.data());
        if (keyword_length >= raw_profile.size() &&
            std::memcmp(data.data(), raw_profile.data(), raw_profile.size()) == 0) {
            if (auto payload = after_third_line_feed(*text)) out.runs.push_back(hex_decoded(*payload));
        }
        out.runs.push_back(std::move(*text));
    }
}

}  // namespace

namespace {

// None when the chunks will not split or the first eXIf will not wrap.
std::optional<PngParts> png_parts(Bytes png) {
    auto listed = chunks::chunks(png);
    if (!listed) return std::nullopt;
    PngParts out;
    std::size_t allowance = chunks::max_inflate_per_file;
    for (const chunks::Chunk& chunk : *listed) {
        if (chunk.is("IDAT") || chunk.is("fdAT")) continue;
        // Once a text or profile is unread every answer is settled but for
        // the first eXIf, which may still fail the split: nothing more is
        // inflated or searched.
        if (out.unread && !(chunk.is("eXIf") && !out.exif)) continue;
        const Bytes data = png.subspan(chunk.data.start, chunk.data.end - chunk.data.start);
        if (chunk.is("iTXt") && !out.xmp) {
            auto parsed = chunks::itxt(data);
            if (parsed && parsed->keyword.size() == xmp_keyword.size() &&
                std::memcmp(parsed->keyword.data(), xmp_keyword.data(), xmp_keyword.size()) == 0) {
                const auto text_offset = static_cast<std::size_t>(parsed->stored_text.data() - data.data());
                out.runs.emplace_back(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text_offset));
                const Bytes stored = parsed->stored_text;
                if (!parsed->compressed) {
                    out.xmp.emplace(stored.begin(), stored.end());
                    continue;
                }
                const auto length = chunks::zlib_len(stored);
                auto inflated = length ? inflate_within(stored.first(*length), allowance) : std::nullopt;
                if (!length || !inflated) {
                    out.unread = true;
                    continue;
                }
                out.xmp = std::move(*inflated);
                if (*length < stored.size())
                    out.runs.emplace_back(stored.begin() + static_cast<std::ptrdiff_t>(*length), stored.end());
                continue;
            }
        }
        if (chunk.is("eXIf") && !out.exif) {
            auto header = png::exif_header(png::without_exif_marker(data));
            if (!header) return std::nullopt;
            auto walked = ifd0::header_segments(*header);
            if (!walked) return std::nullopt;
            header->resize(walked->header_length);
            out.exif = std::move(*header);
            continue;
        }
        take_other(out, chunk, data, allowance);
    }
    return out;
}

}  // namespace

Carried in_png(Bytes png, std::string_view prefix) {
    if (prefix.empty()) return Carried::nothing();
    const auto parts = png_parts(png);
    if (!parts) return Carried::unreadable();
    if (parts->unread) return Carried::unclear();
    for (const auto& run : parts->runs) {
        if (run_says(run, prefix)) return Carried::unclear();
    }
    Carried exif = Carried::nothing();
    if (parts->exif) {
        exif = in_jpeg_header(*parts->exif, prefix);
        if (exif.kind == Carried::Kind::Unreadable) return exif;
    }
    Carried xmp = Carried::nothing();
    if (parts->xmp) {
        const PacketSaid packet = packet_said(*parts->xmp, prefix);
        switch (packet.said.kind) {
            case Said::Kind::Unclear:
            case Said::Kind::Unread:
                xmp = Carried::unclear();
                break;
            case Said::Kind::Codes: {
                const bool inside = std::all_of(packet.places.begin(), packet.places.end(), [&](std::size_t at) {
                    return packet.rights && packet.rights->contains(at);
                });
                xmp = inside ? Carried::of(packet.said.codes) : Carried::unclear();
                break;
            }
            case Said::Kind::Nothing:
                xmp = packet.places.empty() ? Carried::nothing() : Carried::unclear();
                break;
        }
    }
    if (exif.kind == Carried::Kind::Unclear || xmp.kind == Carried::Kind::Unclear) return Carried::unclear();
    if (xmp.kind == Carried::Kind::Codes) {
        if (exif.kind == Carried::Kind::Nothing) return xmp;
        return exif.codes == xmp.codes ? exif : Carried::unclear();
    }
    return exif;
}

bool png_unread_with_prefix(Bytes png, std::string_view prefix) {
    const auto parts = png_parts(png);
    if (!parts || !parts->exif) return false;
    return unread_with_prefix(*parts->exif, prefix);
}

std::optional<bool> png_says(Bytes png, std::string_view prefix, std::optional<std::string_view> expected) {
    if (prefix.empty()) return true;
    const auto parts = png_parts(png);
    if (!parts) return std::nullopt;
    if (parts->unread) return true;
    for (const auto& run : parts->runs) {
        if (run_says(run, prefix)) return true;
    }
    if (parts->exif) {
        const auto says =
            expected ? says_other_than(*parts->exif, prefix, *expected) : says_prefix(*parts->exif, prefix);
        if (!says) return std::nullopt;
        if (*says) return true;
    }
    if (parts->xmp) {
        const PacketSaid packet = packet_said(*parts->xmp, prefix);
        if (expected) {
            const Said wanted = text_says(*expected, prefix);
            if (wanted.kind == Said::Kind::Codes && packet.said == wanted && packet.rights) {
                return std::any_of(packet.places.begin(), packet.places.end(),
                                   [&](std::size_t at) { return !packet.rights->contains(at); });
            }
        }
        return !packet.places.empty();
    }
    return false;
}

}  // namespace zev::photo::carried
