/*
 * Cuts code texts out of a photo before it is sent, and holds the photo back when the cut cannot
 * be shown to have worked. cut_for_sending picks the PNG or JPEG path by signature, and both
 * follow the same order: look for the prefix in unreadable places, ask whether it is spelled at
 * all, cut, then read the result again. The cutting itself goes through a CodeCut, whose default
 * is an adapter over cut_fields and without_codes. A file that spells no code comes back as a
 * length only, which bytes_to_send turns into a copy.
 */
#include "desktop/src/embed/send_cut.hpp"

#include <algorithm>
#include <cstring>

#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/mirrors.hpp"
#include "desktop/src/photo/png.hpp"
#include "desktop/src/photo/png_chunks.hpp"
#include "core/support/try.hpp"

namespace zev::embed {

namespace {

using zev::Bytes;

// The UTF-8 forms of the Unicode white-space characters.
constexpr std::string_view white_space[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Each pass removes one whole UTF-8 character and starts over, until a full pass finds none.
// "Studio \t" loses the tab, then the space. A text of blanks alone ends up empty.
std::string_view without_trailing_white_space(std::string_view text) {
    for (bool cut = true; cut;) {
        cut = false;
        for (std::string_view space : white_space) {
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                cut = true;
                break;
            }
        }
    }
    return text;
}

Bytes bytes_of(std::string_view text) { return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

}  // namespace

// With the prefix "CODE=", "Studio CODE=a1" has its first place at 7, so "Studio " is kept and
// trimmed to "Studio". "CODE=x" gives an empty string, which is not the same as no result: the
// caller must write the empty text, whereas no result means the field stays as it is.
std::optional<std::string> without_codes(const std::optional<std::string>& text, std::string_view prefix, bool xmp) {
    if (!text) return std::nullopt;
    const auto places = photo::carried::positions_in(bytes_of(*text), prefix, photo::carried::Units::Utf8);
    if (places.empty()) return std::nullopt;
    std::string kept(without_trailing_white_space(std::string_view(*text).substr(0, places.front())));
    // "Zoë CODE=a1" keeps "Zoë" as an XMP text, but becomes empty for the other fields, because ë
    // takes bytes above 0x7F.
    const bool plain =
        xmp ? kept.find("\xEF\xBF\xBD") == std::string::npos
            : std::none_of(kept.begin(), kept.end(), [](char c) { return static_cast<std::uint8_t>(c) > 0x7F; });
    if (!plain) kept.clear();
    if (kept == *text) return std::nullopt;
    return kept;
}

std::expected<PhotoBytes, photo::EmbedRefusal> cut_fields(Bytes jpeg, std::string_view prefix) {
    PhotoBytes bytes(jpeg.begin(), jpeg.end());
    cut::cut_tagger_fields(bytes, prefix);
    auto copyright = ZEV_TRY(photo::ifd0::read_field(bytes));
    auto mirrored = ZEV_TRY(photo::mirrors::read_mirrors(bytes));

    if (auto cut = without_codes(copyright, prefix, false)) {
        // The plain check in without_codes lets a NUL through, since it is below 0x80, so it has
        // to be caught here.
        if (cut->find('\0') != std::string::npos) return std::unexpected(photo::EmbedRefusal::ValueHoldsNul);
        if (std::any_of(cut->begin(), cut->end(), [](char c) { return static_cast<std::uint8_t>(c) > 0x7F; }))
            return std::unexpected(photo::EmbedRefusal::ValueNotAscii);
        auto written = ifd0::write_tag(bytes, *cut, prefix);
        if (!written) return written;
        bytes = std::move(*written);
    }
    // The pairs hold pointers into `mirrored`, which must outlive the loop.
    const std::pair<const std::optional<std::string>*, photo::mirrors::MirrorKind> mirrors_in_turn[] = {
        {&mirrored.iptc, photo::mirrors::MirrorKind::Iptc}, {&mirrored.xmp, photo::mirrors::MirrorKind::Xmp}};
    for (const auto& [text, kind] : mirrors_in_turn) {
        const auto cut = without_codes(*text, prefix, kind == photo::mirrors::MirrorKind::Xmp);
        if (!cut) continue;
        // The span holds one kind, so a mirror whose text needs no cut is not asked to be
        // rewritten along with the other.
        auto written = photo::mirrors::mirrored(bytes, *cut, std::span<const photo::mirrors::MirrorKind>(&kind, 1));
        if (!written) return written;
        bytes = std::move(*written);
    }
    return bytes;
}

namespace {

namespace chunks = photo::png_chunks;

constexpr std::string_view xmp_keyword = "XML:com.adobe.xmp";
constexpr std::uint8_t exif_type[4] = {'e', 'X', 'I', 'f'};
constexpr std::uint8_t itxt_type[4] = {'i', 'T', 'X', 't'};

void append(PhotoBytes& out, Bytes bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// A cut's refusal kind as the outcome it stands for.
Cutting refused(std::uint8_t kind) {
    // Undoes kind_of, so the outcome survives the trip through the one-byte kind of the CodeCut
    // interface.
    if (kind == code_remains_kind) return CodeRemains{};
    return static_cast<photo::EmbedRefusal>(kind);
}

std::uint8_t kind_of(photo::EmbedRefusal refusal) {
    // A refusal stands for "unreadable"; none may read as a code remaining.
    const auto kind = static_cast<std::uint8_t>(refusal);
    return kind == code_remains_kind ? static_cast<std::uint8_t>(photo::EmbedRefusal::TruncatedJpeg) : kind;
}

Cutting jpeg_cut(Bytes file, std::string_view prefix, const CodeCut& cut) {
    auto walked = photo::ifd0::header_segments(file);
    if (!walked) return walked.error();
    const Bytes header = file.first(walked->header_length);
    // This comes before the yes-or-no reading, because a "no" from says_prefix would otherwise let
    // the file go as it is with the prefix in a place that could not be read.
    if (photo::carried::unread_with_prefix(header, prefix)) return CodeRemains{};
    const auto says = photo::carried::says_prefix(header, prefix);
    if (!says) return photo::EmbedRefusal::TruncatedJpeg;
    if (!*says) return AsItIs{file.size()};
    // The cut changes only the header: it works on the header closed by a
    // start-of-scan marker, and the image data is joined once, unchanged.
    PhotoBytes head(header.begin(), header.end());
    head.insert(head.end(), {0xFF, 0xDA});
    auto cut_head = cut.cut_fields(head, prefix);
    if (!cut_head) return refused(cut_head.error());
    // The cut may have changed the header's length, so it is measured again. The marker added
    // above is not carried over: the file's own follows with the image data.
    auto rewalked = photo::ifd0::header_segments(*cut_head);
    if (!rewalked) return rewalked.error();
    const Bytes new_header = Bytes(*cut_head).first(rewalked->header_length);
    // The cut is not taken at its word, since a caller can pass any CodeCut; only this fresh
    // reading lets the new header through.
    const auto still = photo::carried::says_prefix(new_header, prefix);
    if (!still) return photo::EmbedRefusal::TruncatedJpeg;
    if (*still) return CodeRemains{};
    PhotoBytes out;
    out.reserve(new_header.size() + file.size() - header.size());
    append(out, new_header);
    append(out, file.subspan(header.size()));
    return out;
}

Cutting png_cut(Bytes png, std::string_view prefix, const CodeCut& cut) {
    auto listed = chunks::chunks(png);
    if (!listed) return photo::EmbedRefusal::MalformedExif;
    // Starts at 8, the length of the PNG signature. In a file of 1000 bytes whose last chunk ends
    // at 900, an uncut photo is sent as its first 900 bytes, so bytes after the last chunk never
    // go out.
    std::size_t last_end = 8;
    for (const chunks::Chunk& chunk : *listed) last_end = std::max(last_end, chunk.whole.end);
    last_end = std::min(last_end, png.size());
    if (photo::carried::png_unread_with_prefix(png, prefix)) return CodeRemains{};
    const auto says = photo::carried::png_says(png, prefix, std::nullopt);
    if (!says) return photo::EmbedRefusal::MalformedExif;
    if (!*says) return AsItIs{last_end};

    // The first eXIf chunk and the first XMP iTXt chunk are the places cut.
    const chunks::Chunk* exif = nullptr;
    const chunks::Chunk* xmp = nullptr;
    std::optional<chunks::Itxt> xmp_body;
    for (const chunks::Chunk& chunk : *listed) {
        const Bytes data = png.subspan(chunk.data.start, chunk.data.end - chunk.data.start);
        if (chunk.is("eXIf") && !exif) exif = &chunk;
        if (chunk.is("iTXt") && !xmp) {
            auto parsed = chunks::itxt(data);
            if (parsed && parsed->keyword.size() == xmp_keyword.size() &&
                std::memcmp(parsed->keyword.data(), xmp_keyword.data(), xmp_keyword.size()) == 0) {
                xmp = &chunk;
                xmp_body = parsed;
            }
        }
    }

    // The eXIf chunk's TIFF block with the code fields cut, its "Exif\0\0"
    // mark kept where it had one.
    std::optional<PhotoBytes> new_exif;
    if (exif) {
        const Bytes data = png.subspan(exif->data.start, exif->data.end - exif->data.start);
        const Bytes tiff = photo::png::without_exif_marker(data);
        auto header = photo::png::exif_header(tiff);
        if (!header) return header.error();
        // Read only for its error: the cut reports a single byte, while this gives the refusal
        // itself.
        if (auto read = photo::ifd0::read_field(*header); !read) return read.error();
        auto cut_header = cut.cut_fields(*header, prefix);
        if (!cut_header) return refused(cut_header.error());
        auto new_tiff = photo::png::tiff_of_header(*cut_header);
        if (!new_tiff) return photo::EmbedRefusal::MalformedExif;
        // When the cut changed nothing in the TIFF block, new_exif stays empty and the chunk is
        // copied with its original bytes.
        if (!std::ranges::equal(*new_tiff, tiff)) {
            // The difference in size is the length of the mark, so this copies the mark if there
            // was one and nothing otherwise.
            PhotoBytes body(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() - tiff.size()));
            append(body, *new_tiff);
            new_exif = chunks::chunk_bytes(std::span<const std::uint8_t, 4>(exif_type), body);
        }
    }

    // The XMP chunk's rights text with its code cut off. A text that will not
    // read is left as it is: the fresh reading below judges the result.
    std::optional<PhotoBytes> new_xmp;
    if (xmp) {
        if (auto text = xmp_body->text()) {
            if (auto rights = photo::mirrors::packet_rights(*text)) {
                // If any of these steps gives nothing, new_xmp stays empty and the old chunk is
                // copied; a code left in it is then found by png_says below.
                if (auto cut_rights = cut.without_codes(*rights, prefix, 1)) {
                    if (auto packet = photo::mirrors::packet_with_rights(*text, *cut_rights)) {
                        const auto body =
                            chunks::itxt_data(xmp_body->keyword, xmp_body->language_and_translated, *packet);
                        new_xmp = chunks::chunk_bytes(std::span<const std::uint8_t, 4>(itxt_type), body);
                    }
                }
            }
        }
    }

    PhotoBytes out;
    out.reserve(png.size());
    append(out, png.first(8));
    // Only listed chunks are copied, each in its old place, so bytes after the last one are
    // dropped here as well.
    for (const chunks::Chunk& chunk : *listed) {
        if (&chunk == exif && new_exif) {
            append(out, *new_exif);
        } else if (&chunk == xmp && new_xmp) {
            append(out, *new_xmp);
        } else {
            append(out, png.subspan(chunk.whole.start, chunk.whole.end - chunk.whole.start));
        }
    }
    const auto still = photo::carried::png_says(out, prefix, std::nullopt);
    if (!still) return photo::EmbedRefusal::MalformedExif;
    if (*still) return CodeRemains{};
    return out;
}

// Fits the free functions to the CodeCut interface by turning refusals into kinds and the mode
// into a flag. It has no state, so one shared object serves all callers.
class EmbedCut final : public CodeCut {
public:
    std::expected<std::vector<std::uint8_t>, std::uint8_t> cut_fields(Bytes bytes,
                                                                      std::string_view prefix) const override {
        // The embed:: qualifier is needed: the bare name would find this member function instead
        // of the free one.
        auto cut = embed::cut_fields(bytes, prefix);
        if (!cut) return std::unexpected(kind_of(cut.error()));
        return std::move(*cut);
    }
    std::optional<std::string> without_codes(std::string_view text, std::string_view prefix, int mode) const override {
        return embed::without_codes(std::string(text), prefix, mode == 1);
    }
};

}  // namespace

const CodeCut& embed_cut() {
    // Built on first use and kept until the program ends, so the returned reference stays valid,
    // also as the default argument of bytes_to_send.
    static const EmbedCut cut;
    return cut;
}

Cutting cut_for_sending(Bytes file, std::string_view prefix, const CodeCut& cut) {
    // An empty prefix cannot tell a code from other text, so the photo is held back before its
    // bytes are looked at.
    if (prefix.empty()) return CodeRemains{};
    if (photo::png::has_signature(file)) return png_cut(file, prefix, cut);
    return jpeg_cut(file, prefix, cut);
}

ToSend bytes_to_send(Bytes file, std::string_view prefix, const CodeCut& cut) {
    Cutting cutting = cut_for_sending(file, prefix, cut);
    // Only here are the file's own bytes copied; callers that want to avoid the copy use
    // cut_for_sending and the length.
    if (const AsItIs* same = std::get_if<AsItIs>(&cutting))
        return PhotoBytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(same->length));
    if (PhotoBytes* bytes = std::get_if<PhotoBytes>(&cutting)) return std::move(*bytes);
    if (const photo::EmbedRefusal* why = std::get_if<photo::EmbedRefusal>(&cutting)) return *why;
    return CodeRemains{};
}

}  // namespace zev::embed
