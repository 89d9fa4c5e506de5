#include "desktop/src/upload/send/sent_bytes.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "desktop/src/embed/carried.hpp"
#include "desktop/src/embed/digests.hpp"
#include "desktop/src/embed/ifd0.hpp"
#include "desktop/src/embed/mirrors.hpp"
#include "desktop/src/embed/png.hpp"
#include "desktop/src/embed/send_cut.hpp"
#include "desktop/src/photo/png_chunks.hpp"

namespace zev::upload {

namespace chunks = photo::png_chunks;

namespace {

using Cut = std::expected<std::vector<std::uint8_t>, std::uint8_t>;
// The bytes to send: the file's first n bytes as they are (no copy), or new bytes.
using Kept = std::variant<std::size_t, std::vector<std::uint8_t>>;
using Sendable = std::expected<Kept, std::uint8_t>;

std::uint8_t kind_of(EmbedRefusal refusal) {
    // The embed code's refusals all mean "unreadable" here; none is 255.
    auto kind = static_cast<std::uint8_t>(refusal);
    return kind == code_remains_kind ? undecided_kind : kind;
}

constexpr std::string_view xmp_keyword = "XML:com.adobe.xmp";
constexpr std::uint8_t exif_marker[6] = {'E', 'x', 'i', 'f', 0, 0};

Sendable png_sent(Bytes file, std::string_view prefix, const CodeCut& cut) {
    auto listed = chunks::chunks(file);
    if (!listed) return std::unexpected(png_unbuilt_kind);
    std::size_t last_end = 8;
    for (const chunks::Chunk& c : *listed) last_end = std::max(last_end, c.whole.end);
    last_end = std::min(last_end, file.size());
    if (carried::png_unread_with_prefix(file, prefix)) return std::unexpected(code_remains_kind);
    std::optional<bool> says = carried::png_says(file, prefix, std::nullopt);
    if (!says) return std::unexpected(png_unbuilt_kind);
    if (!*says) return Kept{last_end};

    // The first eXIf chunk: its TIFF block with the code fields cut.
    std::optional<std::size_t> exif_at;
    std::vector<std::uint8_t> exif_data;
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const chunks::Chunk& c = (*listed)[i];
        if (!c.is("eXIf")) continue;
        Bytes data = file.subspan(c.data.start, c.data.end - c.data.start);
        Bytes tiff = png::without_exif_marker(data);
        bool marked = tiff.size() != data.size();
        auto header = png::exif_header(tiff);
        if (!header) return std::unexpected(kind_of(header.error()));
        auto field = ifd0::read_field(*header);
        if (!field) return std::unexpected(kind_of(field.error()));
        Cut cut_header = cut.cut_fields(*header, prefix);
        if (!cut_header) return std::unexpected(cut_header.error());
        auto cut_tiff = png::tiff_of_header(*cut_header);
        if (!cut_tiff) return std::unexpected(png_unbuilt_kind);
        if (!std::equal(cut_tiff->begin(), cut_tiff->end(), tiff.begin(), tiff.end())) {
            exif_at = i;
            if (marked) exif_data.assign(std::begin(exif_marker), std::end(exif_marker));
            exif_data.insert(exif_data.end(), cut_tiff->begin(), cut_tiff->end());
        }
        break;
    }

    // The first XMP iTXt chunk: the rights text with its code cut off.
    std::optional<std::size_t> xmp_at;
    std::vector<std::uint8_t> xmp_data;
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const chunks::Chunk& c = (*listed)[i];
        if (!c.is("iTXt")) continue;
        Bytes data = file.subspan(c.data.start, c.data.end - c.data.start);
        auto itxt = chunks::itxt(data);
        if (!itxt) continue;
        std::string_view keyword(reinterpret_cast<const char*>(itxt->keyword.data()), itxt->keyword.size());
        if (keyword != xmp_keyword) continue;
        if (auto text = itxt->text()) {
            if (auto rights = mirrors::packet_rights(*text)) {
                if (auto cut_rights = cut.without_codes(*rights, prefix, 1)) {
                    if (auto packet = mirrors::packet_with_rights(*text, *cut_rights)) {
                        xmp_at = i;
                        xmp_data = chunks::itxt_data(itxt->keyword, itxt->language_and_translated, *packet);
                    }
                }
            }
        }
        break;
    }

