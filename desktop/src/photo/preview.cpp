/*
 * Pulls the preview JPEG, the small thumbnail and the raw tag fields out of JPEG, PNG, TIFF-based
 * and CR3 files. Source gives bounds-checked reads over an open file or borrowed memory; Tiff and
 * the box walkers interpret what it returns. The functions taking a path open a Source and hand it
 * to their counterparts ending in _in, which choose a reader by Container. A Tiff reads through
 * the Source it was made from, so that Source must outlive it, while the results own their bytes.
 * Errors pass up through ZEV_TRY; an empty optional means nothing was found.
 */
#include "desktop/src/photo/preview.hpp"

#include "core/text/quote.hpp"
#include "core/text/utf8.hpp"
#include "desktop/src/photo/boxes.hpp"
#include "desktop/src/photo/jpeg.hpp"
#include "core/support/try.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace zev::photo::preview {

namespace {

std::string system_text(int error) { return std::system_category().message(error); }

using photo::be32;

bool starts_ffd8(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// Bytes that do not start like a JPEG count as absent, not as an error, so callers can go on to
// the next candidate.
std::optional<Bytes> jpeg_or_none(Bytes bytes) {
    if (starts_ffd8(bytes)) return bytes;
    return std::nullopt;
}

// Marks the uuid box inside moov in which walk_cr3 looks for CMT1, CMT2 and THMB.
constexpr std::array<std::uint8_t, 16> meta_uuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                    0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
// Marks the top-level uuid box in which walk_cr3 looks for PRVW.
constexpr std::array<std::uint8_t, 16> preview_uuid = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                                       0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};

}  // namespace

std::string PreviewError::debug() const {
    switch (arm_) {
        case Arm::NoEmbeddedJpeg:
            return "NoEmbeddedJpeg";
        case Arm::Container:
        case Arm::Io:
            break;
    }
    return std::string(arm_ == Arm::Container ? "Container(" : "Io(") +
           text::quote::quoted(text_, text::quote::Style::debug) + ")";
}

// ---- Source ----

Result<Source> Source::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(PreviewError::io(system_text(errno)));
    struct stat status{};
    if (::fstat(fd, &status) != 0) {
        // Kept before close, which may overwrite errno.
        int error = errno;
        ::close(fd);
        return std::unexpected(PreviewError::io(system_text(error)));
    }
    Source source;
    // From here the Source owns the descriptor, and its destructor closes it.
    source.fd_ = fd;
    // The length is taken once, at opening; later reads are checked against this value even if the
    // file changes.
    source.length_ = static_cast<std::uint64_t>(status.st_size);
    return source;
}

// Borrows the bytes without copying, so they must outlive the Source. A negative fd_ is what marks
// this form in the read methods.
Source Source::over(std::span<const std::uint8_t> bytes) {
    Source source;
    source.memory_ = bytes;
    source.length_ = bytes.size();
    return source;
}

// Leaves -1 behind, so the moved-from Source closes nothing and the descriptor has one owner.
Source::Source(Source&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), memory_(other.memory_), length_(other.length_) {}

Source& Source::operator=(Source&& other) noexcept {
    // Without this test a self-move would close the descriptor the object still needs.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        memory_ = other.memory_;
        length_ = other.length_;
    }
    return *this;
}

Source::~Source() {
    if (fd_ >= 0) ::close(fd_);
}

Result<Bytes> Source::bytes(std::uint64_t offset, std::uint64_t length) const {
    // Written as a subtraction because offset + length could wrap. In a 100-byte file, 20 bytes at
    // 90 fail since 20 > 10, while 0 bytes at 100 pass.
    if (offset > length_ || length > length_ - offset)
        return std::unexpected(
            PreviewError::container(fmt::format("{} bytes at {} run past the file", length, offset)));
    // Refused before the buffer is allocated, so a length field in a damaged file cannot ask for
    // arbitrary memory.
    if (length > max_read)
        return std::unexpected(PreviewError::container(fmt::format("{} bytes at {} is too large", length, offset)));
    Bytes out(static_cast<std::size_t>(length));
    ZEV_TRY(read_into(offset, out));
    return out;
}

