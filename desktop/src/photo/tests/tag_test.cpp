/*
 * Follows a photo's tag from the codes in its header to the answer kept for it. Codes are looked
 * up in a Book built from the code and roster caches, and the resulting TagState records the
 * Against it was resolved with. Later that record is compared with what is held now, to tell
 * whether the answer still stands or the photo needs another reading. The last case runs the whole
 * path through tagged(), including the ledger's word on what the original file carried. Fakes
 * replace the caches and the ledger, so a case sets directly what they hold.
 */
#include "desktop/src/photo/tag.hpp"

#include <botan/hash.h>
#include <gtest/gtest.h>

#include "desktop/tests/support/embed_fixtures.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

// Fixture fixtures name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zev::photo {
namespace ZEV_TEST_FILE {

using testing::Bytes;
using testing::bytes_of;

// The default pull times differ, 5 for codes and 6 for the roster, so the standing cases would
// notice if the two were mixed up.
sealed::codes_cache::CachedCodes cached(std::map<std::int64_t, std::vector<std::string>> rows,
                                        std::int64_t pulled = 5) {
    sealed::codes_cache::CachedCodes out;
    out.pulled_at_ms = pulled;
    for (const auto& [id, codes] : rows) {
        // Indexing creates the entry even when the list is empty, so a subject without codes is
        // still present. The digest case depends on that for subject 9.
        auto& held = out.codes[SubjectId{id}];
        // The result of make is used unchecked, so the codes passed in must be valid ones.
        for (const auto& code : codes) held.insert(*AccessCode::make(code));
    }
    return out;
}

HeldRoster roster(std::vector<std::int64_t> ids, std::int64_t pulled = 6) {
    HeldRoster out;
    // Order and duplicates are kept as given. Sorting and dropping repeats is left to the code
    // under test, as with {3, 1, 3} below.
    for (auto id : ids) out.subjects.push_back(SubjectId{id});
    out.pulled_at_ms = pulled;
    return out;
}

Content first_eight_of_sha256(const Bytes& stream) {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(stream.data(), stream.size());
    const auto digest = hash->final();
    Content out = 0;
    // The first digest byte ends up highest: a digest beginning e3 b0 c4 42 gives a value
    // beginning 0xe3b0c442.
    for (int i = 0; i < 8; ++i) out = (out << 8) | digest[static_cast<std::size_t>(i)];
    return out;
}

TEST(TagContent, DigestsFollowTheStreamLayout) {
    // Subject -2 with "x", subject 7 with "AB" and "cd" (stored case kept), subject 9 with none.
    const Bytes codes_stream = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 'x', 0x00, 0x01, 0, 0, 0, 0, 0, 0,   0,
                                7,    'A',  'B',  0x00, 'c',  'd',  0x00, 0x01, 0,   0,    0,    0, 0, 0, 0, 9, 0x01};
    // An id is eight big-endian bytes in two's complement, so -2 is FF ... FE. Each code ends with
    // 00 and each subject with 01. Subjects go in signed order and codes in byte order, so "AB"
    // precedes "cd" although it is given second. Subject 9 still adds its id and 01, which keeps
    // "no codes" apart from "no such subject".
    EXPECT_EQ(codes_content(cached({{7, {"cd", "AB"}}, {-2, {"x"}}, {9, {}}}).codes),
              first_eight_of_sha256(codes_stream));
    // {3, 1, 3} becomes 1 and 3, sorted and without the repeat, as 16 bytes with no separators.
    // The same roster in another order must give the same digest, or answers would go stale for
    // nothing.
    const Bytes roster_stream = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    EXPECT_EQ(roster_content(roster({3, 1, 3}).subjects), first_eight_of_sha256(roster_stream));
    // The empty streams: SHA-256 of nothing begins e3b0c442 98fc1c14.
    EXPECT_EQ(codes_content({}), 0xe3b0c44298fc1c14ull);
    EXPECT_EQ(roster_content({}), 0xe3b0c44298fc1c14ull);
}

// The flags rereading and key_missing keep their defaults. Cases that need them set copy the
// result or build their own Tagging.
Tagging with_book(const sealed::codes_cache::CachedCodes& codes, const HeldRoster& held) {
    Tagging tagging;
    tagging.prefix = "CODE=";
    tagging.book = Book::make(codes, held);
    return tagging;
}

