#include "desktop/src/embed/writer.hpp"

#include <algorithm>
#include <cstring>

#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/mirrors.hpp"
#include "core/support/try.hpp"

namespace zev::embed {

namespace {

using photo::ifd0::Entry;
using photo::ifd0::Order;
using photo::ifd0::Range;
using zev::Bytes;

constexpr std::size_t max_tiff = 0xFFF7;  // the APP1 length (TIFF + 8) must fit 16 bits
// Bounds the recursion of InUse::visit. IFD pointers that form a loop run into this limit, the
// walk gives up, and write_tag appends a new IFD0 instead of patching.
constexpr std::size_t max_ifds_walked = 8;

// Ranges are half-open, so neighbours such as 0 to 8 and 8 to 26 do not overlap.
bool overlaps(const Range& a, const Range& b) { return a.start < b.end && b.start < a.end; }

// The range must lie within `bytes`; it is not checked here.
void zero(std::span<std::uint8_t> bytes, const Range& range) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(range.start),
              bytes.begin() + static_cast<std::ptrdiff_t>(range.end), std::uint8_t{0});
}

// Writes to two bytes the caller provides. The tag 0x8298 becomes 98 82 in little-endian order and
// 82 98 in big-endian.
void put16(std::uint8_t* at, Order order, std::uint16_t v) {
    if (order == Order::little) {
        at[0] = static_cast<std::uint8_t>(v);
        at[1] = static_cast<std::uint8_t>(v >> 8);
    } else {
        at[0] = static_cast<std::uint8_t>(v >> 8);
        at[1] = static_cast<std::uint8_t>(v);
    }
}

void put32(std::uint8_t* at, Order order, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        // Little-endian shifts run 0, 8, 16, 24 and big-endian 24, 16, 8, 0, so byte 0 gets the
        // highest part in the latter.
        const int shift = order == Order::little ? 8 * i : 8 * (3 - i);
        at[i] = static_cast<std::uint8_t>(v >> shift);
    }
}

void push16(std::vector<std::uint8_t>& out, Order order, std::uint16_t v) {
    std::uint8_t b[2];
    put16(b, order, v);
    out.insert(out.end(), b, b + 2);
}

void push32(std::vector<std::uint8_t>& out, Order order, std::uint32_t v) {
    std::uint8_t b[4];
    put32(b, order, v);
    out.insert(out.end(), b, b + 4);
}

// Gives a number in the form of an entry's 4-byte value field, used when that field holds an
// offset.
std::array<std::uint8_t, 4> field32(Order order, std::uint32_t v) {
    std::array<std::uint8_t, 4> out{};
    put32(out.data(), order, v);
    return out;
}

// The value's bytes padded with zeros to a 4-byte value field (L <= 3).
std::array<std::uint8_t, 4> inline_field(std::string_view value) {
    // Starting from zeros supplies the closing NUL: "abc" gives 61 62 63 00. The copy is not
    // bounded, so callers check the length first.
    std::array<std::uint8_t, 4> out{};
    std::memcpy(out.data(), value.data(), value.size());
    return out;
}

std::optional<photo::EmbedRefusal> value_refusal(std::string_view value) {
    // The NUL check runs first and over the whole value, so a value with both faults is reported
    // as ValueHoldsNul. A NUL would end the ASCII field early for a reader.
    if (value.find('\0') != std::string_view::npos) return photo::EmbedRefusal::ValueHoldsNul;
    // The cast matters where char is signed: 0xC3 would be negative and pass the comparison.
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; }))
        return photo::EmbedRefusal::ValueNotAscii;
    return std::nullopt;
}

// The out-of-line range of an entry's value in the TIFF; none when it is
// inline; `bad` when its type is unknown or it passes the TIFF's end.
struct ValuePlace {
    std::optional<Range> range;
    bool bad = false;
};
// Has three outcomes: no range for a value inside the entry, `bad` for one that cannot be placed,
// otherwise a range proven to lie within the TIFF.
ValuePlace value_place(const photo::ifd0::Tiff& tiff, const Entry& entry) {
    auto place = photo::tiff::place_of(entry, tiff.order());
    if (!place) return {std::nullopt, true};
    if (place->in_entry) return {};
    // The sum is taken in 64 bits so that a large offset plus a large size cannot wrap round and
    // appear to fit.
    const std::uint64_t start = place->offset;
    if (start + place->size > tiff.bytes().size()) return {std::nullopt, true};
    return {Range{static_cast<std::size_t>(start), static_cast<std::size_t>(start + place->size)}, false};
}