Result<void> Source::read_into(std::uint64_t offset, std::span<std::uint8_t> out) const {
    const std::uint64_t length = out.size();
    if (offset > length_ || length > length_ - offset)
        return std::unexpected(
            PreviewError::container(fmt::format("{} bytes at {} run past the file", length, offset)));
    if (length > max_read)
        return std::unexpected(PreviewError::container(fmt::format("{} bytes at {} is too large", length, offset)));
    // An empty span may have a null pointer, which memcpy must not be given.
    if (length == 0) return {};
    if (fd_ < 0) {
        std::memcpy(out.data(), memory_.data() + offset, out.size());
        return {};
    }
    // Read, never mapped: a file cut short meanwhile is an error here, where
    // a mapping would take the process down with it.
    std::size_t filled = 0;
    while (filled < out.size()) {
        // pread may return fewer bytes than asked, hence the loop. It takes its own offset and
        // leaves the descriptor's position alone, so separate reads do not depend on each other's
        // order.
        ssize_t got = ::pread(fd_, out.data() + filled, out.size() - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(PreviewError::io(system_text(errno)));
        }
        // End of file inside a range that passed the check above: the file is shorter than it was
        // at opening.
        if (got == 0) return std::unexpected(PreviewError::io("failed to fill whole buffer"));
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

// max_read does not apply here: the buffer is as long as the file was at opening.
Result<Bytes> Source::whole() const {
    if (fd_ < 0) return Bytes(memory_.begin(), memory_.end());
    Bytes out(static_cast<std::size_t>(length_));
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = ::pread(fd_, out.data() + filled, out.size() - filled, static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(PreviewError::io(system_text(errno)));
        }
        if (got == 0) return std::unexpected(PreviewError::io("failed to fill whole buffer"));
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

// ---- Tiff ----

std::uint16_t Tiff::u16(const std::uint8_t* p) const { return photo::u16(order_, p); }

std::uint32_t Tiff::u32(const std::uint8_t* p) const { return photo::u32(order_, p); }

Result<Tiff> Tiff::over(const Source& source) {
    auto header = ZEV_TRY(source.bytes(0, photo::tiff::header_size));
    auto order = photo::tiff::byte_order(header);
    if (!order) return std::unexpected(PreviewError::container("not a TIFF"));
    Tiff tiff(source, 0, *order);
    // Bytes 4 to 7 of the header hold the offset of the first IFD, in the byte order just found.
    tiff.first_ = tiff.u32(header.data() + 4);
    return tiff;
}

// Reads an IFD in two steps, since its size is known only from its 2-byte count. The 4 bytes after
// the entries are the offset of the next IFD, 0 for none. For an IFD at offset 8 the count is read
// at 8 and the entries from 10.
Result<Ifd> Tiff::ifd(std::uint32_t offset) const {
    auto count_bytes = ZEV_TRY(source_->bytes(offset, 2));
    std::uint64_t count = u16(count_bytes.data());
    // The offset is widened first: adding 2 in 32 bits could wrap for one near the top of the
    // range.
    auto body = ZEV_TRY(source_->bytes(std::uint64_t{offset} + 2, count * photo::tiff::entry_size + 4));
    auto table = photo::tiff::table(body, static_cast<std::size_t>(count), order_, std::size_t{offset} + 2);
    return Ifd{std::move(table.entries), u32(table.next.data())};
}

// Returns the value's bytes as they stand in the file, with type and byte order beside them for
// the caller to interpret. An undefined type has no known element size, so it is an error.
Result<RawValue> Tiff::raw_value(const IfdEntry& entry) const {
    auto place = photo::tiff::place_of(entry, order_);
    if (!place)
        return std::unexpected(
            PreviewError::container(fmt::format("an entry of type {}, which TIFF does not define", entry.type)));
    RawValue value;
    value.type = entry.type;
    value.order = order_;
    // Small values sit in the entry's own value field; larger ones leave an offset there instead.
    if (place->in_entry) {
        value.bytes.assign(entry.value.begin(), entry.value.begin() + static_cast<std::ptrdiff_t>(place->size));
        return value;
    }
    // This tighter cap on tag values comes before the read, so no oversized field is loaded.
    if (place->size > max_tiff_value)
        return std::unexpected(PreviewError::container(fmt::format("a {}-byte text field", place->size)));
    auto bytes = ZEV_TRY(source_->bytes(place->offset, place->size));
    value.bytes = std::move(bytes);
    return value;
}

// Widens a SHORT (type 3) or LONG (type 4) array to 32-bit values. A missing tag and a tag of
// another type both give none; only a value that cannot be read is an error.
Result<std::optional<std::vector<std::uint32_t>>> Tiff::uints(std::span<const IfdEntry> entries,
                                                              std::uint16_t tag) const {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const IfdEntry& e) { return e.tag == tag; });
    if (found == entries.end()) return std::nullopt;
    std::uint64_t width;
    if (found->type == 3)
        width = 2;
    else if (found->type == 4)
        width = 4;
    else
        return std::nullopt;
    // In 64 bits, as a 32-bit count times 4 can pass 32 bits.
    std::uint64_t size = std::uint64_t{found->count} * width;
    Bytes data;
    // Up to 4 bytes are stored in the entry itself: two SHORTs fit, while three take 6 bytes and
    // are read from the offset the field then holds.
    if (size <= 4) {
        data.assign(found->value.begin(), found->value.end());
    } else {
        auto read = ZEV_TRY(source_->bytes(u32(found->value.data()), size));
        data = std::move(read);
    }
    // The inline field is 4 bytes whatever the count. One SHORT gives min(1, 4 / 2) = 1, so the
    // unused half is not returned as a second value.
    std::uint64_t n = std::min<std::uint64_t>(found->count, data.size() / width);
    std::vector<std::uint32_t> values;
    values.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* p = data.data() + i * width;
        values.push_back(width == 2 ? u16(p) : u32(p));
    }
    return values;
}

