/*
 * Tests how `next` and `next_undelivered` choose a frame's next step, and how listings, versions
 * and the need for a name are worked out. Most cases follow one frame, "F", whose photo H sits in
 * album A. Helpers replay events into a record and build a listing, then a test changes one
 * circumstance at a time and compares the answer. The default values agree with each other, so a
 * frame built from them counts as up to date until a test alters something.
 */
#include "desktop/src/upload/naming/listing.hpp"

#include <gtest/gtest.h>

namespace zev::upload::naming {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::ListedKind;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
using ::zev::provider::PhotoKind;
namespace ZEV_TEST_FILE {

using ledger::Event;
using ledger::Fix;
using ledger::Refusal;
using ledger::Wrong;

// The parse result is dereferenced unchecked, so `c` must be a character that gives a valid id.
PhotoId photo(char c) { return *PhotoId::parse(std::string(8, c) + "-0000-0000-0000-000000000000"); }
const PhotoId H = photo('a');
const PhotoId X = photo('b');
constexpr AlbumId A{1};
constexpr AlbumId B{2};
constexpr AlbumId C{3};
// The ids ascend with their letters, which lets tests on order be read off the names: a plan given
// {PB, PA} is expected back as {PA, PB}.
constexpr PasswordId PA{10};
constexpr PasswordId PB{20};
constexpr PasswordId PC{30};

// No kind at all becomes `unknown`, for tests where the listing does not tell what a photo is.
ListedKind listed_kind(std::optional<PhotoKind> kind) {
    if (!kind) return ListedKind::unknown;
    return *kind == PhotoKind::group ? ListedKind::group : ListedKind::individual;
}
// The default body {10, 1} is the sent pair that `now_of` and `holding` use, so a photo listed
// without a body matches what the frame sent.
AlbumPhoto listed(const PhotoId& id, std::string name, std::optional<PhotoKind> kind = PhotoKind::individual,
                  SizeCrc body = {10, 1}) {
    return AlbumPhoto{id, std::move(name), body.size, body.crc, listed_kind(kind), false};
}

// Only the hash varies. `now_of("new")` is therefore a changed file by its hash alone, with the
// same sizes and CRCs as before.
FrameNow now_of(std::string sha256 = "d1") { return FrameNow{std::move(sha256), Sent{SizeCrc{10, 1}}, SizeCrc{12, 2}}; }

// The record of frame F holding photo H in album A, sent from "d1" as {10, 1}.
ledger::Record holding(std::vector<Event> more = {}, bool adopted = false) {
    // Both branches leave F with photo H in album A under the same hash and pairs; they differ in
    // whether the photo was adopted or sent and answered. Extra events are replayed last, on top
    // of that state.
    ledger::Record r;
    if (adopted) {
        r.replay({1, Event::Adopted{"F", A, "f.jpg", H, "d1", {10, 1}, {12, 2}, false}});
        r.replay({2, Event::ReadBack{"F", H, {}}});
    } else {
        r.replay(
            {1, Event::Sending{"F", A, "f.jpg", "d1", {10, 1}, {12, 2}, std::nullopt, std::nullopt, std::nullopt}});
        r.replay({2, Event::Answered{"F", H}});
    }
    for (Event& e : more) r.replay({3, std::move(e)});
    return r;
}

Listings fresh_of(AlbumId album, std::vector<AlbumPhoto> photos, bool agreed) {
    Listings l;
    if (agreed) {
        // The copy must be made before the call, since `photos` is moved from within it. Two equal
        // reads agree, so the result can be dereferenced.
        auto copy = photos;
        l.read(*AgreedListing::of(album, std::move(photos), copy));
    } else {
        l.read(AlbumListing{std::move(photos), album});
    }
    return l;
}

FramePlan plan(std::optional<AlbumId> album = A, std::vector<PasswordId> passwords = {},
               PhotoKind kind = PhotoKind::individual) {
    return FramePlan{album, "F", std::move(passwords), kind};
}

Next delete_step(Wrong why) { return Next::ListToFix{H, "f.jpg", Fix{Fix::Delete{why}}}; }

TEST(NextStep, ANewPhotoNeedsItsAlbumAnAgreedListingAndAName) {
    ledger::Record empty;
    Listings none;
    FrameNow refused{"d1", Sent{Refusal::code_remains}, SizeCrc{12, 2}};
    EXPECT_EQ(next(empty, plan(std::nullopt), now_of(), none), Next(Next::AlbumUnmade{}));
    // A refused file is reported even though its album is not made yet: the refusal comes before
    // the missing album.
    EXPECT_EQ(next(empty, plan(std::nullopt), refused, none), Next(Next::Unsendable{Refusal::code_remains}));
    // For a new photo a single read is not enough, and the step asks for an agreed one. The kept
    // listing below gets the same answer.
    EXPECT_EQ(next(empty, plan(), now_of(), fresh_of(A, {}, false)), Next(Next::ListAlbum{A, true}));
    Listings kept_only;
    std::vector<AlbumListing> kept = {AlbumListing{{}, A}};
    kept_only.every_album(kept);
    EXPECT_EQ(next(empty, plan(), now_of(), kept_only), Next(Next::ListAlbum{A, true}));
    EXPECT_EQ(next(empty, plan(), now_of(), fresh_of(A, {}, true)), Next(Next::Name{}));
    ledger::Record named;
    // The settled name is what turns the previous answer, `Name`, into `Send` under the same
    // agreed, empty listing.
    named.replay({1, Event::Named{"F", A, "f.jpg"}});
    EXPECT_EQ(next(named, plan(), now_of(), fresh_of(A, {}, true)), Next(Next::Send{"f.jpg"}));
    // Another photo listed under the settled name in another case.
    EXPECT_EQ(next(named, plan(), now_of(), fresh_of(A, {listed(X, "F.JPG")}, true)), Next(Next::Name{}));
}

TEST(NextStep, AHeldPhotoIsFoundBeforeItsKindAlbumAndFilingsAreLookedAt) {
    ledger::Record r = holding();
    // Looking for a photo already held starts with a plain read; the agreed one is asked for once
    // the photo is missing from it.
    EXPECT_EQ(next(r, plan(), now_of(), Listings{}), Next(Next::ListAlbum{A, false}));
    // Missing from a single read: read again, agreed; from an agreed read: send anew.
    EXPECT_EQ(next(r, plan(), now_of(), fresh_of(A, {}, false)), Next(Next::ListAlbum{A, true}));
    EXPECT_EQ(next(r, plan(), now_of(), fresh_of(A, {}, true)), Next(Next::Send{"f.jpg"}));
    // Listed in two other albums: the lower album id, fresh before kept.
    Listings moved = fresh_of(A, {}, true);
    // C comes from a fresh read and B from a kept one, so C wins although its id, 3, is higher
    // than B's 2. Without the fresh read, B is the answer.
    moved.read(AlbumListing{{listed(H, "in-c.jpg")}, C});
    std::vector<AlbumListing> kept = {AlbumListing{{listed(H, "in-b.jpg")}, B}};
    moved.every_album(kept);
    EXPECT_EQ(next(r, plan(), now_of(), moved), Next(Next::MovedTo{"in-c.jpg", C}));
    Listings only_kept = fresh_of(A, {}, true);
    only_kept.every_album(kept);
    EXPECT_EQ(next(r, plan(), now_of(), only_kept), Next(Next::MovedTo{"in-b.jpg", B}));

    // This listing is not agreed, yet it is enough for the steps below, because H is found in it.
    Listings here = fresh_of(A, {listed(H, "f.jpg")}, false);
    EXPECT_EQ(next(r, plan(A, {}, PhotoKind::group), now_of(), here), delete_step(Wrong::kind_changed));
    EXPECT_EQ(next(r, plan(B), now_of(), here), delete_step(Wrong::in_another_album));
    EXPECT_EQ(next(r, plan(std::nullopt), now_of(), here), delete_step(Wrong::in_another_album));
    // A photo taken over from the platform stays where it is listed.
    EXPECT_EQ(next(holding({}, true), plan(B, {PA}), now_of(), here), Next(Next::File{H, {PA}}));
    // The read-back is due, so it is the step even though kind, album and filings all fit the
    // plan.
    EXPECT_EQ(next(holding({Event::ReadBackDue{"F", H, false}}), plan(), now_of(), here), Next(Next::ReadBack{H}));
}

TEST(NextStep, PasswordTroubleIsSortedOutBeforeAChangedFile) {
    Listings here = fresh_of(A, {listed(H, "f.jpg")}, true);
    ledger::Record on_a = holding({Event::Filed{"F", H, {PA}}});
    // The file has changed too, but the filing under PA instead of PB is dealt with first, and for
    // that the list of photos under PB is needed.
    EXPECT_EQ(next(on_a, plan(A, {PB}), now_of("new"), here), Next(Next::ListFiled{PB}));
    Listings under_b = here;
    // The two listings differ in whether PB already has H. If it does, the fix is a move from PA
    // to PB; if it has just X, the fix is to replace the code.
    under_b.filed_under(PB, {H});
    EXPECT_EQ(next(on_a, plan(A, {PB}), now_of(), under_b), Next(Next::ListToFix{H, "f.jpg", Fix{Fix::Move{PA, PB}}}));
    Listings not_under_b = here;
    not_under_b.filed_under(PB, {X});
    EXPECT_EQ(next(on_a, plan(A, {PB}), now_of(), not_under_b),
              Next(Next::ListToFix{H, "f.jpg", Fix{Fix::ReplaceCode{PA, PB}}}));
    // Here PA is wrong while PC is right. With two filings recorded the answer is to delete the
    // photo, not to move it or replace a code, and the same holds when the plan wants no password
    // at all.
    ledger::Record on_a_c = holding({Event::Filed{"F", H, {PA, PC}}});
    EXPECT_EQ(next(on_a_c, plan(A, {PB, PC}), now_of(), not_under_b), delete_step(Wrong::filed_under_somebody_else));
    EXPECT_EQ(next(on_a_c, plan(A, {}), now_of(), here), delete_step(Wrong::filed_under_somebody_else));

    ledger::Record bare = holding();
    EXPECT_EQ(next(bare, plan(A, {PB, PA}), now_of(), here), Next(Next::File{H, {PA, PB}}));
    // A group photo is not filed, so the passwords in its plan leave nothing to do.
    EXPECT_EQ(next(bare, plan(A, {PB, PA}, PhotoKind::group), now_of(),
                   fresh_of(A, {listed(H, "f.jpg", PhotoKind::group)}, true)),
              Next(Next::Done{}));
    // Whether to file depends on the kind, so an unknown one stops the step when the plan has
    // passwords. H was recorded without trouble otherwise.
    EXPECT_EQ(next(bare, plan(A, {PA}), now_of(), fresh_of(A, {listed(H, "f.jpg", std::nullopt)}, true)),
              Next(Next::KindUnknown{}));
    EXPECT_EQ(next(bare, plan(), now_of(), here), Next(Next::Done{}));
}

TEST(NextStep, AChangedFileReplacesThePhotoUnderItsSettledName) {
    ledger::Record r = holding();
    // Replacing needs an agreed listing. The single read shows H, but the step is still to list
    // the album again.
    EXPECT_EQ(next(r, plan(), now_of("new"), fresh_of(A, {listed(H, "f.jpg")}, false)), Next(Next::ListAlbum{A, true}));
    EXPECT_EQ(next(r, plan(), now_of("new"), fresh_of(A, {listed(H, "f.jpg")}, true)), Next(Next::Replace{H, "f.jpg"}));
    FrameNow refused{"new", Sent{Refusal::unreadable}, SizeCrc{12, 2}};
    EXPECT_EQ(next(r, plan(), refused, fresh_of(A, {listed(H, "f.jpg")}, true)),
              Next(Next::Unsendable{Refusal::unreadable}));
    // Another photo under the same name: a new name in its own album, a fix elsewhere.
    Listings crowded = fresh_of(A, {listed(H, "x.jpg"), listed(X, "F.jpg")}, true);
    // H is listed as "x.jpg" while X has "F.jpg", which matches the record's "f.jpg" apart from
    // case, so the name cannot be used for the replacement.
    EXPECT_EQ(next(r, plan(), now_of("new"), crowded), Next(Next::Name{}));
    ledger::Record adopted = holding({}, true);
    // Unchanged, an adopted photo may stay in A when B is planned. Once the file has changed and
    // its name is occupied, it is to be deleted instead of renamed there.
    EXPECT_EQ(next(adopted, plan(B), now_of("new"), crowded), delete_step(Wrong::in_another_album));

    // The listing shows the body of a replacement whose answer never came.
    ledger::Record lost = holding(
        {Event::Sending{"F", A, "f.jpg", "d2", {30, 3}, {31, 4}, H, std::nullopt, std::nullopt},
         Event::Sending{"F", A, "f.jpg", "d2", {30, 3}, {31, 4}, H, std::nullopt, std::nullopt}, Event::Failed{"F"}});
    // The current file is "d1" again, but the listed body {30, 3} is the sent pair of the lost
    // "d2" replacement. The platform therefore shows the wrong version, and H is replaced once
    // more.
    EXPECT_EQ(next(lost, plan(), now_of(), fresh_of(A, {listed(H, "f.jpg", PhotoKind::individual, {30, 3})}, true)),
              Next(Next::Replace{H, "f.jpg"}));
    // Other listed bytes that match no lost replacement do not outdate the photo.
    EXPECT_EQ(next(lost, plan(), now_of(), fresh_of(A, {listed(H, "f.jpg", PhotoKind::individual, {77, 7})}, true)),
              Next(Next::Done{}));
}

TEST(NextStep, AnUndeliveredFrameIsListedToDeleteWhereItStillIs) {
    ledger::Record r = holding();
    // With nothing recorded for the frame there is nothing to delete, and no listing is asked for.
    EXPECT_EQ(next_undelivered(ledger::Record{}, "F", Listings{}), Next(Next::Done{}));
    EXPECT_EQ(next_undelivered(r, "F", Listings{}), Next(Next::ListAlbum{A, false}));
    EXPECT_EQ(next_undelivered(r, "F", fresh_of(A, {listed(H, "f.jpg")}, false)),
              delete_step(Wrong::no_longer_delivered));
    Listings moved = fresh_of(A, {}, false);
    moved.read(AlbumListing{{listed(H, "g.jpg")}, B});
    EXPECT_EQ(next_undelivered(r, "F", moved), Next(Next::MovedTo{"g.jpg", B}));
    // Missing from a single read is enough to be done here, whereas `next` asks for an agreed read
    // before it sends a photo anew.
    EXPECT_EQ(next_undelivered(r, "F", fresh_of(A, {}, false)), Next(Next::Done{}));
}

TEST(Listings, AgreementKeptListingsAndAnswers) {
    std::vector<AlbumPhoto> first = {listed(H, "a.jpg"), listed(X, "b.jpg")};
    // Differs from `first` in order and in one kind, and still agrees; the listing then keeps the
    // photos of the first read. One differing CRC, 2 against 1, is enough to break agreement
    // below.
    std::vector<AlbumPhoto> reordered = {listed(X, "b.jpg", PhotoKind::group), listed(H, "a.jpg")};
    auto agreed = AgreedListing::of(A, first, reordered);
    ASSERT_TRUE(agreed);
    EXPECT_EQ(agreed->listing().photos, first);
    std::vector<AlbumPhoto> other_crc = {listed(H, "a.jpg"), listed(X, "b.jpg", PhotoKind::individual, {10, 2})};
    EXPECT_FALSE(AgreedListing::of(A, first, other_crc));

    Listings l;
    // Two kept listings of the same album: the later one counts, so X is known there and H is not.
    // For B, which has none, the answer is empty and not false.
    std::vector<AlbumListing> kept = {AlbumListing{{listed(H, "old")}, A}, AlbumListing{{listed(X, "new")}, A}};
    l.every_album(kept);
    EXPECT_EQ(l.known_to_list(A, X), true);
    EXPECT_EQ(l.known_to_list(A, H), false);
    EXPECT_EQ(l.known_to_list(B, H), std::nullopt);
    // `lists` looks at fresh listings alone, so the kept one that answered `known_to_list` does
    // not count.
    EXPECT_FALSE(l.lists(A, X));
    // A fresh listing hides the kept one, even when it does not list the photo.
    l.read(AlbumListing{{}, A});
    EXPECT_FALSE(l.sits(X, B));
    EXPECT_EQ(l.known_to_list(A, X), false);

    // An answer for an album without a fresh listing must not create one, as it would pass for a
    // full read holding a single photo.
    l.answered(B, listed(H, "lost"));
    EXPECT_FALSE(l.fresh().contains(B));
    l.read(AlbumListing{{listed(H, "a.jpg"), listed(X, "b.jpg")}, B});
    // H is already listed as "a.jpg". The answer drops that entry and adds the new one at the end,
    // so H is not listed twice.
    l.answered(B, listed(H, "c.jpg"));
    EXPECT_EQ(l.fresh().at(B).listing.photos, (std::vector<AlbumPhoto>{listed(X, "b.jpg"), listed(H, "c.jpg")}));
}

// Photos answered into a fresh listing are found by id and by name at once:
// a name another photo takes there is no longer the frame's to send under,
// and it is free again once that photo is answered under another name.
TEST(Naming, AnswersIntoTheFreshListingTakeAndFreeNames) {
    ledger::Record r;
    r.replay({1, Event::Named{"F", A, "f.jpg"}});
    Listings l = fresh_of(A, {listed(H, "a.jpg")}, true);
    EXPECT_EQ(next(r, plan(), now_of(), l), Next{Next::Send{"f.jpg"}});
    // The leading space and the capitals do not make it a different name: it takes "f.jpg" from
    // the frame.
    l.answered(A, listed(X, " F.JPG"));
    EXPECT_TRUE(l.lists(A, X));
    EXPECT_EQ(next(r, plan(), now_of(), l), Next{Next::Name{}});
    // X is answered a second time under another name. Its old name must leave the index as well as
    // the list, or the frame would still be told to find a new one.
    l.answered(A, listed(X, "x.jpg"));
    EXPECT_EQ(l.fresh().at(A).listing.photos, (std::vector<AlbumPhoto>{listed(H, "a.jpg"), listed(X, "x.jpg")}));
    EXPECT_EQ(l.listed(A, H)->file_name, "a.jpg");
    EXPECT_EQ(next(r, plan(), now_of(), l), Next{Next::Send{"f.jpg"}});
}

TEST(Naming, VersionsAndWhetherAFrameNeedsAName) {
    ledger::Record r =
        holding({Event::Sending{"F", A, "f.jpg", "d2", {30, 3}, {31, 4}, H, std::nullopt, std::nullopt}});
    FrameNow refused{"d3", Sent{Refusal::code_remains}, SizeCrc{40, 4}};
    // The newest comes first: the present file, then the pending "d2", then the held "d1". A
    // refused file has no sent body, so its original pair {40, 4} stands in both places.
    EXPECT_EQ(versions(r.frame("F"), refused),
              (std::vector<Version>{{"d3", {40, 4}, {40, 4}}, {"d2", {30, 3}, {31, 4}}, {"d1", {10, 1}, {12, 2}}}));

    ledger::Record settled;
    settled.replay({1, Event::Named{"F", A, "f.jpg"}});
    const ledger::FrameRecord f = settled.frame("F");
    EXPECT_FALSE(needs_name(f, A, {}));
    // The name was settled for album A and does not carry over to B.
    EXPECT_TRUE(needs_name(f, B, {}));
    EXPECT_TRUE(needs_name(ledger::FrameRecord{}, A, {}));
    std::vector<AlbumPhoto> other_case = {listed(X, "F.JPG")};
    EXPECT_TRUE(needs_name(f, A, other_case));
    // The settled name is the pending attempt's and its own photo is not listed under it.
    ledger::Record pending;
    pending.replay({1, Event::Sending{"F", A, "f.jpg", "d", {1, 1}, {1, 1}, std::nullopt, std::nullopt, std::nullopt}});
    // Unlike the settled name above, a name still in use by a pending attempt is not reused, even
    // though nothing is listed under it.
    EXPECT_TRUE(needs_name(pending.frame("F"), A, {}));
    // Its own photo listed under the settled name needs none.
    ledger::Record own = holding();
    // The listed name differs in case from the recorded "f.jpg", but it belongs to the frame's own
    // photo, so there is no clash.
    std::vector<AlbumPhoto> own_listed = {listed(H, "F.jpg")};
    EXPECT_FALSE(needs_name(own.frame("F"), A, own_listed));
}

}  // namespace
}  // namespace zev::upload::naming