// The TIFF ranges other structures occupy, for the patch in place: the
// header, every IFD reached (Exif, GPS, Interoperability pointers, and IFD0's
// next IFD), every out-of-line value but the old Copyright slot's, and IFD1's
// thumbnail. None when the walk meets anything it cannot account for.
class InUse {
public:
    InUse(const photo::ifd0::Tiff& tiff, std::size_t copyright_entry)
        : tiff_(tiff), copyright_entry_(copyright_entry) {}

    // Meant for one call per object: it moves the ranges out, and the count of visited IFDs is not
    // reset.
    std::optional<std::vector<Range>> collect() {
        ranges_.push_back(Range{0, 8});
        if (!visit(tiff_.ifd0_offset(), true, false)) return std::nullopt;
        return std::move(ranges_);
    }

private:
    bool visit(std::size_t offset, bool is_ifd0, bool is_ifd1) {
        if (++visited_ > max_ifds_walked) return false;
        auto ifd = tiff_.ifd(offset);
        if (!ifd) return false;
        // An IFD takes 2 bytes for its entry count, 12 per entry and 4 for the next-IFD offset.
        // One entry at offset 8 occupies 8 to 26.
        ranges_.push_back(Range{offset, offset + 2 + 12 * ifd->entries.size() + 4});
        std::optional<std::uint64_t> thumb_offset;
        std::optional<std::uint64_t> thumb_length;
        for (const Entry& entry : ifd->entries) {
            const bool old_slot = is_ifd0 && entry.offset == copyright_entry_;
            const ValuePlace place = value_place(tiff_, entry);
            if (place.bad) return false;
            if (place.range && !old_slot) ranges_.push_back(*place.range);
            // In IFD1 these two tags give the thumbnail's offset and length. Each keeps its first
            // occurrence.
            if (is_ifd1 && (entry.tag == 0x0201 || entry.tag == 0x0202)) {
                auto& slot = entry.tag == 0x0201 ? thumb_offset : thumb_length;
                if (!slot)
                    slot = entry.type == 3 ? std::uint64_t{read16(entry)} : std::uint64_t{tiff_.u32(entry.value)};
            }
            // The value field of these entries is the offset of another IFD, whose own values have
            // to be accounted for too.
            if ((entry.tag == 0x8769 || entry.tag == 0x8825 || entry.tag == 0xA005) && entry.count == 1) {
                if (!visit(tiff_.u32(entry.value), false, false)) return false;
            }
        }
        // The thumbnail is known by two separate entries, so its range can be formed only when
        // both were seen. The order in which they come does not matter.
        if (thumb_offset && thumb_length) {
            const std::uint64_t end = *thumb_offset + *thumb_length;
            ranges_.push_back(Range{static_cast<std::size_t>(*thumb_offset), static_cast<std::size_t>(end)});
        }
        // Just IFD0's link is followed, and 0 means there is no next IFD.
        if (is_ifd0) {
            const std::uint32_t next = tiff_.u32(ifd->next);
            if (next != 0 && !visit(next, false, true)) return false;
        }
        return true;
    }

    // A 16-bit value fills the first two bytes of the field in either order. Reading it as 32 bits
    // would be wrong in a big-endian TIFF, where 00 05 00 00 would give 0x50000 instead of 5.
    std::uint16_t read16(const Entry& entry) const {
        if (tiff_.order() == Order::little) return static_cast<std::uint16_t>(entry.value[0] | (entry.value[1] << 8));
        return static_cast<std::uint16_t>((entry.value[0] << 8) | entry.value[1]);
    }

    const photo::ifd0::Tiff& tiff_;
    std::size_t copyright_entry_;
    std::size_t visited_ = 0;
    std::vector<Range> ranges_;
};