Result<std::optional<std::uint32_t>> Tiff::uint(std::span<const IfdEntry> entries, std::uint16_t tag) const {
    auto values = ZEV_TRY(uints(entries, tag));
    // A tag with count 0 has no first value and is treated as missing.
    if (!values || values->empty()) return std::nullopt;
    return (*values)[0];
}

// Tags 0x201 and 0x202 give the offset and byte length of an embedded JPEG. If either is missing,
// or the bytes do not start like a JPEG, the answer is none; a range outside the file is an error.
Result<std::optional<Bytes>> Tiff::interchange(std::span<const IfdEntry> entries) const {
    auto offset = ZEV_TRY(uint(entries, 0x201));
    auto length = ZEV_TRY(uint(entries, 0x202));
    if (!offset || !length) return std::nullopt;
    auto bytes = ZEV_TRY(source_->bytes(*offset, *length));
    return jpeg_or_none(std::move(bytes));
}

// Takes the image strip as a JPEG when the IFD has exactly one (offsets in 0x111, byte counts in
// 0x117). An image cut into several strips is not one JPEG stream and gives none.
Result<std::optional<Bytes>> Tiff::strip_jpeg(std::span<const IfdEntry> entries) const {
    auto offsets = ZEV_TRY(uints(entries, 0x111));
    auto counts = ZEV_TRY(uints(entries, 0x117));
    if (!offsets || !counts || offsets->size() != 1 || counts->size() != 1) return std::nullopt;
    std::uint32_t at = (*offsets)[0];
    std::uint32_t length = (*counts)[0];
    if (length < 4) return std::nullopt;
    // Looks at the start before loading the strip, so a large strip of raw data is not read just
    // to be turned down.
    auto head = ZEV_TRY(source_->bytes(at, 4));
    if (!starts_ffd8(head)) return std::nullopt;
    auto strip = ZEV_TRY(source_->bytes(at, length));
    // A strip written with its tables apart (JPEGTables, 0x15B) is an
    // abbreviated stream no decoder takes alone: the tables go in after its SOI.
    const auto tables_entry =
        std::find_if(entries.begin(), entries.end(), [](const IfdEntry& e) { return e.tag == 0x15B; });
    if (tables_entry != entries.end()) {
        auto tables = ZEV_TRY(raw_value(*tables_entry));
        std::span<const std::uint8_t> inner(tables.bytes);
        if (inner.size() >= 4 && starts_ffd8(inner)) {
            // The tables are a small JPEG stream of their own. Its SOI goes, and so does its EOI
            // if present, which would otherwise end the joined stream before the image. A 574-byte
            // stream thus adds 570 bytes.
            inner = inner.subspan(2);
            if (inner.size() >= 2 && inner[inner.size() - 2] == 0xFF && inner[inner.size() - 1] == 0xD9)
                inner = inner.first(inner.size() - 2);
            Bytes whole;
            whole.reserve(strip.size() + inner.size());
            // Order matters: the strip's SOI first, then the tables, then the rest, so that tables
            // are defined before the scan uses them.
            whole.insert(whole.end(), strip.begin(), strip.begin() + 2);
            whole.insert(whole.end(), inner.begin(), inner.end());
            whole.insert(whole.end(), strip.begin() + 2, strip.end());
            strip = std::move(whole);
        }
    }
    // Raw sensor data can also be stored as lossless JPEG, which starts with the same two bytes;
    // the frame marker tells them apart.
    if (!is_lossy_jpeg(strip)) return std::nullopt;
    return strip;
}

