#include "desktop/src/photo/mirrors.hpp"
#include "core/text/utf8.hpp"
#include "desktop/src/photo/bytes.hpp"
#include "core/support/try.hpp"

#include <botan/hash.h>

#include <algorithm>
#include <cstring>

namespace zev::photo::mirrors {

namespace {

// The explicit lengths keep the terminating NUL, which is part of each signature; a view built
// from the literal alone would stop before it. Here that is 28 characters plus the NUL.
constexpr std::string_view standard_signature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view extended_signature{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::string_view photoshop_signature{"Photoshop 3.0\0", 14};

bool begins_with(Bytes bytes, std::size_t at, std::string_view text) {
    // Testing `at` first keeps the unsigned subtraction from wrapping when it lies past the end.
    return at <= bytes.size() && bytes.size() - at >= text.size() &&
           std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The first occurrence of `needle` in [from, to), or npos.
std::size_t find(Bytes hay, std::string_view needle, std::size_t from, std::size_t to) {
    to = std::min(to, hay.size());
    if (needle.empty() || from > to || to - from < needle.size()) return std::string_view::npos;
    const auto* begin = reinterpret_cast<const char*>(hay.data());
    std::string_view view(begin + from, to - from);
    const std::size_t at = view.find(needle);
    // The result counts from the start of `hay`, not from `from`, so it can be passed back in as
    // the next starting point.
    return at == std::string_view::npos ? at : from + at;
}

std::size_t find(Bytes hay, std::string_view needle, std::size_t from = 0) {
    return find(hay, needle, from, hay.size());
}

// Neither this nor `be32` checks bounds; callers first make sure that two or four bytes remain at
// `at`.
std::uint16_t be16(Bytes b, std::size_t at) { return photo::be16(b.data() + at); }

std::uint32_t be32(Bytes b, std::size_t at) { return photo::be32(b.data() + at); }

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Skips the 0xFF, the marker byte and the two length bytes, so the segment must span at least four
// bytes or the subtraction wraps.
Bytes payload_of(Bytes header, const ifd0::Segment& segment) {
    return header.subspan(segment.start + 4, segment.end - segment.start - 4);
}

// `min_payload` covers the signature and any fixed fields behind it, so a caller that gets true
// can read those fields without another size check.
bool is_app1_with(Bytes header, const ifd0::Segment& segment, std::string_view signature, std::size_t min_payload) {
    if (segment.marker != 0xE1) return false;
    const Bytes payload = payload_of(header, segment);
    return payload.size() >= min_payload && begins_with(payload, 0, signature);
}

bool is_extended_xmp(Bytes header, const ifd0::Segment& segment) {
    // The 75 bytes are the 35-byte signature, a 32-byte GUID, four bytes that are not read here,
    // and the four-byte offset at 71.
    return !is_standard_xmp(header, segment) && is_app1_with(header, segment, extended_signature, 75);
}

// The first 2:116 dataset in the 0x0404 resources of the Photoshop segments,
// as an absolute range; MalformedExif when a 0x0404 block will not split.
std::expected<std::optional<Range>, EmbedRefusal> iptc_range(Bytes header, std::span<const ifd0::Segment> segments) {
    for (const ifd0::Segment& segment : segments) {
        if (!is_photoshop(header, segment)) continue;
        const Bytes payload = payload_of(header, segment);
        for (const Resource& resource : resources(payload)) {
            if (resource.id != iptc_resource) continue;
            // The whole block is split before it is searched, so a fault after the 2:116 dataset
            // still fails the call. Blocks after the first match are not parsed.
            auto sets = ZEV_TRY(datasets(payload.subspan(resource.data.start, resource.data.size())));
            for (const Dataset& set : sets) {
                if (set.record == 2 && set.number == 116) {
                    // Turns block offsets into header offsets. With the segment at 20 and the
                    // resource data at 26 in the payload, the base is 50, and dataset bytes 5 to
                    // 14 become 55 to 64.
                    const std::size_t base = segment.start + 4 + resource.data.start;
                    return Range{base + set.data.start, base + set.data.end};
                }
            }
        }
    }
    return std::optional<Range>{};
}

bool is_hex(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A numeric reference's digits ("65", "x41", with an optional '+'), as unescape
// reads them.
std::optional<std::uint32_t> numeric(std::string_view name) {
    bool hex = false;
    std::size_t i = 0;
    if (i < name.size() && (name[i] == 'x' || name[i] == 'X')) hex = true, ++i;
    if (i < name.size() && name[i] == '+') ++i;
    // No digits at all, as in "#", "#x" or "#+", is not a number.
    if (i == name.size()) return std::nullopt;
    // The value is at most 0xFFFFFFFF before each step, so multiplying by 16 and adding a digit
    // cannot overflow 64 bits before the check below.
    std::uint64_t value = 0;
    for (; i < name.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(name[i]);
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && is_hex(c)) {
            // Setting bit 0x20 folds upper case to lower: 'B' (0x42) becomes 'b' (0x62), giving
            // 11.
            digit = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Expects a value that passed `is_scalar`, since nothing is checked here. U+00A9 takes the
// two-byte branch: 0xC0 | 2 gives 0xC2, and 0x80 | 0x29 gives 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Surrogates are excluded because UTF-8 has no valid encoding for them.
bool is_scalar(std::uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Takes the name without its '&' and ';'. Names match by exact case, and none tells `unescape` to
// leave the reference as it stands.
std::optional<std::string> resolve_for_unescape(std::string_view name) {
    if (!text::utf8::valid(name)) return std::nullopt;
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "amp") return "&";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (name.empty() || name[0] != '#') return std::nullopt;
    auto cp = numeric(name.substr(1));
    if (!cp || !is_scalar(*cp)) return std::nullopt;
    std::string out;
    append_utf8(out, *cp);
    return out;
}

std::vector<std::uint8_t> replaced_segment(Bytes file, const ifd0::Segment& segment,
                                           const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out;
    out.reserve(file.size() + payload.size());
    out.insert(out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(segment.start));
    out.push_back(0xFF);
    out.push_back(segment.marker);
    // The length field includes itself: a payload of 300 bytes is written as 302, bytes 0x01 0x2E.
    // Only 16 bits are stored, so the payload must not exceed 65533 bytes; `mirrored` checks this
    // before calling.
    const std::size_t length = payload.size() + 2;
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(segment.end), file.end());
    return out;
}

// The Photoshop payload with its first 0x0404 resource's 2:116 datasets set
// to `text`; none when nothing changes.
std::expected<std::optional<std::vector<std::uint8_t>>, EmbedRefusal> iptc_rewritten(Bytes payload,
                                                                                     std::string_view text) {
    const auto all = resources(payload);
    auto found = std::find_if(all.begin(), all.end(), [](const Resource& r) { return r.id == iptc_resource; });
    if (found == all.end()) return std::optional<std::vector<std::uint8_t>>{};
    const Bytes old_data = payload.subspan(found->data.start, found->data.size());
    auto sets = datasets(old_data);
    if (!sets) return std::unexpected(EmbedRefusal::MalformedExif);
    if (std::none_of(sets->begin(), sets->end(), [](const Dataset& d) { return d.record == 2 && d.number == 116; }))
        return std::optional<std::vector<std::uint8_t>>{};
    // The top bit of a dataset's size marks the extended form, which `datasets` rejects, so 0x7FFF
    // is the largest standard size. The test comes after the search, so an overlong text is no
    // error where there is nothing to replace.
    if (text.size() > 0x7FFF) return std::unexpected(EmbedRefusal::SegmentTooLarge);

    std::vector<std::uint8_t> data;
    for (const Dataset& set : *sets) {
        if (set.record == 2 && set.number == 116) {
            // Tag byte 0x1C, record 2, dataset 0x74 (116), then the size in big-endian order.
            // Other datasets are copied whole, header included, and keep their order.
            data.insert(data.end(), {0x1C, 0x02, 0x74, static_cast<std::uint8_t>(text.size() >> 8),
                                     static_cast<std::uint8_t>(text.size())});
            data.insert(data.end(), text.begin(), text.end());
        } else {
            data.insert(data.end(), old_data.begin() + static_cast<std::ptrdiff_t>(set.whole.start),
                        old_data.begin() + static_cast<std::ptrdiff_t>(set.whole.end));
        }
    }
    // Returning none here leaves the segment byte for byte as it was, with its stored digest.
    if (std::ranges::equal(data, old_data)) return std::optional<std::vector<std::uint8_t>>{};
    if (data.size() > 0xFFFFFFFFull) return std::unexpected(EmbedRefusal::SegmentTooLarge);

    // Keeps everything up to the size field, including the resource's id and name, as well as any
    // resources before it.
    std::vector<std::uint8_t> out(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(found->size_field));
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // Resource data is padded to an even length, but the size field leaves the pad out: 15 bytes
    // of data are recorded as 15 and occupy 16.
    if (data.size() % 2 == 1) out.push_back(0);
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(found->end), payload.end());

    // The digest resource holds the MD5 of the IPTC data, without the pad byte, and would no
    // longer match after the rewrite. A file without such a resource does not gain one.
    auto md5 = Botan::HashFunction::create_or_throw("MD5");
    md5->update(data.data(), data.size());
    const auto digest = md5->final();
    // Parsed again from `out`, because resources behind the replaced one may have moved and the
    // offsets in `all` no longer apply to them.
    for (const Resource& resource : resources(out)) {
        if (resource.id == iptc_digest_resource && resource.data.size() == 16) {
            std::copy(digest.begin(), digest.end(), out.begin() + static_cast<std::ptrdiff_t>(resource.data.start));
        }
    }
    return std::optional<std::vector<std::uint8_t>>{std::move(out)};
}

}  // namespace

bool is_standard_xmp(Bytes header, const ifd0::Segment& segment) {
    return is_app1_with(header, segment, standard_signature, 29);
}

bool is_photoshop(Bytes header, const ifd0::Segment& segment) {
    if (segment.marker != 0xED) return false;
    const Bytes payload = payload_of(header, segment);
    return payload.size() >= 14 && begins_with(payload, 0, photoshop_signature);
}

Packets packets_in(Bytes header, std::span<const ifd0::Segment> segments) {
    Packets out;
    for (const ifd0::Segment& segment : segments) {
        if (segment.marker != 0xE1) continue;
        if (is_standard_xmp(header, segment)) {
            // 33 is the four bytes of marker and length plus the 29-byte signature.
            out.standard.push_back(Range{segment.start + 33, segment.end});
        } else if (is_extended_xmp(header, segment)) {
            ExtendedChunk chunk;
            // `is_extended_xmp` has already ensured 75 payload bytes, so the GUID at 35 and the
            // offset at 71 can be read directly. The chunk's data follows at 4 + 75 = 79 and may
            // be empty.
            const std::size_t guid = segment.start + 4 + 35;
            std::copy_n(header.begin() + static_cast<std::ptrdiff_t>(guid), 32, chunk.guid.begin());
            chunk.offset = be32(header, segment.start + 4 + 71);
            chunk.data = Range{segment.start + 79, segment.end};
            out.extended.push_back(chunk);
        }
    }
    return out;
}

std::vector<Resource> resources(Bytes payload) {
    std::vector<Resource> out;
    // The 14-byte signature plus the smallest resource: four bytes of "8BIM", two of id, two for
    // an empty name and four of size.
    if (payload.size() < 26) return out;
    std::size_t at = 14;
    while (begins_with(payload, at, "8BIM")) {
        if (payload.size() - at < 7) break;
        const std::uint16_t id = be16(payload, at + 4);
        const std::size_t name_length = payload[at + 6];
        // The name's length byte and characters together are padded to an even count. A length of
        // 3 fills four bytes and puts the size field at `at` + 10; a length of 4 needs a pad byte
        // and puts it at `at` + 12.
        const std::size_t size_field = at + 8 + (name_length & 0xFE);
        if (size_field > payload.size() || payload.size() - size_field < 4) break;
        const std::size_t size = be32(payload, size_field);
        const std::size_t data = size_field + 4;
        if (payload.size() - data < size) break;
        // The pad byte of odd-sized data may be missing at the very end of the payload, so the end
        // is capped there.
        const std::size_t end = std::min(payload.size(), data + size + (size % 2));
        out.push_back(Resource{at, end, size_field, Range{data, data + size}, id});
        at = end;
        if (payload.size() - at < 12) break;
    }
    return out;
}

std::expected<std::vector<Dataset>, EmbedRefusal> datasets(Bytes iim) {
    std::vector<Dataset> out;
    std::size_t at = 0;
    while (at < iim.size()) {
        // The five header bytes are the tag, record, number and a two-byte size. Checking that
        // they are present also keeps the subtraction below from wrapping.
        if (iim.size() - at < 5 || iim[at] != 0x1C || (iim[at + 3] & 0x80) != 0)
            return std::unexpected(EmbedRefusal::MalformedExif);
        const std::size_t size = be16(iim, at + 3);
        if (iim.size() - at - 5 < size) return std::unexpected(EmbedRefusal::MalformedExif);
        // For 1C 02 74 00 05 and five bytes of text at 0, `whole` is 0 to 10 and `data` is 5 to
        // 10. Empty input gives an empty list, not an error.
        out.push_back(Dataset{Range{at, at + 5 + size}, Range{at + 5, at + 5 + size}, iim[at + 1], iim[at + 2]});
        at += 5 + size;
    }
    return out;
}

// Searches for the URI first and then reads the declaration backwards from it. A hit that is not a
// complete xmlns attribute value is passed over and the search goes on one byte later. There must
// be no white space around the '='.
std::optional<std::string> prefix_of(Bytes packet, std::string_view uri) {
    for (std::size_t at = find(packet, uri); at != std::string_view::npos; at = find(packet, uri, at + 1)) {
        if (at < 2) continue;
        const std::uint8_t quote = packet[at - 1];
        if ((quote != '"' && quote != '\'') || packet[at - 2] != '=') continue;
        const std::size_t after = at + uri.size();
        // The same quote must follow directly, so a longer URI that merely begins with `uri` does
        // not match.
        if (after >= packet.size() || packet[after] != quote) continue;
        const std::size_t equals = at - 2;
        std::size_t colon = equals;
        while (colon > 0 && packet[colon - 1] != ':') --colon;
        if (colon == 0) continue;
        // In `xmlns:dc="` starting at 0, `equals` is 8 and the loop stops at 6. The ':' is then at
        // 5, "xmlns:" is found at 0, and the two characters from 6 are the prefix.
        colon -= 1;  // the ':' itself
        if (colon < 5 || !begins_with(packet, colon - 5, "xmlns:")) continue;
        return std::string(reinterpret_cast<const char*>(packet.data() + colon + 1), equals - colon - 1);
    }
    return std::nullopt;
}

// Works on the text without a full XML parse. The prefixes come from the packet's own
// declarations, because a packet may bind these namespaces to other names than dc and rdf.
std::optional<Range> rights_text(Bytes packet) {
    const auto dc = prefix_of(packet, dc_namespace);
    const auto rdf = prefix_of(packet, rdf_namespace);
    if (!dc || !rdf) return std::nullopt;

    const std::string open = "<" + *dc + ":rights";
    std::size_t element = std::string_view::npos;
    for (std::size_t at = find(packet, open); at != std::string_view::npos; at = find(packet, open, at + 1)) {
        const std::size_t next = at + open.size();
        if (next < packet.size()) {
            const std::uint8_t c = packet[next];
            // The tag name must end here, which rules out longer names that begin the same way. A
            // self-closing element is passed over too.
            if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '>') {
                element = next;
                break;
            }
        }
    }
    if (element == std::string_view::npos) return std::nullopt;
    const std::size_t close = find(packet, "</" + *dc + ":rights>", element);
    if (close == std::string_view::npos) return std::nullopt;

    const std::string li = "<" + *rdf + ":li";
    const std::string li_close = "</" + *rdf + ":li>";
    std::size_t from = element;
    while (true) {
        // Bounded by the closing rights tag, so a list item belonging to a later property is never
        // taken.
        const std::size_t at = find(packet, li, from, close);
        if (at == std::string_view::npos) return std::nullopt;
        const std::size_t tag_end = find(packet, ">", at + li.size());
        if (tag_end == std::string_view::npos) return std::nullopt;
        const Bytes tag = packet.subspan(at, tag_end - at);
        // Matches the attribute only in this exact spelling, with either kind of quote.
        if (find(tag, "xml:lang=\"x-default\"") != std::string_view::npos ||
            find(tag, "xml:lang='x-default'") != std::string_view::npos) {
            const std::size_t text_end = find(packet, li_close, tag_end + 1, close);
            if (text_end == std::string_view::npos) return std::nullopt;
            // The text is still escaped, and the range is empty when the item is.
            return Range{tag_end + 1, text_end};
        }
        // An item in another language: go on behind its opening tag.
        from = tag_end + 1;
    }
}

std::string unescape(Bytes text) {
    std::string out;
    out.reserve(text.size());
    const auto* chars = reinterpret_cast<const char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            // The ';' must come within 11 bytes of the '&', which allows names of up to ten
            // characters. This also bounds the scan for a bare '&' in long text.
            const std::size_t limit = std::min(text.size(), i + 12);
            std::size_t semi = i + 1;
            while (semi < limit && text[semi] != ';') ++semi;
            if (semi < limit) {
                if (auto resolved = resolve_for_unescape(std::string_view(chars + i + 1, semi - i - 1))) {
                    out += *resolved;
                    // Continues behind the reference, so decoded output is not decoded again:
                    // "&amp;lt;" becomes "&lt;", not "<".
                    i = semi + 1;
                    continue;
                }
            }
        }
        // An unresolved '&' is copied alone, and the characters after it are then handled as
        // ordinary text.
        out.push_back(chars[i]);
        ++i;
    }
    return text::utf8::lossy(Bytes(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

std::optional<std::string> packet_rights(Bytes packet) {
    const auto range = rights_text(packet);
    if (!range) return std::nullopt;
    return unescape(packet.subspan(range->start, range->size()));
}

std::optional<std::vector<std::uint8_t>> packet_with_rights(Bytes packet, std::string_view new_text) {
    const auto range = rights_text(packet);
    if (!range) return std::nullopt;
    std::vector<std::uint8_t> out(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(range->start));
    // Quotes need no escaping, since the text goes between tags and not into an attribute.
    for (char c : new_text) {
        if (c == '&') {
            out.insert(out.end(), {'&', 'a', 'm', 'p', ';'});
        } else if (c == '<') {
            out.insert(out.end(), {'&', 'l', 't', ';'});
        } else if (c == '>') {
            out.insert(out.end(), {'&', 'g', 't', ';'});
        } else {
            out.push_back(static_cast<std::uint8_t>(c));
        }
    }
    out.insert(out.end(), packet.begin() + static_cast<std::ptrdiff_t>(range->end), packet.end());

    if (out.size() < 13) return out;
    const std::size_t marker = find(Bytes(out), "<?xpacket end");
    // Without a trailer there is no known padding to adjust, so the packet takes whatever length
    // the new text gives it.
    if (marker == std::string_view::npos) return out;
    // Walks back over the white space directly before the trailer; only this run is grown or
    // shrunk.
    std::size_t padding = marker;
    while (padding > 0) {
        const std::uint8_t c = out[padding - 1];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
        --padding;
    }
    const std::size_t padding_length = marker - padding;
    // Text that got shorter by 12 bytes adds 12 spaces. Text that grew by 12 removes 12 padding
    // bytes if that many exist; otherwise nothing is removed and the packet gets longer.
    if (out.size() <= packet.size()) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(padding), packet.size() - out.size(), ' ');
    } else if (padding_length >= out.size() - packet.size()) {
        const std::size_t d = out.size() - packet.size();
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(padding),
                  out.begin() + static_cast<std::ptrdiff_t>(padding + d));
    }
    return out;
}

std::expected<Mirrors, EmbedRefusal> read_mirrors(Bytes header) {
    auto walked = ZEV_TRY(ifd0::header_segments(header));
    Mirrors out;
    // A malformed IPTC block fails the whole reading, even when the XMP could be read.
    auto iptc = ZEV_TRY(iptc_range(header, walked.segments));
    if (iptc) out.iptc = text::utf8::lossy(header.subspan(iptc->start, iptc->size()));
    for (const ifd0::Segment& segment : walked.segments) {
        if (!is_standard_xmp(header, segment)) continue;
        out.xmp = packet_rights(header.subspan(segment.start + 33, segment.end - segment.start - 33));
        // Only the first standard packet counts, whether or not it has a rights text.
        break;
    }
    return out;
}

std::expected<MirrorRanges, EmbedRefusal> mirror_ranges(Bytes header) {
    auto walked = ZEV_TRY(ifd0::header_segments(header));
    MirrorRanges out;
    out.packets = packets_in(header, walked.segments);
    auto iptc = ZEV_TRY(iptc_range(header, walked.segments));
    out.iptc = iptc;
    if (!out.packets.standard.empty()) {
        // Uses the first standard packet, like `read_mirrors`. `rights_text` answers relative to
        // it, so a packet at 533 with text at 410 to 430 gives 943 to 963.
        const Range packet = out.packets.standard.front();
        if (auto rights = rights_text(header.subspan(packet.start, packet.size()))) {
            out.xmp = Range{packet.start + rights->start, packet.start + rights->end};
        }
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, EmbedRefusal> mirrored(Bytes file, std::string_view new_text,
                                                                std::span<const MirrorKind> kinds) {
    auto walked = ZEV_TRY(ifd0::header_segments(file));
    const bool iptc = std::ranges::find(kinds, MirrorKind::Iptc) != kinds.end();
    const bool xmp = std::ranges::find(kinds, MirrorKind::Xmp) != kinds.end();
    const auto& segments = walked.segments;
    auto first_xmp = std::find_if(segments.begin(), segments.end(),
                                  [&](const ifd0::Segment& s) { return is_standard_xmp(file, s); });

    std::vector<std::uint8_t> bytes(file.begin(), file.end());
    // Last to first, so the offsets of the segments still to come stay valid.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        const ifd0::Segment& segment = *it;
        // A view into `bytes`, valid until the assignment at the end of the loop body.
        // `replaced_segment` returns a separate vector, so the view is not read after its storage
        // is replaced.
        const Bytes current(bytes);
        std::optional<std::vector<std::uint8_t>> payload;
        // Applies to each Photoshop segment, whereas XMP is changed only in the first standard
        // packet.
        if (iptc && is_photoshop(current, segment)) {
            auto rewritten = ZEV_TRY(iptc_rewritten(payload_of(current, segment), new_text));
            payload = std::move(rewritten);
        } else if (xmp && first_xmp != segments.end() && segment == *first_xmp) {
            const Bytes packet = current.subspan(segment.start + 33, segment.end - segment.start - 33);
            if (auto rewritten = packet_with_rights(packet, new_text)) {
                // The packet excludes the signature, which must be put back in front or the
                // segment would no longer be recognised as XMP.
                std::vector<std::uint8_t> p(standard_signature.begin(), standard_signature.end());
                p.insert(p.end(), rewritten->begin(), rewritten->end());
                payload = std::move(p);
            }
        }
        if (!payload) continue;
        // The 16-bit length field holds at most 65535 and counts its own two bytes. On refusal the
        // caller gets no partial result, even if later segments were already rewritten.
        if (payload->size() > 65533) return std::unexpected(EmbedRefusal::SegmentTooLarge);
        bytes = replaced_segment(current, segment, *payload);
    }
    return bytes;
}

}  // namespace zev::photo::mirrors