// B1: the value written over the old Copyright slot, the TIFF keeping its
// length; none when the slot is not safe to reuse.
std::optional<std::vector<std::uint8_t>> patched_in_place(const photo::ifd0::Tiff& tiff, const photo::ifd0::Ifd& ifd0,
                                                          const Entry& slot, std::string_view value,
                                                          std::string_view prefix) {
    // Codes are searched in these old bytes, while the edits go to a copy. Once the new value is
    // written, the old text under it can no longer be found.
    const Bytes unpatched = tiff.bytes();
    const std::size_t length = value.size();
    // Below a count of 5 the text lies in the entry itself, and there is no slot outside it to
    // reuse.
    if (slot.type != 2 || slot.count < 5) return std::nullopt;
    const std::uint64_t q = tiff.u32(slot.value);
    const std::uint64_t p = slot.count;
    // The value needs room for its NUL, so its length must be less than the slot's count: 9
    // characters fit a count of 20, 14 do not fit a count of 8.
    if (q + p > unpatched.size() || length >= p) return std::nullopt;
    const Range old_slot{static_cast<std::size_t>(q), static_cast<std::size_t>(q + p)};

    InUse walk(tiff, slot.offset);
    const auto in_use = walk.collect();
    // Giving up here is no refusal: write_tag takes the empty result as the sign to append a new
    // IFD0.
    if (!in_use) return std::nullopt;
    if (std::any_of(in_use->begin(), in_use->end(), [&](const Range& r) { return overlaps(r, old_slot); }))
        return std::nullopt;

    std::vector<std::uint8_t> working(unpatched.begin(), unpatched.end());
    // Marks the part of the slot that the new value fills and that the cut must spare. It stays
    // empty when the value goes into the entry.
    Range written{old_slot.start, old_slot.start};
    if (length <= 3) {
        const auto field = inline_field(value);
        // Within the 12-byte entry the tag is at 0, the type at 2, the count at 4 and the value at
        // 8. With the text held here, nothing in the entry points to the old slot any more.
        std::copy(field.begin(), field.end(), working.begin() + static_cast<std::ptrdiff_t>(slot.offset + 8));
    } else {
        std::memcpy(working.data() + old_slot.start, value.data(), length);
        working[old_slot.start + length] = 0;
        written.end = old_slot.start + length + 1;
    }
    // The count includes the NUL, so an empty value has count 1.
    put32(working.data() + slot.offset + 4, tiff.order(), static_cast<std::uint32_t>(length + 1));

    ifd0::cut_old_codes(working, unpatched, old_slot, written, prefix, tiff.maker_note_range(ifd0.entries));

    if (!prefix.empty()) {
        // The rest of the slot must not spell the prefix at a place where the old bytes did not.
        // If it does, the patched copy is dropped and the append is used; places already found in
        // the old bytes are left to the later check of the whole header.
        const Range tail{std::max(old_slot.start, written.end), old_slot.end};
        const auto before = photo::carried::prefix_places_within(unpatched, tail, prefix);
        for (std::size_t place : photo::carried::prefix_places_within(working, tail, prefix)) {
            if (!before.contains(place)) return std::nullopt;
        }
    }
    return working;
}