TEST(TagAnswer, ResolvesCodesAgainstTheBook) {
    const Tagging tagging =
        with_book(cached({{7, {"Shared", "a1", "a2"}}, {9, {"sHARED", "b1"}}, {11, {"c1"}}}), roster({7, 9}));
    // A resolved answer carries the two digests and no pull times. The expected states must match
    // it in full, times included.
    const Against read{tagging.book->against.codes, tagging.book->against.roster, std::nullopt, std::nullopt};
    struct Case {
        std::string_view name;
        Carried carried;
        TagState tag;
    };
    // "Shared" and "sHARED" are the same code without regard to case, so two subjects hold it and
    // it names neither. Subject 11 holds c1 but is not on the roster. These still become Unknown
    // with the digests attached, so the answer can be checked again once the book changes. An
    // empty set is Unknown as well, unlike nothing(), which is Untagged.
    const Case cases[] = {
        {"nothing", Carried::nothing(), TagState::untagged()},
        {"two codes of one subject", Carried::of({"a1", "a2"}), TagState::of({SubjectId{7}}, read)},
        {"two subjects", Carried::of({"a1", "b1"}), TagState::of({SubjectId{7}, SubjectId{9}}, read)},
        {"a code two subjects hold", Carried::of({"shared"}), TagState::unknown(read)},
        {"a holder not on the roster", Carried::of({"c1"}), TagState::unknown(read)},
        {"an unheld code", Carried::of({"zz"}), TagState::unknown(read)},
        {"an empty set", Carried::of({}), TagState::unknown(read)},
        {"disagreeing", Carried::unclear(), TagState::unknown(read)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tagging.answer(c.carried), c.tag);
    }
    Tagging no_book;
    no_book.prefix = "CODE=";
    // Codes that cannot be looked up for want of a book are Unresolved, not Unknown. A photo that
    // carries nothing needs no book to be Untagged.
    EXPECT_EQ(no_book.answer(Carried::of({"a1"})), TagState::unresolved());
    EXPECT_EQ(no_book.answer(Carried::nothing()), TagState::untagged());
    // Empty caches still make a book, and every code names no one.
    EXPECT_EQ(with_book(cached({}), roster({})).answer(Carried::of({"a1"})).is, TagState::Is::Unknown);
}