    std::vector<std::uint8_t> rebuilt(file.begin(), file.begin() + 8);
    static constexpr std::uint8_t exif_type[4] = {'e', 'X', 'I', 'f'};
    static constexpr std::uint8_t itxt_type[4] = {'i', 'T', 'X', 't'};
    for (std::size_t i = 0; i < listed->size(); ++i) {
        const chunks::Chunk& c = (*listed)[i];
        if (exif_at == i) {
            auto whole = chunks::chunk_bytes(exif_type, exif_data);
            rebuilt.insert(rebuilt.end(), whole.begin(), whole.end());
        } else if (xmp_at == i) {
            auto whole = chunks::chunk_bytes(itxt_type, xmp_data);
            rebuilt.insert(rebuilt.end(), whole.begin(), whole.end());
        } else {
            rebuilt.insert(rebuilt.end(), file.begin() + static_cast<std::ptrdiff_t>(c.whole.start),
                           file.begin() + static_cast<std::ptrdiff_t>(c.whole.end));
        }
    }
    std::optional<bool> still = carried::png_says(rebuilt, prefix, std::nullopt);
    if (!still) return std::unexpected(png_unbuilt_kind);
    if (*still) return std::unexpected(code_remains_kind);
    return Kept{std::move(rebuilt)};
}

Sendable jpeg_sent(Bytes file, std::string_view prefix, const CodeCut& cut) {
    auto segments = ifd0::header_segments(file);
    if (!segments) return std::unexpected(kind_of(segments.error()));
    Bytes header = file.first(segments->header_length);
    if (carried::unread_with_prefix(header, prefix)) return std::unexpected(code_remains_kind);
    std::optional<bool> says = carried::says_prefix(header, prefix);
    if (!says) return std::unexpected(undecided_kind);
    if (!*says) return Kept{file.size()};
    Cut cut_file = cut.cut_fields(file, prefix);
    if (!cut_file) return std::unexpected(cut_file.error());
    auto again = ifd0::header_segments(*cut_file);
    if (!again) return std::unexpected(kind_of(again.error()));
    std::optional<bool> still = carried::says_prefix(Bytes(*cut_file).first(again->header_length), prefix);
    if (!still) return std::unexpected(undecided_kind);
    if (*still) return std::unexpected(code_remains_kind);
    return Kept{std::move(*cut_file)};
}

Sendable sendable(Bytes file, std::string_view prefix, const CodeCut& cut) {
    if (prefix.empty()) return std::unexpected(code_remains_kind);
    if (png::has_signature(file)) return png_sent(file, prefix, cut);
    return jpeg_sent(file, prefix, cut);
}

class EmbedCut final : public CodeCut {
public:
    std::expected<std::vector<std::uint8_t>, std::uint8_t> cut_fields(Bytes bytes,
                                                                      std::string_view prefix) const override {
        auto cut = upload::cut_fields(bytes, prefix);
        if (!cut) return std::unexpected(kind_of(cut.error()));
        return std::move(*cut);
    }
    // Mode 1 is the XMP rights text.
    std::optional<std::string> without_codes(std::string_view text, std::string_view prefix,
                                             int mode) const override {
        return upload::without_codes(std::string(text), prefix, mode == 1);
    }
};

}  // namespace

const CodeCut& embed_cut() {
    static const EmbedCut cut;
    return cut;
}


std::uint32_t crc_of(Bytes bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB per call.
    while (!bytes.empty()) {
        std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
        bytes = bytes.subspan(n);
    }
    return static_cast<std::uint32_t>(crc);
}

