/*
 * Parses and builds PNG chunks and extracts the text of the textual ones. chunks repeats chunk_at
 * until IEND and yields offsets, and itxt yields views, so both are of use only while the parsed
 * buffer lives. Text goes from text_of through itxt where needed, and compressed text ends in
 * inflate_stream, which enforces the output limit. chunk_bytes and itxt_data go the other way,
 * from parts to bytes.
 */
#include "desktop/src/photo/png_chunks.hpp"
#include "core/text/crc32.hpp"
#include "core/text/utf8.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zev::photo::png_chunks {

namespace {

constexpr std::string_view longer_than_file = "a chunk is longer than the file";

void put_be32(Buffer& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

bool same(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() == text.size() &&
           std::equal(bytes.begin(), bytes.end(), text.begin(),
                      [](std::uint8_t b, char c) { return b == static_cast<unsigned char>(c); });
}

bool is_type(std::span<const std::uint8_t, 4> type, std::string_view name) { return same(type, name); }

std::optional<std::size_t> find_nul(Bytes bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] == 0) return i;
    return std::nullopt;
}

// Inflates a zlib stream from its start. `keep` collects the output (when
// given); the output may not exceed `limit`. Answers the input bytes
// consumed when the stream ended, none on any failure; `made`, when given,
// is told the bytes inflated either way.
std::optional<std::size_t> inflate_stream(Bytes stream, Buffer* keep, std::size_t limit = max_inflate,
                                          std::size_t* made_out = nullptr) {
    // A caller can lower the bound but not raise it past max_inflate.
    limit = std::min(limit, max_inflate);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(stream.data());
    // zlib counts its input in a uInt, so the size is capped before the cast.
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), UINT32_MAX));
    std::size_t produced = 0;
    std::size_t window = 32 * 1024;
    Buffer scratch;
    std::optional<std::size_t> answer;
    for (;;) {
        // One byte past the bound is room to notice output beyond it.
        std::size_t room = std::min(window, limit + 1 - produced);
        // Without keep, each round overwrites scratch from index 0; with it, output is appended
        // after what earlier rounds made.
        Buffer& out = keep ? *keep : scratch;
        std::size_t base = keep ? produced : 0;
        out.resize(base + room);
        z.next_out = out.data() + base;
        z.avail_out = static_cast<uInt>(room);
        uInt in_before = z.avail_in;
        int rc = inflate(&z, Z_NO_FLUSH);
        std::size_t made = room - z.avail_out;
        produced += made;
        if (keep) keep->resize(produced);
        // Tested before the stream's end, so a stream that finishes one byte past the limit still
        // fails: with limit 100, up to 101 bytes may be produced, and 101 is refused.
        if (produced > limit) break;
        if (rc == Z_STREAM_END) {
            answer = static_cast<std::size_t>(z.total_in);
            break;
        }
        // Z_BUF_ERROR only says that no progress was possible this round; the next test decides
        // whether the stream is incomplete.
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (made == 0 && z.avail_in == in_before) break;  // neither input taken nor output made: incomplete
        // Output only measured is written over one small window again and again.
        if (keep && z.avail_out == 0 && window < limit) window *= 2;
    }
    inflateEnd(&z);
    if (made_out != nullptr) *made_out = produced;
    return answer;
}

}  // namespace

bool Chunk::is(std::string_view name) const { return same(type, name); }

std::optional<Buffer> bounded_inflate(Bytes stream, std::size_t limit) {
    return bounded_inflate(stream, limit, nullptr);
}

std::optional<Buffer> bounded_inflate(Bytes stream, std::size_t limit, std::size_t* spent) {
    Buffer out;
    // A stream that fails partway gives none, not its partial output. Bytes after the stream's end
    // do not matter.
    if (!inflate_stream(stream, &out, limit, spent)) return std::nullopt;
    return out;
}

std::optional<std::size_t> zlib_len(Bytes bytes) { return inflate_stream(bytes, nullptr); }

std::optional<Buffer> Itxt::text() const {
    if (compressed) return bounded_inflate(stored_text);
    return Buffer(stored_text.begin(), stored_text.end());
}