// Follows the chain from the first IFD to the second, where EXIF keeps its thumbnail. IFD0 is read
// only for its next offset.
Result<std::optional<Bytes>> Tiff::thumbnail() const {
    auto ifd0 = ZEV_TRY(ifd(first_));
    if (ifd0.next == 0) return std::nullopt;
    auto ifd1 = ZEV_TRY(ifd(ifd0.next));
    return interchange(ifd1.entries);
}

Result<void> Tiff::tag_fields_into(TagFields& fields, bool exif) const {
    auto dir = ZEV_TRY(ifd(first_));
    for (const auto& entry : dir.entries) {
        bool wanted = entry.tag == ifd0::tagger_tag || (!exif && entry.tag == ifd0::copyright_tag) ||
                      (exif && entry.tag == ifd0::user_comment_tag);
        if (!wanted) continue;
        auto value = ZEV_TRY(raw_value(entry));
        if (entry.tag == ifd0::tagger_tag)
            fields.tagger.push_back(std::move(value));
        else if (entry.tag == ifd0::copyright_tag)
            fields.copyright = std::move(value);
        else
            fields.user_comment = std::move(value);
    }
    return {};
}

namespace {

bool is_frame(std::uint8_t marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2; }

// The frame markers, SOI, EOI and the scan answer the search before any
// length is read.
bool answers_search(std::uint8_t marker) { return is_frame(marker) || photo::jpeg::alone_or_sos(marker); }

}  // namespace

// Steps over segments from just past the SOI until a marker settles the question: a C0, C1 or C2
// frame means yes; another SOI, the EOI, a scan or an unreadable marker means no. Other frame
// types, such as lossless C3, are stepped over like any segment, so the search then ends at the
// scan with no.
bool is_lossy_jpeg(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 6) return false;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        auto marker = photo::jpeg::marker_at(jpeg, at, answers_search);
        if (marker && is_frame(marker->code)) return true;
        if (!marker || marker->code == photo::jpeg::soi || marker->code == photo::jpeg::eoi ||
            marker->code == photo::jpeg::sos)
            return false;
        at = marker->end;
    }
    return false;
}

