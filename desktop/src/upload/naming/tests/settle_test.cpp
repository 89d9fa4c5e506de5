/*
 * Drives settle, adopt_elsewhere and restored with small hand-built inputs and compares the events
 * they return. A test builds its past by replaying events into a ledger::Record, pairs it with a
 * confirmed upload and album listings, and passes the current time as a plain number, so no clock,
 * disk or network is involved. The functions' results reach a record only when a test replays
 * them, as the maybe-duplicate test does to show that the second call stays quiet. The last test
 * swaps fixed cases for seeded random ones and checks a single rule over 300 rounds.
 */
#include "desktop/src/upload/naming/settle.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/upload/name_key.hpp"

namespace zev::upload::naming {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::ConfirmedUpload;
using ::zev::provider::ListedKind;
using ::zev::provider::PhotoId;
using ::zev::provider::PhotoKind;
using ::zev::provider::UploadFrame;
namespace ZEV_TEST_FILE {

using ledger::Event;
using ledger::Fix;

// Gives small numbers a readable photo id: photo(7) is 00000000-0000-0000-0000-000000000007. The
// parse result is dereferenced unchecked, so n must not be negative, which would put a minus sign
// among the digits.
PhotoId photo(int n) {
    // Twelve digits and the closing null.
    char digits[13];
    std::snprintf(digits, sizeof digits, "%012d", n);
    return *PhotoId::parse(std::string("00000000-0000-0000-0000-") + digits);
}
constexpr AlbumId A{1};
constexpr AlbumId B{2};

// The frames carry no album of their own, so they fall to one_album, "Class 4B". A test that wants
// a frame elsewhere appends it by hand.
ConfirmedUpload upload_of(std::vector<std::string> frames, PhotoKind kind = PhotoKind::individual) {
    ConfirmedUpload out;
    out.one_album = "Class 4B";
    for (std::string& f : frames)
        out.frames.push_back(UploadFrame{std::move(f), std::nullopt, kind, provider::PhotoFormat::jpeg, {}, 1});
    return out;
}

// Every frame's file sends as {10, 1} and is {12, 2} on disk.
NowOf same_file() {
    // The sent and on-disk bodies differ on purpose, so a test can show that a listed photo is
    // recognised by either one.
    return
        [](const std::string&) { return std::optional<FrameNow>(FrameNow{"d", Sent{SizeCrc{10, 1}}, SizeCrc{12, 2}}); };
}

ListedKind listed_kind(std::optional<PhotoKind> kind) {
    if (!kind) return ListedKind::unknown;
    return *kind == PhotoKind::group ? ListedKind::group : ListedKind::individual;
}
// The default body {99, 9} matches neither body of same_file, so a photo listed without a body
// occupies its name but is not taken for a copy of the frame.
AlbumPhoto listed(int id, std::string name, std::optional<PhotoKind> kind = PhotoKind::individual,
                  SizeCrc body = {99, 9}) {
    return AlbumPhoto{photo(id), std::move(name), body.size, body.crc, listed_kind(kind), false};
}

// The name each frame gets, in event order.
std::vector<std::pair<std::string, std::string>> named(const std::vector<Event>& events) {
    // Events of other types are dropped here, so a comparison through this helper says nothing
    // about adoptions or fixes. Tests that care about those look at the events themselves.
    std::vector<std::pair<std::string, std::string>> out;
    for (const Event& e : events)
        if (const auto* n = std::get_if<Event::Named>(&e.value)) out.emplace_back(n->frame, n->name);
    return out;
}

using Names = std::vector<std::pair<std::string, std::string>>;

TEST(Settle, FramesGetTheFirstFreeCandidateOfTheirShape) {
    ledger::Record none;
    auto settle_in = [&](std::vector<std::string> frames, std::vector<AlbumPhoto> photos) {
        return named(
            settle(none, upload_of(std::move(frames)), "Class 4B", AlbumListing{std::move(photos), A}, same_file(), 0));
    };
    // Both frames end in IMG.jpg, so each takes its folder as a prefix and neither gets the bare
    // name. The events come sorted by frame, not in the order given.
    EXPECT_EQ(settle_in({"b/IMG.jpg", "a/IMG.jpg"}, {}),
              (Names{{"a/IMG.jpg", "a_IMG.jpg"}, {"b/IMG.jpg", "b_IMG.jpg"}}));
    EXPECT_EQ(settle_in({"x/IMG.jpg"}, {}), (Names{{"x/IMG.jpg", "IMG.jpg"}}));
    // The listed IMG.JPG differs only in case, yet it blocks IMG.jpg, so the folder form is next.
    EXPECT_EQ(settle_in({"x/IMG.jpg"}, {listed(1, "IMG.JPG")}), (Names{{"x/IMG.jpg", "x_IMG.jpg"}}));
    // With the bare and the folder form both taken, a number goes between folder and name.
    EXPECT_EQ(settle_in({"x/IMG.jpg"}, {listed(1, "IMG.JPG"), listed(2, "x_IMG.jpg")}),
              (Names{{"x/IMG.jpg", "x_2_IMG.jpg"}}));
    // Neither frame has a folder name to prefix, so the second one is numbered instead. "/IMG.jpg"
    // comes first because a slash sorts before a letter.
    EXPECT_EQ(settle_in({"IMG.jpg", "/IMG.jpg"}, {}), (Names{{"/IMG.jpg", "IMG.jpg"}, {"IMG.jpg", "2_IMG.jpg"}}));

    // Frames planned for "Class 4b" are settled in the album named "CLASS 4B"; others are not.
    ConfirmedUpload mixed = upload_of({"a.jpg"});
    // The frame's own album, "Other", overrides one_album, so only a.jpg is settled below.
    mixed.frames.push_back(UploadFrame{"b.jpg", "Other", PhotoKind::individual, provider::PhotoFormat::jpeg, {}, 1});
    EXPECT_EQ(named(settle(none, mixed, "CLASS 4B", AlbumListing{{}, A}, same_file(), 0)), (Names{{"a.jpg", "a.jpg"}}));
    // A frame whose file cannot be read or sent is not named.
    NowOf unreadable = [](const std::string&) { return std::optional<FrameNow>(); };
    EXPECT_TRUE(settle(none, upload_of({"a.jpg"}), "Class 4B", AlbumListing{{}, A}, unreadable, 0).empty());
}

TEST(Settle, AListedCopyOfTheFrameIsAdoptedByTheBestRankedName) {
    ledger::Record none;
    // The body is the one the frame would send, and the name is the frame's second candidate,
    // which is enough to adopt it.
    std::vector<AlbumPhoto> photos = {listed(1, "x_IMG.jpg", PhotoKind::individual, {10, 1})};
    auto events = settle(none, upload_of({"x/IMG.jpg"}), "Class 4B", AlbumListing{photos, A}, same_file(), 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Event(Event::Adopted{"x/IMG.jpg", A, "x_IMG.jpg", photo(1), "d", {10, 1}, {12, 2}, false}));

    // This copy matches the on-disk body instead. It is listed last but holds the first candidate,
    // IMG.jpg, so the rank of the name decides and not the listing order.
    photos.push_back(listed(2, "IMG.jpg", PhotoKind::individual, {12, 2}));
    events = settle(none, upload_of({"x/IMG.jpg"}), "Class 4B", AlbumListing{photos, A}, same_file(), 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<Event::Adopted>(events[0].value).photo, photo(2));

    // Unrelated name, other kind, no kind: named instead.
    std::vector<AlbumPhoto> strangers = {listed(3, "other.jpg", PhotoKind::individual, {10, 1}),
                                         listed(4, "IMG.jpg", PhotoKind::group, {10, 1}),
                                         listed(5, "x_IMG.jpg", std::nullopt, {10, 1})};
    // None of the three is adopted though each has the sent body. The last two still occupy
    // IMG.jpg and x_IMG.jpg, which leaves x_2_IMG.jpg as the first free name.
    EXPECT_EQ(named(settle(none, upload_of({"x/IMG.jpg"}), "Class 4B", AlbumListing{strangers, A}, same_file(), 0)),
              (Names{{"x/IMG.jpg", "x_2_IMG.jpg"}}));
}

TEST(Settle, AFrameTriedThreeTimesGetsItsOldestLostNameBackAfterAnHour) {
    ledger::Record r;
    auto send = [&](std::int64_t at, std::string name) {
        // No answer or failure follows, so the attempt stays pending until the next Sending for
        // the same frame turns its name into a lost one.
        r.replay({at, Event::Sending{
                          "F.jpg", A, std::move(name), "d", {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt}});
    };
    send(1000, "one.jpg");
    send(2000, "two.jpg");
    send(3000, "F.jpg");  // pending: two lost names and a pending attempt make three tries
    auto at = [&](std::int64_t now) {
        return named(settle(r, upload_of({"F.jpg"}), "Class 4B", AlbumListing{{}, A}, same_file(), now));
    };
    // The hour runs from the oldest try, at 1000: at 3,600,999 nothing is named, and one
    // millisecond later one.jpg comes back, although the other two tries are still less than an
    // hour old.
    EXPECT_TRUE(at(1000 + 3'599'999).empty());
    EXPECT_EQ(at(1000 + 3'600'000), (Names{{"F.jpg", "one.jpg"}}));
}

// Three posts a stop cut off leave three names that may hold the photo; they
// are not taken again, but, not being answers lost on the way, they do not
// hold the frame back an hour: it is named afresh at once.
TEST(Settle, NamesLeftByPostsAStopCutOffDoNotCountAsTries) {
    ledger::Record r;
    std::int64_t at = 1000;
    for (const char* name : {"ann.jpg", "2_ann.jpg", "3_ann.jpg"}) {
        r.replay(
            {at++, Event::Sending{"ann.jpg", A, name, "d", {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt}});
        // The true flag sets these failures apart: the name stays among the lost ones, but the
        // attempt is not counted as a try.
        r.replay({at++, Event::Failed{"ann.jpg", true}});
    }
    // Makes sure the names really are remembered as lost; otherwise the next check could not show
    // that they are skipped.
    ASSERT_EQ(r.frame("ann.jpg").lost_names.size(), 3u);
    EXPECT_EQ(named(settle(r, upload_of({"ann.jpg"}), "Class 4B", AlbumListing{{}, A}, same_file(), at)),
              (Names{{"ann.jpg", "4_ann.jpg"}}));
    // The same three names lost on the way are three tries: no name within the hour.
    ledger::Record lost;
    at = 1000;
    for (const char* name : {"ann.jpg", "2_ann.jpg", "3_ann.jpg"})
        lost.replay(
            {at++, Event::Sending{"ann.jpg", A, name, "d", {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt}});
    // Two lost names and the pending third make three tries, and at is only 1003, far inside the
    // hour.
    EXPECT_TRUE(named(settle(lost, upload_of({"ann.jpg"}), "Class 4B", AlbumListing{{}, A}, same_file(), at)).empty());
}

TEST(Settle, PhotosUnderLostNamesAreListedAsMaybeDuplicatesOnce) {
    ledger::Record r;
    r.replay({1, Event::Sending{"F.jpg", A, "F.jpg", "d", {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt}});
    r.replay({2, Event::Failed{"F.jpg"}});
    r.replay({3, Event::Sending{"F.jpg", A, "F.jpg", "d", {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt}});
    std::vector<AlbumPhoto> photos = {listed(7, "f.JPG")};
    // The listed f.JPG meets the lost name F.jpg despite its case, but its body {99, 9} is not the
    // frame's, so it is reported and not adopted.
    auto events = settle(r, upload_of({"F.jpg"}), "Class 4B", AlbumListing{photos, A}, same_file(), 0);
    // Only the first event is pinned down; others may follow it.
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0], Event(Event::ToFix{"F.jpg", photo(7), "f.JPG", Fix{Fix::MaybeDuplicate{}}, {}}));
    // The record learns of the report only through this replay, and that is what keeps the next
    // call from repeating it.
    r.replay({4, events[0]});
    events = settle(r, upload_of({"F.jpg"}), "Class 4B", AlbumListing{photos, A}, same_file(), 0);
    for (const Event& e : events) EXPECT_FALSE(std::holds_alternative<Event::ToFix>(e.value));
}

TEST(AdoptElsewhere, TakesTheBestCopyOutsideThePlannedAlbum) {
    ledger::Record none;
    // Album B holds the second-ranked name, album 5 the best one, and A an equally good copy that
    // must be passed over because A is the planned album.
    std::vector<AlbumListing> listings = {
        AlbumListing{{listed(1, "x_IMG.jpg", PhotoKind::individual, {10, 1})}, B},
        AlbumListing{{listed(2, "IMG.jpg", PhotoKind::individual, {12, 2})}, AlbumId{5}},
        AlbumListing{{listed(3, "IMG.jpg", PhotoKind::individual, {12, 2})}, A},
    };
    auto planned = [](const UploadFrame&) { return PlannedAlbum{PlannedAlbum::Kind::album, A}; };
    auto events = adopt_elsewhere(none, upload_of({"x/IMG.jpg"}), planned, listings, same_file());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              Event(Event::Adopted{"x/IMG.jpg", AlbumId{5}, "IMG.jpg", photo(2), "d", {10, 1}, {12, 2}, false}));
    auto skip = [](const UploadFrame&) { return PlannedAlbum{}; };
    // A default PlannedAlbum names no album, and then nothing is adopted even though matching
    // copies are listed.
    EXPECT_TRUE(adopt_elsewhere(none, upload_of({"x/IMG.jpg"}), skip, listings, same_file()).empty());
}

TEST(Restored, GonePhotosListedAgainAreTakenBackOnce) {
    ledger::Record empty;
    EXPECT_TRUE(restored(empty, {}, true).empty());

    ledger::Record r;
    for (int n : {1, 2}) {
        // Each round leaves one photo sent, answered and then gone, so the frame ends with two
        // gone photos and none present.
        r.replay(
            {n, Event::Sending{
                    "F", A, "f" + std::to_string(n), "d", {1, 1}, {2, 2}, std::nullopt, std::nullopt, std::nullopt}});
        r.replay({n, Event::Answered{"F", photo(n)}});
        r.replay({n, Event::Gone{"F", photo(n)}});
    }
    std::vector<AlbumListing> listings = {AlbumListing{{listed(2, "f2"), listed(1, "f1")}, A}};
    auto events = restored(r, listings, true);
    ASSERT_EQ(events.size(), 2u);
    // No file lookup is passed in, so the digest and both bodies come from the recorded Sending.
    // The last field is true here, where adoptions by settle have false.
    EXPECT_EQ(events[0], Event(Event::Adopted{"F", A, "f2", photo(2), "d", {1, 1}, {2, 2}, true}));
    // The frame takes back one photo only; the other becomes a maybe-duplicate for the
    // photographer to judge.
    EXPECT_EQ(events[1], Event(Event::ToFix{"F", photo(1), "f1", Fix{Fix::MaybeDuplicate{}}, {}}));

    // A maybe-duplicate about a gone photo no listing shows is gone only when every album was listed.
    r.replay({9, Event::ToFix{"G", photo(1), "f1", Fix{Fix::MaybeDuplicate{}}, {}}});
    // With some albums unlisted, the photo's absence proves nothing, so no event is made.
    EXPECT_EQ(restored(r, {}, false), std::vector<Event>{});
    EXPECT_EQ(restored(r, {}, true), (std::vector<Event>{Event::Gone{"G", photo(1)}}));
}

TEST(Settle, NoTwoNamesChosenInOneAlbumShareAKey) {
    // Spellings that are easily confused: case, full-width letters, a leading space, a ligature,
    // an accent composed, decomposed or absent, and a name that already looks numbered.
    const std::vector<std::string> names = {"IMG.jpg",      "img.JPG",  "\uFF29\uFF2D\uFF27.jpg", " Img.jpg",
                                            "\uFB01le.jpg", "file.jpg", "Caf\u00E9.jpg",          "Cafe\u0301.jpg",
                                            "CAFE.jpg",     "2_IMG.jpg"};
    const std::vector<std::string> folders = {"", "a/", "A/", "\uFF41/", "@x/", "b/", "x/a/"};
    // The fixed seed repeats the same draws on every run, so a failing round can be reproduced.
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; ++round) {
        std::set<std::string> frames;
        // Two to eight distinct frames; the lists give 70 different paths, so the loop below can
        // always fill the set.
        std::size_t count = 2 + random() % 7;
        while (frames.size() < count)
            frames.insert(folders[random() % folders.size()] + names[random() % names.size()]);
        std::vector<AlbumPhoto> photos;
        for (std::size_t i = random() % 4; i > 0; --i)
            photos.push_back(listed(static_cast<int>(i), names[random() % names.size()]));
        ledger::Record none;
        auto events = settle(none, upload_of({frames.begin(), frames.end()}), "Class 4B", AlbumListing{photos, A},
                             same_file(), 0);
        std::set<upload_names::NameKey> keys;
        // Listed photos may share a key among themselves, so the result of insert is ignored here
        // and checked only for chosen names.
        for (const AlbumPhoto& p : photos) keys.insert(upload_names::NameKey::of(p.file_name));
        std::size_t chosen = 0;
        for (const auto& [frame, name] : named(events)) {
            SCOPED_TRACE(frame + " -> " + name);
            EXPECT_TRUE(keys.insert(upload_names::NameKey::of(name)).second);
            ++chosen;
        }
        // Without this count the test would pass if settle named nothing. It can demand every
        // frame because the listed bodies rule out adoption.
        EXPECT_EQ(chosen, frames.size());
    }
}

}  // namespace
}  // namespace zev::upload::naming