std::expected<std::vector<std::uint8_t>, std::uint8_t> sent_bytes(Bytes file, std::string_view prefix,
                                                                  const CodeCut& cut) {
    Sendable kept = sendable(file, prefix, cut);
    if (!kept) return std::unexpected(kept.error());
    if (const std::size_t* n = std::get_if<std::size_t>(&*kept)) return std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(*n));
    return std::move(std::get<std::vector<std::uint8_t>>(*kept));
}

FrameNow Reading::now() const {
    if (const Refusal* why = std::get_if<Refusal>(&outcome)) return FrameNow{sha256, Sent{*why}, original};
    return FrameNow{sha256, Sent{std::get<Sending>(outcome).sent}, original};
}

std::optional<FileBody> Reading::body(const std::filesystem::path& path) && {
    auto* sending = std::get_if<Sending>(&outcome);
    if (!sending) return std::nullopt;
    if (sending->bytes) return FileBody{std::move(*sending->bytes)};
    return FileBody{OnDisk{path, original, sha256, std::move(sending->chunks)}};
}

fs::IoResult<Reading> read_frame(const std::filesystem::path& path, std::optional<std::string_view> prefix,
                                 const CodeCut& cut) {
    auto whole = fs::read_whole(path, std::numeric_limits<std::uint64_t>::max());
    if (!whole) {
        if (whole.error().fault == fs::ReadFault::io) return std::unexpected(whole.error().io);
        return std::unexpected(fs::IoError::other(whole.error().message()));
    }
    Bytes file(reinterpret_cast<const std::uint8_t*>(whole->data()), whole->size());
    // The CRC-32 of each 256 KiB chunk, combined into the file's.
    std::vector<std::uint32_t> chunk_crcs;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < file.size(); at += body_chunk) {
        std::size_t n = std::min(body_chunk, file.size() - at);
        auto chunk_crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), file.data() + at, static_cast<uInt>(n)));
        chunk_crcs.push_back(chunk_crc);
        crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(n));
    }
    Reading out;
    out.sha256 = zev::ledger::hex_sha256_of({file});
    out.original = SizeCrc{file.size(), static_cast<std::uint32_t>(crc)};
    auto chunk_digests = [&] { return std::move(chunk_crcs); };
    if (!prefix) {
        out.outcome = Reading::Sending{out.original, std::nullopt, chunk_digests()};
        return out;
    }
    Sendable kept = sendable(file, *prefix, cut);
    if (!kept) {
        out.outcome = kept.error() == code_remains_kind ? Refusal::code_remains : Refusal::unreadable;
        return out;
    }
    if (const std::size_t* n = std::get_if<std::size_t>(&*kept); n && *n == file.size()) {
        out.outcome = Reading::Sending{out.original, std::nullopt, chunk_digests()};  // the file as it is
        return out;
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    if (const std::size_t* n = std::get_if<std::size_t>(&*kept))
        bytes.emplace(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(*n));
    else
        bytes = std::move(std::get<std::vector<std::uint8_t>>(*kept));
    SizeCrc sent{bytes->size(), crc_of(*bytes)};
    if (sent == out.original)
        out.outcome = Reading::Sending{sent, std::nullopt, chunk_digests()};
    else
        out.outcome = Reading::Sending{sent, std::move(*bytes), {}};
    return out;
}

std::optional<FileTime> stamp_of(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    FileTime out;
    out.size = static_cast<std::uint64_t>(status.st_size);
    if (status.st_mtim.tv_nsec >= 0 && status.st_mtim.tv_nsec < 1'000'000'000)
        out.modified = FileTime::Modified{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                                          static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
    return out;
}

std::expected<ledger::Record, std::string> sent_record(const ledger::UploadLedger& ledger) {
    auto record = ledger.read();
    if (!record) return std::unexpected(record.error().message());
    return std::move(*record);
}

}  // namespace zev::upload