// ---- CR3 boxes ----

bool Bmff::is(std::string_view name) const {
    return name.size() == 4 && std::equal(type.begin(), type.end(), name.begin());
}

Result<std::vector<Bmff>> bmff_children(const Source& source, std::uint64_t start, std::uint64_t end) {
    std::vector<Bmff> boxes;
    std::uint64_t at = start;
    // Fewer than 8 bytes left cannot hold a box header and are ignored. The first test keeps the
    // subtraction from wrapping when start lies past end.
    while (at <= end && end - at >= 8) {
        auto header = ZEV_TRY(source.bytes(at, photo::boxes::short_header));
        auto read = photo::boxes::header(header);
        Bmff box;
        box.type = read.type;
        const std::uint64_t header_length = read.length();
        // A size of 1 says that the real size follows as 8 more bytes.
        if (read.size == 1) {
            auto large = ZEV_TRY(source.bytes(at + photo::boxes::short_header, 8));
            photo::boxes::add_large_size(read, large);
        }
        // Measured against what is left of the parent, so a child that reaches beyond it is
        // refused.
        auto extent = photo::boxes::extent(read, end - at);
        if (!extent)
            return std::unexpected(PreviewError::container(fmt::format(
                "box {} at {} runs past its parent", text::utf8::lossy(std::span<const std::uint8_t>(box.type)), at)));
        box.end = at + *extent;
        box.content = at + header_length;
        if (box.is("uuid")) {
            auto uuid = ZEV_TRY(source.bytes(box.content, 16));
            box.uuid.emplace();
            std::copy(uuid.begin(), uuid.end(), box.uuid->begin());
            // The 16-byte identifier comes before the payload, so content moves on to where child
            // boxes start.
            box.content += 16;
        }
        boxes.push_back(box);
        at = box.end;
    }
    return boxes;
}

// Reads a JPEG that follows a 16-byte head, in which size_offset says where its big-endian length
// stands: 8 for THMB, 12 for PRVW. That offset must leave room for 4 bytes, so 12 is the largest.
// A box under 16 bytes gives none, a length past the box is an error.
Result<std::optional<Bytes>> boxed_jpeg(const Source& source, std::uint64_t start, std::uint64_t end,
                                        std::uint64_t size_offset, std::string_view name) {
    if (start > end || end - start < 16) return std::nullopt;
    auto head = ZEV_TRY(source.bytes(start, 16));
    std::uint64_t length = be32(head.data() + size_offset);
    // For content from 1000 to 5000 the JPEG may take at most 5000 - 1000 - 16 = 3984 bytes.
    if (length > end - start - 16)
        return std::unexpected(PreviewError::container(fmt::format("{} runs past its box", name)));
    auto jpeg = ZEV_TRY(source.bytes(start + 16, length));
    return jpeg_or_none(std::move(jpeg));
}