TEST(TagStanding, StandsAgainstWhatIsHeldNow) {
    const Tagging now = with_book(cached({{7, {"a1"}}, {9, {"b1"}}}, 5), roster({7, 9}, 6));
    Tagging rereading = now;
    rereading.rereading = true;
    const Against current{now.book->against.codes, now.book->against.roster, std::nullopt, std::nullopt};
    // These digests are meant to differ from those of the book in now, so an answer recorded with
    // them is out of date.
    const Against older{1, 2, std::nullopt, std::nullopt};
    // The digests are 0, but the pull times 5 and 6 are those of the caches in now. Matching times
    // are enough for Current; with the roster's time absent, as in the next value, the answer is
    // stale.
    const Against timed_same{0, 0, 5, 6};
    const Against timed_codes_only{0, 0, 5, std::nullopt};
    Tagging none;
    Tagging key_missing;
    key_missing.key_missing = true;
    using S = TagStanding;
    struct Case {
        std::string_view name;
        TagState tag;
        const Tagging* tagging;
        TagStanding standing;
        bool reread;
    };
    // A missing key outranks even matching digests. Subject 8 is not on the roster {7, 9}, so its
    // answer no longer matches, and a running reread does not soften that to Checking. An answer
    // recorded against nothing also stays Stale during a reread, while an unresolved one becomes
    // Checking.
    const Case cases[] = {
        {"not read", TagState::not_read(), &now, {S::Is::NotRead}, true},
        {"untagged", TagState::untagged(), &none, {S::Is::Untagged}, false},
        {"unreadable", TagState::unreadable(), &now, {S::Is::Unreadable}, false},
        {"current", TagState::of({SubjectId{7}}, current), &now, {S::Is::Current}, false},
        {"timed, same times", TagState::of({SubjectId{7}}, timed_same), &now, {S::Is::Current}, false},
        {"timed, codes only", TagState::unknown(timed_codes_only), &now, S::stale(WhileStale::Stale), true},
        {"older, still named", TagState::of({SubjectId{9}}, older), &now, S::stale(WhileStale::Stale), true},
        {"older while rereading", TagState::of({SubjectId{9}}, older), &rereading, S::stale(WhileStale::Checking),
         true},
        {"no longer named", TagState::of({SubjectId{8}}, older), &rereading, S::stale(WhileStale::NoLongerMatches),
         true},
        {"subjects against nothing", TagState::of({SubjectId{7}}, {}), &rereading, S::stale(WhileStale::Stale), true},
        {"unknown against nothing", TagState::unknown({}), &rereading, S::stale(WhileStale::Stale), true},
        {"unresolved", TagState::unresolved(), &now, S::stale(WhileStale::Stale), true},
        {"unresolved while rereading", TagState::unresolved(), &rereading, S::stale(WhileStale::Checking), true},
        {"no book", TagState::unresolved(), &none, {S::Is::NotOnThisMachine}, false},
        {"no key", TagState::of({SubjectId{7}}, current), &key_missing, {S::Is::NoKey}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(standing(c.tag, *c.tagging), c.standing);
        // Over these cases a reread is wanted for NotRead, for NoKey and for each kind of stale.
        // Untagged, Unreadable, Current and NotOnThisMachine are left alone, as another reading
        // would not help now.
        EXPECT_EQ(needs_reading(c.tag, *c.tagging), c.reread);
    }
}

TEST(TagJson, WritesAndReadsLeniently) {
    const TagState tag = TagState::of({SubjectId{3}, SubjectId{12}}, Against{10, 20, std::nullopt, 7});
    // The absent codes_at_ms is left out rather than written as null. The text is compared whole,
    // so the order of the members is pinned too.
    const std::string text = json::write_compact(write_json(tag));
    EXPECT_EQ(text, R"({"is":"subjects","subjects":[3,12],"against":{"codes":10,"roster":20,"roster_at_ms":7}})");
    EXPECT_EQ(lenient(text), tag);
    EXPECT_EQ(json::write_compact(write_json(TagState::unresolved())), R"({"is":"unresolved"})");

    struct Case {
        std::string_view text;
        TagState tag;
    };
    // Valid JSON of the wrong shape reads as NotRead, so the photo is simply read again. Unknown
    // members are ignored and a missing digest becomes 0. A null is accepted for a time but not
    // for a digest: {"codes_at_ms":null,"codes":4} gives codes 4, while {"codes":null,"roster":3}
    // gives NotRead.
    const Case cases[] = {
        {R"({"is":"unknown","against":{},"extra":1})", TagState::unknown({})},
        {R"({"is":"unknown","against":{"codes_at_ms":null,"codes":4}})", TagState::unknown({4, 0, {}, {}})},
        {R"({"is":"subjects","subjects":"7","against":{}})", TagState::not_read()},
        {R"({"is":"subjects","against":{}})", TagState::not_read()},
        {R"({"is":"unknown","against":{"codes":"x"}})", TagState::not_read()},
        {R"({"is":"sideways"})", TagState::not_read()},
        {R"(null)", TagState::not_read()},
        {R"("untagged")", TagState::not_read()},
        {R"({"is":"untagged"})", TagState::untagged()},
        {R"({"is":"unknown","against":{"codes":null,"roster":3}})", TagState::not_read()},
        {R"({"is":"unknown","against":{"codes":3,"roster":null}})", TagState::not_read()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lenient(c.text), c.tag);
    }
    // Text cut off in the middle is not JSON at all. It gives no value, which callers can tell
    // apart from NotRead.
    EXPECT_FALSE(lenient(R"({"is":"subjects","subj)").has_value());
}

// Hands back whatever the case has set and ignores directory, key, user and job, so a case can
// take one cache away by resetting its optional. Calls to codes() are counted; calls to roster()
// are not.
class FakeCaches : public TagCaches {
public:
    std::optional<sealed::codes_cache::CachedCodes> codes_held;
    std::optional<HeldRoster> roster_held;
    // Mutable because codes() is const in the interface and still has to count.
    mutable int opened = 0;
    std::optional<sealed::codes_cache::CachedCodes> codes(const std::filesystem::path&, const sealed::SealingKey&,
                                                          std::string_view, JobId) const override {
        ++opened;
        return codes_held;
    }
    std::optional<HeldRoster> roster(const std::filesystem::path&, const sealed::SealingKey&, std::string_view,
                                     JobId) const override {
        return roster_held;
    }
};

TEST(TaggingRead, OpensTheCachesOrNotesAMissingKey) {
    testing::FixtureDir dir;
    FakeCaches caches;
    caches.codes_held = cached({{7, {"a1"}}});
    caches.roster_held = roster({7});
    const std::array<std::uint8_t, 32> key_bytes{1};
    const std::optional<sealed::SealingKey> key = sealed::SealingKey(key_bytes);

    const Tagging opened = Tagging::read(dir.path(), "anna", JobId{12}, "CODE=", key, caches);
    ASSERT_TRUE(opened.book);
    EXPECT_EQ(opened.answer(Carried::of({"a1"})).subjects, std::vector<SubjectId>{SubjectId{7}});

    // One cache is not enough: with the codes held but no roster there is no book.
    caches.roster_held.reset();
    EXPECT_FALSE(Tagging::read(dir.path(), "anna", JobId{12}, "CODE=", key, caches).book);

    std::filesystem::create_directories(dir / "anna");
    // The content does not matter, since without a key nothing can be unsealed. That the file
    // exists is what makes the key count as missing: job 12 has one and sets the flag, job 13 has
    // none and does not.
    testing::write_file(codes_path(dir / "anna", JobId{12}), bytes_of("sealed"));
    EXPECT_EQ(codes_path(dir / "anna", JobId{12}).filename(), "12.roster.codes");
    EXPECT_TRUE(Tagging::read(dir.path(), "anna", JobId{12}, "CODE=", std::nullopt, caches).key_missing);
    EXPECT_FALSE(Tagging::read(dir.path(), "anna", JobId{13}, "CODE=", std::nullopt, caches).key_missing);
    // An empty prefix is stored as no prefix. There is then nothing to look for, so the key is not
    // reported missing although job 12's file is there.
    const Tagging no_prefix = Tagging::read(dir.path(), "anna", JobId{12}, "", std::nullopt, caches);
    EXPECT_FALSE(no_prefix.prefix);
    EXPECT_FALSE(no_prefix.key_missing);

    // Set back to zero so that the count below covers the ".." call alone. Such a name would lead
    // out of the data directory, so it has to be turned down before a cache is asked for.
    caches.opened = 0;
    EXPECT_FALSE(Tagging::read(dir.path(), "..", JobId{12}, "CODE=", key, caches).book);
    EXPECT_EQ(caches.opened, 0);
    // Without a value to go by, the prefix falls back to "CODE=".
    EXPECT_EQ(TagInputs::of_the_provider(std::nullopt).prefix, "CODE=");
}

// Encoded once on first use and kept for the whole run, so the returned reference stays valid.
const Bytes& picture() {
    static const Bytes image = testing::encode_jpeg(16, 16);
    return image;
}

testing::Exif with_copyright(std::string text) {
    testing::Exif exif;
    exif.ifd0_extra.push_back(testing::TiffField::ascii(0x8298, std::move(text)));
    return exif;
}

TEST(TagHeader, CapturesTheCodeBearingPart) {
    testing::FixtureDir dir;
    // read_header takes a path, so the bytes go to disk first. Each call uses its own file name.
    auto header_in = [&](std::string_view name, const Bytes& bytes, Container container) {
        testing::write_file(dir / name, bytes);
        return tag::read_header(dir / name, container);
    };
    // Nothing and an empty optional differ: Nothing means that the file was read but yielded no
    // usable header, an empty optional that the file was not there, as with vanished.jpg at the
    // end.
    auto is_nothing = [](const std::optional<tag::Header>& h) { return h && std::holds_alternative<tag::Nothing>(*h); };

    const Bytes jpeg = testing::make_jpeg({.exif = with_copyright("CODE=a1"), .image = picture()});
    auto captured = header_in("a.jpg", jpeg, Container::jpeg);
    ASSERT_TRUE(captured && std::holds_alternative<tag::Jpeg>(*captured));
    EXPECT_EQ(std::get<tag::Jpeg>(*captured).bytes, testing::header_of(jpeg));

    // Fill bytes before a marker are kept; the FF of FF DA is not.
    Bytes filled = {0xFF, 0xD8, 0xFF, 0xFF, 0xFE, 0x00, 0x03, 'x', 0xFF, 0xFF, 0xDA, 0x00};
    captured = header_in("fill.jpg", filled, Container::jpeg);
    ASSERT_TRUE(captured && std::holds_alternative<tag::Jpeg>(*captured));
    // Nine bytes are SOI (2), the comment segment with its fill byte (6) and one fill byte before
    // SOS. The FF at index 9 belongs to FF DA.
    EXPECT_EQ(std::get<tag::Jpeg>(*captured).bytes, Bytes(filled.begin(), filled.begin() + 9));

    // 5 MiB of APP1 segments pass the cap.
    testing::JpegFixture big{.image = picture()};
    // 81 payloads of 65000 bytes make 5,265,000, just above 5 MiB (5,242,880). With 80 they would
    // come to 5,200,000 and stay below it.
    for (int i = 0; i < 81; ++i) big.extra.push_back(testing::jpeg_segment(0xE1, Bytes(65000, 'x')));
    EXPECT_TRUE(is_nothing(header_in("big.jpg", testing::make_jpeg(big), Container::jpeg)));
    // The file ends before any SOS, so there is no complete header. In the next line the segment
    // claims 64 bytes that the file does not have.
    EXPECT_TRUE(is_nothing(header_in("eoi.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, Container::jpeg)));
    EXPECT_TRUE(is_nothing(header_in("short.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40}, Container::jpeg)));

    // Chunks after the image data are captured; IDAT is not.
    const Bytes text = testing::png_chunk("tEXt", bytes_of(std::string_view("Comment\0CODE=a1", 15)));
    const Bytes png = testing::make_png({.after_idat = {text}});
    captured = header_in("a.png", png, Container::png);
    ASSERT_TRUE(captured && std::holds_alternative<tag::Png>(*captured));
    const Bytes& png_bytes = std::get<tag::Png>(*captured).bytes;
    EXPECT_NE(std::search(png_bytes.begin(), png_bytes.end(), text.begin(), text.end()), png_bytes.end());
    // Offset 33 is the signature (8) plus the IHDR chunk (25). The eight bytes there are the
    // length and type of the next chunk, IDAT here, and they must not turn up in the capture.
    EXPECT_EQ(std::search(png_bytes.begin(), png_bytes.end(), png.begin() + 33, png.begin() + 41), png_bytes.end());
    // The last 12 bytes are the IEND chunk: length, type and CRC without data. A PNG that stops
    // before it gives Nothing, not a partial capture.
    EXPECT_TRUE(is_nothing(header_in("cut.png", Bytes(png.begin(), png.end() - 12), Container::png)));

    EXPECT_TRUE(is_nothing(header_in("bad.tif", bytes_of("not a tiff at all"), Container::tiff)));
    EXPECT_FALSE(tag::read_header(dir / "vanished.jpg", Container::jpeg));
}

// Gives the same answer whatever path, size or time is asked about, so each step of the case below
// decides the provenance by assigning answer.
class FakeSnapshot : public LedgerSnapshot {
public:
    Original answer;
    Original original(std::string_view, std::uint64_t, std::int64_t,
                      std::optional<std::span<const std::uint8_t>>) const override {
        return answer;
    }
};

class FakeLedger : public PhotoLedger {
public:
    // Null stands for a ledger that could not be read.
    std::shared_ptr<const LedgerSnapshot> held;
    std::shared_ptr<const LedgerSnapshot> snapshot() const override { return held; }
};

TEST(Tagged, ReadsCodesFromTheOriginal) {
    testing::FixtureDir dir;
    const Bytes coded = testing::make_jpeg({.exif = with_copyright("CODE=a1"), .image = picture()});
    const Bytes plain = testing::make_jpeg({.exif = with_copyright("Studio"), .image = picture()});
    testing::write_file(dir / "coded.jpg", coded);
    testing::write_file(dir / "plain.jpg", plain);
    const TagCandidate coded_photo{dir / "coded.jpg", coded.size(), 0};
    const TagCandidate plain_photo{dir / "plain.jpg", plain.size(), 0};

    // The cache holds "A1" and the photo carries "a1", so the lookup has to disregard case here
    // too.
    const Tagging tagging = with_book(cached({{7, {"A1"}}}), roster({7}));
    const Against read{tagging.book->against.codes, tagging.book->against.roster, std::nullopt, std::nullopt};

    // The ledger shares this object, so a new answer set through this pointer is what the next
    // call sees, with no need to set held again.
    auto snapshot = std::make_shared<FakeSnapshot>();
    FakeLedger ledger;
    ledger.held = snapshot;

    snapshot->answer = Original{Original::Is::Own, {}};
    EXPECT_EQ(tagged(tag::read_header, tagging, Provenance::of(ledger), coded_photo, Container::jpeg),
              TagState::of({SubjectId{7}}, read));
    // Written by this application: the saved header decides.
    snapshot->answer = Original{Original::Is::Saved, testing::header_of(plain)};
    // The file on disk still carries CODE=a1. Untagged shows that the saved header, taken from the
    // photo without a code, was read in its place.
    EXPECT_EQ(tagged(tag::read_header, tagging, Provenance::of(ledger), coded_photo, Container::jpeg),
              TagState::untagged());
    // A saved PNG original: its 8-byte length, then the PNG.
    const Bytes png = testing::make_png({.exif = with_copyright("CODE=a1")});
    Bytes saved_png(8, 0);
    // The length is big-endian and just its two lowest bytes are filled: 300 (0x012C) would give
    // 01 at index 6 and 2C at index 7. The fixture must therefore stay below 65536 bytes.
    saved_png[7] = static_cast<std::uint8_t>(png.size() & 0xFF);
    saved_png[6] = static_cast<std::uint8_t>(png.size() >> 8);
    saved_png.insert(saved_png.end(), png.begin(), png.end());
    snapshot->answer = Original{Original::Is::Saved, saved_png};
    // The file on disk is a JPEG without a code and is passed as one, so the subject can have come
    // from the saved PNG alone. The saved bytes, not the container argument, decide how they are
    // read.
    EXPECT_EQ(tagged(tag::read_header, tagging, Provenance::of(ledger), plain_photo, Container::jpeg),
              TagState::of({SubjectId{7}}, read));
    // A write stands and its original is unknown: codes found count as disagreeing.
    snapshot->answer = Original{Original::Is::Unknown, {}};
    EXPECT_EQ(tagged(tag::read_header, tagging, Provenance::of(ledger), coded_photo, Container::jpeg),
              TagState::unknown(read));
    ledger.held.reset();  // the ledger would not read
    Tagging no_book;
    no_book.prefix = "CODE=";
    // Without a snapshot the call still gives an answer. As there is no book either, that answer
    // is Unresolved.
    EXPECT_EQ(tagged(tag::read_header, no_book, Provenance::of(ledger), coded_photo, Container::jpeg),
              TagState::unresolved());

    Tagging key_missing = no_book;
    key_missing.key_missing = true;
    const Provenance own{nullptr, Original{Original::Is::Own, {}}, nullptr};
    // With the key missing, a photo that carries codes gets no answer at all, so nothing
    // misleading is kept. One without codes is Untagged all the same, as no lookup is needed.
    EXPECT_EQ(tagged(tag::read_header, key_missing, own, coded_photo, Container::jpeg), std::nullopt);
    EXPECT_EQ(tagged(tag::read_header, key_missing, own, plain_photo, Container::jpeg), TagState::untagged());
    // A Tagging without a prefix has nothing to search for, so even the coded photo is Untagged.
    EXPECT_EQ(tagged(tag::read_header, Tagging{}, own, coded_photo, Container::jpeg), TagState::untagged());

    const TagCandidate gone{dir / "gone.jpg", 0, 0};
    // A file that is gone yields no answer, while one that is there but cannot be parsed yields
    // Unreadable, which the standing cases do not read again.
    EXPECT_EQ(tagged(tag::read_header, tagging, own, gone, Container::jpeg), std::nullopt);
    testing::write_file(dir / "broken.jpg", bytes_of("not a jpeg"));
    EXPECT_EQ(tagged(tag::read_header, tagging, own, {dir / "broken.jpg", 10, 0}, Container::jpeg),
              TagState::unreadable());
}

}  // namespace
}  // namespace zev::photo
