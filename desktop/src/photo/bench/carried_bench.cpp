// Codes read per second from 1,000 generated JPEG headers of about 64 KB each:
// an Exif block with a Copyright code text and a maker note, an XMP packet and
// an IPTC block mirroring it, and filler segments of pseudo-random bytes.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/tag.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte-wise appends: GCC 12 at -O3 misjudges bounds of initializer-list inserts.
void append(Bytes& out, std::string_view text) {
    // The cast goes through uint8_t so that literal bytes such as 0xFF arrive unchanged whether or
    // not char is signed.
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
}
void append(Bytes& out, const Bytes& more) {
    for (std::uint8_t b : more) out.push_back(b);
}
void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put16le(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32le(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length field counts its own two bytes but not the marker, hence the + 2. A body may hold at
// most 65,533 bytes before the 16-bit cast wraps; the largest here is a 16,000-byte filler.
void segment(Bytes& out, std::uint8_t marker, const Bytes& body) {
    out.push_back(0xFF);
    out.push_back(marker);
    put16(out, static_cast<std::uint16_t>(body.size() + 2));
    append(out, body);
}

// A little-endian TIFF: IFD0 with Copyright and an Exif pointer; the Exif IFD
// with a maker note.
Bytes exif_body(const std::string& code_text, std::uint32_t seed) {
    Bytes tiff;
    // The explicit length keeps the trailing NUL, which a view made from the bare literal would
    // drop.
    append(tiff, std::string_view("II*\0", 4));
    put32le(tiff, 8);
    // Offsets count from the first TIFF byte, not from the Exif tag put before it at the end. IFD0
    // is a count, two 12-byte entries and a next-IFD offset, so the Exif IFD starts at 38 and,
    // with its one entry, the values start at 56. Adding an entry to either IFD changes these
    // sums.
    const std::uint32_t exif_ifd = 8 + 2 + 2 * 12 + 4;
    const std::uint32_t data = exif_ifd + 2 + 12 + 4;
    Bytes copyright(code_text.begin(), code_text.end());
    copyright.push_back(0);
    Bytes maker(4000);
    for (auto& b : maker) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    put16le(tiff, 2);
    // Entries stand in ascending tag order, as TIFF requires. The count includes the NUL; at 13
    // bytes or more the text does not fit the 4-byte value field, so that field holds its offset.
    put16le(tiff, 0x8298), put16le(tiff, 2), put32le(tiff, static_cast<std::uint32_t>(copyright.size())),
        put32le(tiff, data);
    put16le(tiff, 0x8769), put16le(tiff, 4), put32le(tiff, 1), put32le(tiff, exif_ifd);
    put32le(tiff, 0);
    put16le(tiff, 1);
    put16le(tiff, 0x927C), put16le(tiff, 7), put32le(tiff, static_cast<std::uint32_t>(maker.size())),
        put32le(tiff, data + static_cast<std::uint32_t>(copyright.size()));
    put32le(tiff, 0);
    append(tiff, copyright);
    append(tiff, maker);
    Bytes body;
    append(body, std::string_view("Exif\0\0", 6));
    append(body, tiff);
    return body;
}

Bytes make_header(std::size_t index) {
    const std::string code_text = fmt::format("CODE=s{}x,t{}y", index, index * 7);
    Bytes out;
    append(out, std::string_view("\xFF\xD8", 2));
    segment(out, 0xE1, exif_body(code_text, static_cast<std::uint32_t>(index)));
    const std::string packet = fmt::format(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\">"
        "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">{}</rdf:li></rdf:Alt></dc:rights></rdf:Description>"
        "</rdf:RDF></x:xmpmeta>{:2048}<?xpacket end=\"w\"?>",
        code_text, "");
    Bytes xmp;
    append(xmp, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
    append(xmp, packet);
    segment(out, 0xE1, xmp);
    Bytes iim;
    // The last byte here is the high half of the dataset's length and the next push adds the low
    // half, so the text must stay under 256 bytes. The longest, for index 999, has 17.
    append(iim, std::string_view("\x1C\x02\x74\0", 4));
    iim.push_back(static_cast<std::uint8_t>(code_text.size()));
    append(iim, code_text);
    Bytes app13;
    // The literal ends with an empty resource name and the upper three bytes of the 4-byte
    // resource size; the byte pushed next completes it.
    append(app13, std::string_view("Photoshop 3.0\0"
                                   "8BIM\x04\x04\0\0\0\0\0",
                                   25));
    app13.push_back(static_cast<std::uint8_t>(iim.size()));
    append(app13, iim);
    // Resource data is padded to an even length, and the size written above leaves the pad out:
    // index 0 gives 17 bytes and one pad.
    if (iim.size() % 2 == 1) app13.push_back(0);
    segment(out, 0xED, app13);
    std::uint32_t seed = static_cast<std::uint32_t>(index) * 2654435761u;
    while (out.size() < 64 * 1024) {
        // A segment adds 4 bytes to its filler and the last filler is 4 longer than the gap, so
        // the loop ends 8 bytes past 64 KB, at 65,544 bytes.
        Bytes filler(std::min<std::size_t>(16000, 64 * 1024 - out.size() + 4));
        for (auto& b : filler) b = static_cast<std::uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
        segment(out, 0xE2, filler);
    }
    return out;
}

const std::vector<Bytes>& headers() {
    // Built on the first call and shared by both benchmarks, which call it before their timed
    // loops so that generation is not measured.
    static const std::vector<Bytes> made = [] {
        std::vector<Bytes> out;
        for (std::size_t i = 0; i < 1000; ++i) out.push_back(make_header(i));
        return out;
    }();
    return made;
}

void BM_embed_carried_in_jpeg_header(benchmark::State& state) {
    const auto& all = headers();
    std::size_t coded = 0;
    for (auto _ : state) {
        for (const Bytes& header : all) {
            const zev::photo::Carried carried = zev::photo::carried::in_jpeg_header(header, "CODE=");
            coded += carried.kind == zev::photo::Carried::Kind::Codes ? 1 : 0;
        }
    }
    if (coded != state.iterations() * all.size()) state.SkipWithError("a generated header did not read as codes");
    state.counters["codes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * all.size()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size() * all.front().size()));
}
BENCHMARK(BM_embed_carried_in_jpeg_header)->Unit(benchmark::kMillisecond);

// The same files on disk, read through the scan's header capture and tagged.
void BM_embed_carried_tagged_files(benchmark::State& state) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/zev-carried-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::filesystem::path dir(made);
    std::vector<zev::photo::TagCandidate> photos;
    const auto& all = headers();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto path = dir / fmt::format("p{}.jpg", i);
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(all[i].data()), static_cast<std::streamsize>(all[i].size()));
        // An empty start-of-scan segment and an end-of-image marker. Six bytes are written,
        // leaving out the literal's own NUL, and the size recorded below counts them too.
        const char scan[] = "\xFF\xDA\x00\x02\xFF\xD9";
        file.write(scan, 6);
        photos.push_back({path, all[i].size() + 6, 0});
    }
    zev::photo::Tagging tagging;
    tagging.prefix = "CODE=";
    const zev::photo::Provenance own{nullptr, zev::photo::Original{zev::photo::Original::Is::Own, {}}, nullptr};
    std::size_t read = 0;
    for (auto _ : state) {
        for (const auto& photo : photos) {
            auto tag =
                zev::photo::tagged(zev::photo::tag::read_header, tagging, own, photo, zev::photo::Container::jpeg);
            // A missing tag or any other state is not counted, so a single such file makes the
            // check after the loop fail.
            read += tag && tag->is == zev::photo::TagState::Is::Unresolved ? 1 : 0;
        }
    }
    std::filesystem::remove_all(dir);
    if (read != state.iterations() * photos.size()) state.SkipWithError("a generated file did not read as codes");
    state.counters["codes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * photos.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_embed_carried_tagged_files)->Unit(benchmark::kMillisecond);

}  // namespace