// Walks the top-level boxes and, inside moov and the preview box, the ones of interest. Callers
// that need no preview pass false and so avoid loading it. If a box occurs twice, the later one
// wins.
Result<Cr3Boxes> walk_cr3(const Source& source, bool with_preview) {
    auto top = ZEV_TRY(bmff_children(source, 0, source.length()));
    // The major brand follows the 4-byte size and 4-byte type of the first box. A failed read is
    // not passed on but counts as the wrong brand.
    auto brand = source.bytes(8, 4);
    bool crx = brand && std::equal(brand->begin(), brand->end(), std::string_view("crx ").begin());
    if (top.empty() || !top.front().is("ftyp") || !crx) return std::unexpected(PreviewError::container("not a CR3"));
    Cr3Boxes found;
    for (const auto& box : top) {
        if (box.is("moov")) {
            auto children = ZEV_TRY(bmff_children(source, box.content, box.end));
            for (const auto& child : children) {
                // Children other than uuid boxes have an empty uuid, which compares unequal to the
                // array.
                if (child.uuid != meta_uuid) continue;
                auto inner = ZEV_TRY(bmff_children(source, child.content, child.end));
                for (const auto& item : inner) {
                    if (item.is("CMT1") || item.is("CMT2")) {
                        // The min turns a content offset past the box's end into a length of 0,
                        // where the plain subtraction would wrap.
                        auto content = ZEV_TRY(source.bytes(item.content, item.end - std::min(item.content, item.end)));
                        (item.is("CMT1") ? found.cmt1 : found.cmt2) = std::move(content);
                    } else if (item.is("THMB")) {
                        auto jpeg = ZEV_TRY(boxed_jpeg(source, item.content, item.end, 8, "THMB"));
                        found.thumbnail = std::move(jpeg);
                    }
                }
            }
        } else if (with_preview && box.uuid == preview_uuid) {
            auto mark = source.bytes(box.content + 4, 4);
            // Decides whether the PRVW box starts right at the content or 8 bytes later: its type,
            // 4 bytes into the box, is looked for at content + 4. If that read fails, the later
            // start is assumed.
            bool direct = mark && std::equal(mark->begin(), mark->end(), std::string_view("PRVW").begin());
            std::uint64_t start = direct ? box.content : box.content + 8;
            auto inner = ZEV_TRY(bmff_children(source, start, box.end));
            for (const auto& item : inner) {
                if (!item.is("PRVW")) continue;
                auto jpeg = ZEV_TRY(boxed_jpeg(source, item.content, item.end, 12, "PRVW"));
                found.preview = std::move(jpeg);
            }
        }
    }
    return found;
}

// ---- per-file operations ----