std::optional<Chunk> chunk_at(Bytes file, std::size_t at) {
    if (at > file.size() || file.size() - at < 8) return std::nullopt;
    const std::uint64_t length = be32(file.data() + at);
    // length is 64-bit, so adding 4 for the CRC cannot wrap. An IHDR with 13 data bytes at offset
    // 8 needs 17 bytes after its 8-byte head and yields data 16 to 29, whole 8 to 33.
    if (file.size() - at - 8 < length + 4) return std::nullopt;
    Chunk chunk;
    std::copy_n(file.data() + at + 4, 4, chunk.type.begin());
    chunk.data = {at + 8, at + 8 + static_cast<std::size_t>(length)};
    chunk.whole = {at, chunk.data.end + 4};
    return chunk;
}

std::expected<std::vector<Chunk>, std::string> chunks(Bytes file) {
    if (file.size() < 8 || !std::equal(signature.begin(), signature.end(), file.begin()))
        return std::unexpected(std::string("not a PNG"));
    std::vector<Chunk> out;
    std::size_t at = 8;
    for (;;) {
        auto chunk = chunk_at(file, at);
        if (!chunk) return std::unexpected(std::string(longer_than_file));
        out.push_back(*chunk);
        if (chunk->is("IEND")) return out;
        // A chunk is at least 12 bytes long, so each round moves forward; a file without IEND ends
        // in the refusal above.
        at = chunk->whole.end;
    }
}

Buffer chunk_bytes(std::span<const std::uint8_t, 4> type, Bytes data) {
    Buffer out;
    out.reserve(data.size() + 12);
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC leaves out the length field, the first 4 bytes.
    put_be32(out, text::crc::of(std::span(out).subspan(4)));
    return out;
}

std::optional<Itxt> itxt(Bytes data) {
    auto keyword_end = find_nul(data, 0);
    if (!keyword_end) return std::nullopt;
    std::size_t flag_at = *keyword_end + 1;
    // Flag, method and at least the NUL that closes the language tag must follow.
    if (data.size() < flag_at + 3) return std::nullopt;
    std::uint8_t flag = data[flag_at];
    std::uint8_t method = data[flag_at + 1];
    std::size_t language_at = flag_at + 2;
    auto language_end = find_nul(data, language_at);
    if (!language_end) return std::nullopt;
    auto translated_end = find_nul(data, *language_end + 1);
    if (!translated_end) return std::nullopt;
    Itxt parsed;
    // The method byte counts only when the flag says compressed.
    if (flag == 0)
        parsed.compressed = false;
    else if (flag == 1 && method == 0)
        parsed.compressed = true;
    else
        return std::nullopt;
    parsed.keyword = data.subspan(0, *keyword_end);
    // Both closing NULs stay in this view, as itxt_data expects. For K, NUL, 0, 0, en, NUL, NUL,
    // hi: keyword_end is 1, language_at 4, translated_end 7, so the view is 4 to 8 and the text
    // starts at 8.
    parsed.language_and_translated = data.subspan(language_at, *translated_end + 1 - language_at);
    parsed.stored_text = data.subspan(*translated_end + 1);
    return parsed;
}

Buffer itxt_data(Bytes keyword, Bytes language_and_translated, Bytes text) {
    Buffer out(keyword.begin(), keyword.end());
    // The keyword's NUL, then flag 0 and method 0 for uncompressed text.
    out.insert(out.end(), {0, 0, 0});
    out.insert(out.end(), language_and_translated.begin(), language_and_translated.end());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::optional<Buffer> text_of(std::span<const std::uint8_t, 4> type, Bytes data) {
    if (is_type(type, "tEXt")) {
        auto nul = find_nul(data, 0);
        if (!nul) return std::nullopt;
        return Buffer(data.begin() + static_cast<std::ptrdiff_t>(*nul + 1), data.end());
    }
    if (is_type(type, "zTXt")) {
        auto nul = find_nul(data, 0);
        if (!nul || data.size() < *nul + 2) return std::nullopt;
        // The stream starts after the NUL and the one-byte method: with a 5-letter keyword, at
        // index 7.
        return bounded_inflate(data.subspan(*nul + 2));
    }
    if (is_type(type, "iTXt")) {
        auto parsed = itxt(data);
        if (!parsed) return std::nullopt;
        return parsed->text();
    }
    return std::nullopt;
}

}  // namespace zev::photo::png_chunks