// B2: a new IFD0 appended at the TIFF's even end, the old one left in place
// unreferenced with its Copyright's code text cut.
std::expected<std::vector<std::uint8_t>, photo::EmbedRefusal> appended_ifd0(const photo::ifd0::Tiff& tiff,
                                                                            const photo::ifd0::Ifd& ifd0,
                                                                            const Entry* slot, std::string_view value,
                                                                            std::string_view prefix) {
    const Bytes unpatched = tiff.bytes();
    const Order order = tiff.order();
    const std::size_t length = value.size();
    std::vector<std::uint8_t> working(unpatched.begin(), unpatched.end());
    // The old text stays in the file although nothing will refer to it, so its codes have to be
    // zeroed or a byte search would still find them. A value inside its entry has no range and is
    // skipped here.
    if (slot) {
        const ValuePlace place = value_place(tiff, *slot);
        if (place.range) {
            ifd0::cut_old_codes(working, unpatched, *place.range, Range{}, prefix, tiff.maker_note_range(ifd0.entries));
        }
    }
    // TIFF wants an IFD to begin on an even offset.
    if (working.size() % 2 != 0) working.push_back(0);
    const std::uint64_t e = working.size();

    std::vector<const Entry*> kept;
    for (const Entry& entry : ifd0.entries) {
        if (entry.tag != photo::ifd0::copyright_tag) kept.push_back(&entry);
    }
    const std::uint64_t k = kept.size();
    // The value follows the IFD: 2 bytes of count, 12 for each of the k + 1 entries and 4 for the
    // next-IFD offset, hence 12k + 18. With e = 58 and one kept entry it lies at 88.
    const std::uint64_t value_at = e + 12 * k + 18;
    // Offsets and counts are 32-bit fields, the NUL adds one to the length, and the number of
    // entries, k + 1, must fit 16 bits.
    if (value_at > 0xFFFFFFFFu || length > 0xFFFFFFFEu || k > 0xFFFE)
        return std::unexpected(photo::EmbedRefusal::SegmentTooLarge);

    working.reserve(working.size() + 2 + 12 * (k + 1) + 4 + length + 1);
    push16(working, order, static_cast<std::uint16_t>(k + 1));
    const auto field = length <= 3 ? inline_field(value) : field32(order, static_cast<std::uint32_t>(value_at));
    bool inserted = false;
    for (const Entry* entry : kept) {
        if (!inserted && entry->tag > photo::ifd0::copyright_tag) {
            ifd0::push_ascii_entry(working, order, static_cast<std::uint32_t>(length + 1), field);
            inserted = true;
        }
        // Entries are copied byte for byte. Their offsets count from the start of the TIFF and
        // their values have not moved, so they need no change.
        working.insert(working.end(), unpatched.begin() + static_cast<std::ptrdiff_t>(entry->offset),
                       unpatched.begin() + static_cast<std::ptrdiff_t>(entry->offset + 12));
    }
    if (!inserted) ifd0::push_ascii_entry(working, order, static_cast<std::uint32_t>(length + 1), field);
    // Keeps the old link, so that IFD1 and its thumbnail stay reachable from the new IFD0.
    working.insert(working.end(), ifd0.next.begin(), ifd0.next.end());
    if (length > 3) {
        working.insert(working.end(), value.begin(), value.end());
        working.push_back(0);
    }
    // Only now does the header point to the new IFD0, which leaves the old one unreferenced.
    put32(working.data() + 4, order, static_cast<std::uint32_t>(e));
    return working;
}

// A: a one-entry little-endian TIFF holding the Copyright.
std::vector<std::uint8_t> fresh_tiff(std::string_view value) {
    const std::size_t length = value.size();
    std::vector<std::uint8_t> tiff{'I', 'I', 0x2A, 0x00};
    push32(tiff, Order::little, 8);
    push16(tiff, Order::little, 1);
    // Clamped so that the cast cannot wrap for a huge value; write_tag refuses such a TIFF by its
    // size afterwards.
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t{length} + 1, 0xFFFFFFFFu);
    // 26 is the end of the IFD: 8 bytes of header, 2 of count, 12 of entry and 4 of next-IFD
    // offset. A value of 7 characters then gives 34 bytes in all.
    ifd0::push_ascii_entry(tiff, Order::little, static_cast<std::uint32_t>(count),
                           length <= 3 ? inline_field(value) : field32(Order::little, 26));
    push32(tiff, Order::little, 0);
    if (length > 3) {
        tiff.insert(tiff.end(), value.begin(), value.end());
        tiff.push_back(0);
    }
    return tiff;
}

}  // namespace

namespace ifd0 {

using namespace photo::ifd0;

// Appends the 12 bytes of one entry of type 2, ASCII. `value` must already be in its final form:
// inline text, or an offset in the given byte order.
void push_ascii_entry(std::vector<std::uint8_t>& buffer, Order order, std::uint32_t count,
                      const std::array<std::uint8_t, 4>& value) {
    push16(buffer, order, copyright_tag);
    push16(buffer, order, 2);
    push32(buffer, order, count);
    buffer.insert(buffer.end(), value.begin(), value.end());
}

void push_exif_segment(std::vector<std::uint8_t>& buffer, Bytes tiff) {
    // The segment length counts its own 2 bytes and the 6 of the identifier. It is big-endian
    // whatever the TIFF's order, and 26 bytes of TIFF give 34, written 00 22. Callers keep the
    // TIFF within max_tiff, since the higher bits would be lost here.
    const std::size_t length = tiff.size() + 8;
    buffer.insert(buffer.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                                 'E', 'x', 'i', 'f', 0, 0});
    buffer.insert(buffer.end(), tiff.begin(), tiff.end());
}