namespace {

// Tries the places a TIFF may keep a JPEG in a fixed order and returns the first hit: IFD0's
// strip, IFD0's named JPEG, the largest among the sub-IFDs, then IFD1's thumbnail. A read error
// ends the search at once; only absence moves it on.
Result<Bytes> tiff_preview(const Source& source) {
    auto tiff = ZEV_TRY(Tiff::over(source));
    auto ifd0 = ZEV_TRY(tiff.ifd(tiff.first()));

    // A reduced-resolution IFD0 (or one that does not say) may hold its JPEG as
    // its single strip; a full-resolution IFD0's strip is the raw data.
    auto subfile = ZEV_TRY(tiff.uint(ifd0.entries, 254));
    // Bit 0 of tag 254 marks a reduced-resolution image: 1 and 3 qualify, 0 and 2 do not.
    if (!subfile || (*subfile & 1) != 0) {
        auto strip = ZEV_TRY(tiff.strip_jpeg(ifd0.entries));
        if (strip) return std::move(*strip);
    }
    auto named = ZEV_TRY(tiff.interchange(ifd0.entries));
    if (named) return std::move(*named);

    // Tag 330 lists the offsets of the sub-IFDs; without it the loop runs over an empty list.
    auto sub_offsets = ZEV_TRY(tiff.uints(ifd0.entries, 330));
    std::optional<Bytes> largest;
    for (std::uint32_t offset : sub_offsets.value_or(std::vector<std::uint32_t>{})) {
        auto sub = ZEV_TRY(tiff.ifd(offset));
        auto kind = ZEV_TRY(tiff.uint(sub.entries, 254));
        // Stricter than for IFD0: a sub-IFD that does not say it is reduced is skipped, as it may
        // hold the raw image.
        if (!kind || (*kind & 1) == 0) continue;
        // Held as a Result, not unwrapped, so that the strip can take its place when no named JPEG
        // is found.
        auto offered = tiff.interchange(sub.entries);
        if (!offered) return std::unexpected(offered.error());
        if (!*offered) {
            offered = tiff.strip_jpeg(sub.entries);
            if (!offered) return std::unexpected(offered.error());
        }
        // Compared by byte count, not pixel size. The strict test keeps the first of equals: of
        // 40000, 160000 and 160000 bytes, the second is returned.
        if (*offered && (!largest || (*offered)->size() > largest->size())) largest = std::move(**offered);
    }
    if (largest) return std::move(*largest);

    if (ifd0.next != 0) {
        auto ifd1 = ZEV_TRY(tiff.ifd(ifd0.next));
        auto thumb = ZEV_TRY(tiff.interchange(ifd1.entries));
        if (thumb) return std::move(*thumb);
    }
    return std::unexpected(PreviewError::no_embedded_jpeg());
}

// Steps through the APPn and comment segments at the start of a JPEG until one holds EXIF, then
// asks its TIFF for the thumbnail. Any other marker means the metadata is over and gives none, so
// image data is not searched.
Result<std::optional<Bytes>> jpeg_thumbnail(const Source& source) {
    auto soi = ZEV_TRY(source.bytes(0, 2));
    if (!starts_ffd8(soi)) return std::unexpected(PreviewError::container("not a JPEG"));
    std::uint64_t at = 2;
    for (;;) {
        auto head = ZEV_TRY(source.bytes(at, 4));
        if (head[0] != 0xFF) return std::nullopt;
        std::uint8_t marker = head[1];
        std::uint64_t length = (std::uint64_t{head[2]} << 8) | head[3];
        if (length < 2) return std::unexpected(PreviewError::container("a segment shorter than its own length"));
        // 9 is the 2 length bytes, the 6 marker bytes and at least one byte of TIFF. An APP1 with
        // other content, such as XMP, is stepped over.
        if (marker == 0xE1 && length >= 9) {
            auto body = ZEV_TRY(source.bytes(at + 4, length - 2));
            if (body.size() >= 6 && std::memcmp(body.data(), "Exif\0\0", 6) == 0) {
                std::span<const std::uint8_t> block(body.data() + 6, body.size() - 6);
                // inner only views body; both live until the return, and the thumbnail is copied
                // out before that.
                Source inner = Source::over(block);
                auto tiff = ZEV_TRY(Tiff::over(inner));
                // The first EXIF segment decides, even when it has no thumbnail.
                return tiff.thumbnail();
            }
        } else if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) {
            return std::nullopt;
        }
        // The length leaves out the 2 marker bytes: an APP0 of length 16 at offset 2 puts the next
        // segment at 2 + 16 + 2 = 20.
        at += length + 2;
    }
}

Result<std::optional<Bytes>> tiff_thumbnail(const Source& source) {
    auto tiff = ZEV_TRY(Tiff::over(source));
    return tiff.thumbnail();
}

Result<std::optional<TagFields>> tiff_tag_fields(const Source& source) {
    auto tiff = ZEV_TRY(Tiff::over(source));
    auto ifd0 = tiff.ifd(tiff.first());
    if (!ifd0) return std::unexpected(ifd0.error());
    TagFields fields;
    std::optional<std::uint32_t> exif_offset;
    for (const auto& entry : ifd0->entries) {
        if (entry.tag == ifd0::tagger_tag || entry.tag == ifd0::copyright_tag) {
            auto value = ZEV_TRY(tiff.raw_value(entry));
            if (entry.tag == ifd0::tagger_tag)
                fields.tagger.push_back(std::move(value));
            else
                fields.copyright = std::move(value);
        } else if (entry.tag == ifd0::exif_ifd_tag && entry.count == 1) {
            // Only noted here and followed after the loop, so tagger values from IFD0 come before
            // those from the EXIF IFD wherever the pointer stands.
            exif_offset = tiff.offset_in(entry);
        }
    }
    if (exif_offset) {
        auto exif = ZEV_TRY(tiff.ifd(*exif_offset));
        for (const auto& entry : exif.entries) {
            if (entry.tag != ifd0::tagger_tag && entry.tag != ifd0::user_comment_tag) continue;
            auto value = ZEV_TRY(tiff.raw_value(entry));
            if (entry.tag == ifd0::tagger_tag)
                fields.tagger.push_back(std::move(value));
            else
                fields.user_comment = std::move(value);
        }
    }
    return fields;
}

// CR3 keeps the two IFDs as separate TIFF blocks, CMT1 and CMT2, each with its own header. With
// neither block the answer is none; with one, the fields of the other stay unset.
Result<std::optional<TagFields>> cr3_tag_fields(const Source& source) {
    auto boxes = ZEV_TRY(walk_cr3(source, false));
    if (!boxes.cmt1 && !boxes.cmt2) return std::nullopt;
    TagFields fields;
    // CMT1 goes first, which gives the same tagger order as tiff_tag_fields.
    for (bool exif : {false, true}) {
        const auto& block = exif ? boxes.cmt2 : boxes.cmt1;
        if (!block) continue;
        // Views the block held by boxes, which lives until the function returns; the field values
        // are copies.
        Source inner = Source::over(*block);
        auto tiff = ZEV_TRY(Tiff::over(inner));
        ZEV_TRY(tiff.tag_fields_into(fields, exif));
    }
    return fields;
}

}  // namespace

// JPEG and PNG files are their own preview and come back whole, without a look at their content.
// For the other containers a missing preview is an error, unlike a missing thumbnail in
// embedded_thumbnail_in.
Result<Bytes> preview_bytes_in(const Source& source, Container container) {
    switch (container) {
        case Container::jpeg:
        case Container::png:
            return source.whole();
        case Container::cr3: {
            auto boxes = ZEV_TRY(walk_cr3(source, true));
            if (!boxes.preview) return std::unexpected(PreviewError::no_embedded_jpeg());
            return std::move(*boxes.preview);
        }
        case Container::tiff:
            return tiff_preview(source);
    }
    return std::unexpected(PreviewError::no_embedded_jpeg());
}

Result<std::optional<Bytes>> embedded_thumbnail_in(const Source& source, Container container) {
    switch (container) {
        case Container::png:
            return std::nullopt;
        case Container::jpeg:
            return jpeg_thumbnail(source);
        case Container::tiff:
            return tiff_thumbnail(source);
        case Container::cr3: {
            // The thumbnail sits under moov, so the preview box need not be read.
            auto boxes = ZEV_TRY(walk_cr3(source, false));
            return std::move(boxes.thumbnail);
        }
    }
    return std::nullopt;
}

Result<std::optional<TagFields>> raw_tag_fields_in(const Source& source, Container container) {
    switch (container) {
        case Container::jpeg:
        case Container::png:
            return std::nullopt;
        case Container::tiff:
            return tiff_tag_fields(source);
        case Container::cr3:
            return cr3_tag_fields(source);
    }
    return std::nullopt;
}

Result<Bytes> preview_bytes(const std::filesystem::path& path, Container container) {
    auto source = ZEV_TRY(Source::open(path));
    if (container == Container::jpeg || container == Container::png) return source.whole();
    return preview_bytes_in(source, container);
}

Result<std::optional<Bytes>> embedded_thumbnail(const std::filesystem::path& path, Container container) {
    // Opened for every container, so an unreadable path is an Io error even for a PNG, which has
    // no thumbnail to give.
    auto source = ZEV_TRY(Source::open(path));
    return embedded_thumbnail_in(source, container);
}

Result<std::optional<TagFields>> raw_tag_fields(const std::filesystem::path& path, Container container) {
    // Answered before opening: for these two containers the path is not touched, and a missing
    // file is no error.
    if (container == Container::jpeg || container == Container::png) return std::nullopt;
    auto source = ZEV_TRY(Source::open(path));
    return raw_tag_fields_in(source, container);
}

}  // namespace zev::photo::preview