// Finds codes in `unpatched` and zeroes the same offsets in `working`, so both must share one
// layout up to the end of `search`. A code that touches the maker note is left whole, while bytes
// in `kept` are spared one by one. An empty prefix cuts nothing.
void cut_old_codes(std::span<std::uint8_t> working, Bytes unpatched, Range search, Range kept, std::string_view prefix,
                   std::optional<Range> maker_note) {
    if (prefix.empty()) return;
    for (const Range& span : photo::carried::code_ranges_within(unpatched, search, prefix)) {
        if (maker_note && overlaps(span, *maker_note)) continue;
        for (std::size_t at = span.start; at < span.end && at < working.size(); ++at) {
            if (!kept.contains(at)) working[at] = 0;
        }
    }
}

std::expected<PhotoBytes, photo::EmbedRefusal> write_tag(Bytes jpeg, std::string_view value, std::string_view prefix) {
    auto walked = ZEV_TRY(header_segments(jpeg));
    auto block = ZEV_TRY(exif_block(jpeg));

    PhotoBytes out;
    if (!block) {
        const auto tiff = fresh_tiff(value);
        if (tiff.size() > max_tiff) return std::unexpected(photo::EmbedRefusal::SegmentTooLarge);
        // Position 2 is just past the start-of-image marker. The loop stops at the first segment
        // that is not APP0, so an APP0 further back does not move the insertion point.
        std::size_t at = 2;
        for (const Segment& segment : walked.segments) {
            if (segment.marker != 0xE0) break;
            at = segment.end;
        }
        out.reserve(jpeg.size() + tiff.size() + 10);
        out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
        push_exif_segment(out, tiff);
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
        return out;
    }

    const Tiff& tiff = block->tiff;
    const std::size_t tiff_start = block->tiff_start;
    auto ifd = ZEV_TRY(tiff.ifd(tiff.ifd0_offset()));
    const auto first =
        std::find_if(ifd.entries.begin(), ifd.entries.end(), [](const Entry& e) { return e.tag == copyright_tag; });
    const Entry* slot = first == ifd.entries.end() ? nullptr : &*first;

    std::optional<std::vector<std::uint8_t>> new_tiff;
    // An empty result from the patch leads to the append, also when there was no slot to try. A
    // failure of the append is final and is returned.
    if (slot) new_tiff = patched_in_place(tiff, ifd, *slot, value, prefix);
    if (!new_tiff) {
        auto appended = ZEV_TRY(appended_ifd0(tiff, ifd, slot, value, prefix));
        new_tiff = std::move(appended);
    }
    if (new_tiff->size() > max_tiff) return std::unexpected(photo::EmbedRefusal::SegmentTooLarge);

    // The TIFF is preceded by 10 bytes: 2 of marker, 2 of length and 6 of identifier. The old
    // segment is replaced from there to the TIFF's end, because the new one may be longer and
    // needs its own length field.
    const std::size_t segment_start = tiff_start - 10;
    const std::size_t segment_end = tiff_start + tiff.bytes().size();
    out.reserve(jpeg.size() - (segment_end - segment_start) + new_tiff->size() + 10);
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(segment_start));
    push_exif_segment(out, *new_tiff);
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(segment_end), jpeg.end());
    return out;
}

// Takes the value before the prefix, the reverse of cut::write_codes. Both are string views, so
// swapped arguments compile without complaint.
std::expected<PhotoBytes, photo::EmbedRefusal> write_field_cutting(Bytes jpeg, std::string_view value,
                                                                   std::string_view prefix) {
    // Checks the value before anything is built, so the mirrors get a value that passed the same
    // rules as the tag.
    if (auto refusal = value_refusal(value)) return std::unexpected(*refusal);
    auto written = write_tag(jpeg, value, prefix);
    if (!written) return written;
    static constexpr photo::mirrors::MirrorKind both[] = {photo::mirrors::MirrorKind::Iptc,
                                                          photo::mirrors::MirrorKind::Xmp};
    return photo::mirrors::mirrored(*written, value, both);
}

}  // namespace ifd0

namespace cut {

void cut_tagger_fields(std::span<std::uint8_t> jpeg, std::string_view prefix) {
    if (prefix.empty()) return;
    auto fields = photo::ifd0::tag_fields(jpeg);
    // Without a readable EXIF block there are no fields to cut. Codes that stand elsewhere are
    // left to the check at the end of write_codes_into.
    if (!fields || !*fields) return;
    std::vector<Range> searched;
    for (const photo::RawValue& value : (*fields)->tagger) {
        if (value.range) searched.push_back(*value.range);
    }
    const auto& comment = (*fields)->user_comment;
    // Skips the 8 bytes that name the character set. A comment with no more than those has no text
    // to search.
    if (comment && comment->range && comment->range->size() > 8)
        searched.push_back(Range{comment->range->start + 8, comment->range->end});
    const auto maker_note = (*fields)->maker_note;
    // Spans are gathered first and zeroed afterwards, so that where fields share bytes, cutting
    // one does not hide the code from the search in the next.
    std::vector<Range> spans;
    for (const Range& range : searched) {
        for (const Range& span : photo::carried::code_ranges_within(jpeg, range, prefix)) {
            if (maker_note && overlaps(span, *maker_note)) continue;
            spans.push_back(span);
        }
    }
    for (const Range& span : spans) zero(jpeg, span);
}

std::expected<PhotoBytes, photo::EmbedRefusal> write_codes(zev::Bytes jpeg, std::string_view prefix,
                                                           std::string_view value) {
    PhotoBytes out;
    ZEV_TRY(write_codes_into(jpeg, prefix, value, out));
    return out;
}

// `out` changes only once all checks have passed, so a refusal leaves its contents alone. `jpeg`
// must not be a view of `out`, because `out` is cleared before the image data is copied from
// `jpeg`.
std::expected<void, photo::EmbedRefusal> write_codes_into(zev::Bytes jpeg, std::string_view prefix,
                                                          std::string_view value, PhotoBytes& out) {
    auto walked = ZEV_TRY(photo::ifd0::header_segments(jpeg));
    // Stops at a header part that spells the prefix but could not be read, since its codes could
    // be neither cut nor checked.
    if (photo::carried::unread_with_prefix(jpeg.first(walked.header_length), prefix))
        return std::unexpected(photo::EmbedRefusal::Unchecked);
    // Every step below changes only the header, so it works on a copy of the
    // header closed by a start-of-scan marker, and the image data is joined
    // to the result once, unchanged.
    const std::size_t length = walked.header_length;
    PhotoBytes head(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(length));
    // Without this marker the header walks below would find no scan and report a truncated file.
    head.insert(head.end(), {0xFF, 0xDA});
    cut_tagger_fields(head, prefix);
    auto written = ZEV_TRY(ifd0::write_field_cutting(head, value, prefix));
    auto rewalked = ZEV_TRY(photo::ifd0::header_segments(written));
    const std::size_t new_length = rewalked.header_length;
    // This is the final guard: a code left in a comment segment or the maker note makes the whole
    // write fail instead of going out beside the new value. An empty answer means the written
    // header could not be read to its end.
    const auto other = photo::carried::says_other_than(zev::Bytes(written).first(new_length), prefix, value);
    if (!other) return std::unexpected(photo::EmbedRefusal::TruncatedJpeg);
    if (*other) return std::unexpected(photo::EmbedRefusal::CodeUncut);
    // Cleared, not freed: inserting into the room already held copies the
    // bytes once, with no zero-fill and no fresh pages.
    out.clear();
    out.reserve(new_length + jpeg.size() - length);
    // header_length ends before the scan marker, so the added FF DA is left behind and the
    // original one comes in with the image data.
    out.insert(out.end(), written.begin(), written.begin() + static_cast<std::ptrdiff_t>(new_length));
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(length), jpeg.end());
    return {};
}

}  // namespace cut
}  // namespace zev::embed
