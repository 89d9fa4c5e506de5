/*
 * Builds a `Record` by replaying short lists of events and checks what the record then says about
 * frames, photos, fixes, runs and look-ups. The helpers supply fixed ids, sizes and names, and the
 * expectations repeat those values, so a changed helper default shifts what the tests must expect.
 * Tests either replay a whole history at once or feed further rows into an existing record, often
 * into a copy, so that several continuations can start from one state. Where the record keeps its
 * own look-ups, the expected answer is worked out separately by walking the frames after every
 * event.
 */
#include "desktop/src/upload_record/record.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zev::upload::ledger {
namespace ZEV_TEST_FILE {

// Repeats the character eight times as the first group, so 'a' gives
// "aaaaaaaa-0000-0000-0000-000000000000". The parse result is dereferenced unchecked, so pass only
// a character the id parser accepts.
PhotoId photo(char c) { return *PhotoId::parse(std::string(8, c) + "-0000-0000-0000-000000000000"); }
const PhotoId P = photo('a');
const PhotoId Q = photo('b');
constexpr AlbumId A{1};
constexpr AlbumId B{2};

// A value in `replacing` makes the send a replacement of that photo; without one it is a new post.
// The record treats the two differently when an attempt is lost.
Event::Sending sending(std::string frame, AlbumId album, std::string name, std::optional<PhotoId> replacing = {},
                       SizeCrc sent = {10, 1}) {
    // Only the first size pair can be chosen by the caller. The second stays {12, 2}, which is why
    // a held photo is expected to carry {12, 2} after its sent pair.
    return Event::Sending{std::move(frame),     album,        std::move(name), "d1", sent, {12, 2},
                          std::move(replacing), std::nullopt, std::nullopt};
}

Event::ToFix to_fix(std::string frame, const PhotoId& p, Fix fix, FixAbout about = {}) {
    return Event::ToFix{std::move(frame), p, "n.jpg", std::move(fix), std::move(about)};
}

// These two fixes are chosen because marking them done has different results: the move asks for a
// read-back, the delete of a photo in another album does not.
const Fix move_fix{Fix::Move{PasswordId{1}, PasswordId{2}}};
const Fix delete_elsewhere{Fix::Delete{Wrong::in_another_album}};

// Replays the events as rows at 10, 20, 30, ...
Record replay(const std::vector<Event>& events) {
    std::vector<Row> rows;
    // The time is ten times the one-based position, so the third event happens at 30. Inserting an
    // event into a list moves every later expected time by 10.
    for (std::size_t i = 0; i < events.size(); ++i)
        rows.push_back(Row{static_cast<std::int64_t>(10 * (i + 1)), events[i]});
    return Record::of(rows);
}

TEST(RecordReplay, AnsweredSendGivesTheFrameItsPhoto) {
    EXPECT_EQ(replay({}), Record{});
    // The answer carries only the frame and the photo id. Name, album and both size pairs of the
    // held photo come from the pending send, which the answer then clears.
    Record r = replay({Event::Begun{3}, sending("F", A, "f.jpg"), Event::Answered{"F", P}});
    const FrameRecord& f = r.frames.at("F");
    ASSERT_TRUE(f.photo);
    EXPECT_EQ(*f.photo, (HeldPhoto{std::nullopt, P, "f.jpg", "d1", A, {10, 1}, {12, 2}, false}));
    EXPECT_FALSE(f.attempt);
    EXPECT_TRUE(r.made.contains(P));
    EXPECT_EQ(r.rows, 3u);
    EXPECT_EQ(r.begun, 1u);
    // This 3 comes from `Begun{3}`, while the 3 in `rows` counts the replayed rows; they agree
    // here only by coincidence.
    EXPECT_EQ(r.run_frames, 3u);
    EXPECT_EQ(r.names_in(A), (std::vector<NameUse>{{"f.jpg", "F"}}));
    // The last field tells that the name is taken, which an answered send makes it.
    EXPECT_EQ(f.fixed_name, (FixedName{"f.jpg", A, true}));
}

TEST(RecordReplay, OvertakenAttemptsAreKeptAsLost) {
    // Unanswered sends of the same name into the same album leave one entry,
    // with the later time.
    Record r = replay({sending("F", A, "f.jpg"), sending("F", A, "f.jpg"), sending("F", A, "f.jpg")});
    // The sends at 10 and 20 were overtaken and share one entry, which carries 20. The send at 30
    // is still pending and so is not lost yet.
    EXPECT_EQ(r.frames.at("F").lost_names, (std::vector<LostName>{{"f.jpg", A, 20}}));
    EXPECT_EQ(r.frames.at("F").sending_at_ms, 30);

    // A replacing send overtaken: the replaced photo, the body being sent and its time.
    r = replay({sending("F", A, "f.jpg"), Event::Answered{"F", P}, sending("F", A, "f.jpg", P, {5, 6}),
                sending("F", A, "f.jpg", P)});
    // The replacing send with body {5, 6} is the third event, so its time is 30; the one at 40
    // overtook it and is still pending.
    EXPECT_EQ(r.frames.at("F").lost_replaces, (std::vector<LostReplace>{{P, {5, 6}, 30}}));
    // The first send was answered before anything overtook it, and a lost replacement is recorded
    // apart from lost names.
    EXPECT_TRUE(r.frames.at("F").lost_names.empty());

    // A failed attempt is not pending: its answer is ignored and nothing is lost later.
    r = replay({sending("F", A, "f.jpg"), Event::Failed{"F"}, Event::Answered{"F", P}, sending("F", A, "g.jpg")});
    EXPECT_FALSE(r.frames.at("F").photo);
    EXPECT_TRUE(r.frames.at("F").lost_names.empty());

    // A post a stop cut off is kept as lost, marked cut; "cut" with nothing
    // pending is a plain failure.
    r = replay({sending("F", A, "f.jpg"), Event::Failed{"F", true}, sending("G", A, "g.jpg"), Event::Answered{"G", Q},
                sending("G", A, "g.jpg", Q, {5, 6}), Event::Failed{"G", true}, Event::Failed{"H", true}});
    // The entry keeps the time of the send, 10, not that of the failure at 20. The final true is
    // the cut mark.
    EXPECT_EQ(r.frames.at("F").lost_names, (std::vector<LostName>{{"f.jpg", A, 10, true}}));
    EXPECT_FALSE(r.frames.at("F").attempt);
    EXPECT_EQ(r.frames.at("G").lost_replaces, (std::vector<LostReplace>{{Q, {5, 6}, 50, true}}));
    // The entry at 50 is later than 0 but still not counted, because a replacement marked cut is
    // left out of this count.
    EXPECT_EQ(r.frames.at("G").lost_replaces_since(0), 0u);
    // H was never sent, yet the failure creates its frame with an attempt that is present but not
    // pending.
    EXPECT_TRUE(r.frames.at("H").attempt && !r.frames.at("H").attempt->pending());

    // An adoption under another name loses the pending attempt; under its own name it does not.
    Event::Adopted adopted{"F", A, "other.jpg", Q, "d", {1, 1}, {1, 1}, false};
    r = replay({sending("F", A, "f.jpg"), adopted});
    EXPECT_EQ(r.frames.at("F").lost_names, (std::vector<LostName>{{"f.jpg", A, 10}}));
    EXPECT_TRUE(r.frames.at("F").photo->adopted);
    EXPECT_TRUE(r.frames.at("F").read_back_due);
    // With the send's own name, the adoption settles the pending attempt instead of losing it.
    // Setting `ours` is what leaves the held photo without its `adopted` mark.
    adopted.name = "f.jpg";
    adopted.ours = true;
    r = replay({sending("F", A, "f.jpg"), adopted});
    EXPECT_TRUE(r.frames.at("F").lost_names.empty());
    EXPECT_FALSE(r.frames.at("F").photo->adopted);
}

TEST(RecordReplay, FilingsFollowThePhotoTheFrameHolds) {
    Record r = replay({sending("F", A, "f.jpg"), Event::Answered{"F", P}, Event::ReadBackDue{"F", P, false},
                       Event::Filed{"F", P, {PasswordId{1}, PasswordId{2}}}, Event::Filed{"F", P, {PasswordId{3}}},
                       Event::Filed{"F", Q, {PasswordId{9}}}});
    // Filings add up over several events: {1, 2} and then {3}. The filing for Q is ignored because
    // F holds P.
    EXPECT_EQ(r.frames.at("F").passwords, (std::set<PasswordId>{{1}, {2}, {3}}));
    // Filing codes after the read-back became due does not clear it; only the later events below
    // do.
    EXPECT_TRUE(r.frames.at("F").read_back_due);

    Record back = r;
    back.replay({99, Event::ReadBack{"F", P, {PasswordId{2}}}});
    // A read-back replaces the filings with what was found, so {1, 2, 3} becomes {2}, and it
    // settles the read-back that was due.
    EXPECT_EQ(back.frames.at("F").passwords, (std::set<PasswordId>{{2}}));
    EXPECT_FALSE(back.frames.at("F").read_back_due);

    // A replacement answered with the same id keeps the filings; another id empties them.
    Record same = r;
    same.replay({99, sending("F", A, "f.jpg", P)});
    same.replay({100, Event::Answered{"F", P}});
    EXPECT_EQ(same.frames.at("F").passwords.size(), 3u);
    Record other = r;
    other.replay({99, sending("F", A, "f.jpg", P)});
    other.replay({100, Event::Answered{"F", Q}});
    EXPECT_TRUE(other.frames.at("F").passwords.empty());
    EXPECT_FALSE(other.frames.at("F").read_back_due);

    // A stored body counts only for the body that was sent.
    Record stored = r;
    // The first pair is compared with the sent pair of the held photo, {10, 1} from the helper's
    // default. {9, 9} does not match and is dropped; the second event matches, so its {11, 3} is
    // kept.
    stored.replay({99, Event::Stored{"F", P, {9, 9}, {1, 1}}});
    EXPECT_FALSE(stored.frames.at("F").photo->stored);
    stored.replay({100, Event::Stored{"F", P, {10, 1}, {11, 3}}});
    EXPECT_EQ(stored.frames.at("F").photo->stored, (SizeCrc{11, 3}));

    // Gone: held aside, filings dropped.
    Record gone = r;
    gone.replay({99, Event::Gone{"F", P}});
    EXPECT_FALSE(gone.frames.at("F").photo);
    EXPECT_TRUE(gone.frames.at("F").passwords.empty());
    EXPECT_EQ(gone.held.at(P).first, "F");
}

// The frames filed under each code and holding each photo, found by
// walking every frame.
std::pair<std::map<PasswordId, std::set<std::string>>, std::map<PhotoId, std::set<std::string>>> walked(
    const Record& r) {
    // Built from the frames alone, without the record's own look-ups, so that it can serve as
    // their reference. A code or photo that no frame has gets no entry, so callers must treat a
    // missing key as an empty set.
    std::map<PasswordId, std::set<std::string>> by_code;
    std::map<PhotoId, std::set<std::string>> by_photo;
    for (const auto& [name, frame] : r.frames) {
        for (PasswordId code : frame.passwords) by_code[code].insert(name);
        if (frame.photo) by_photo[frame.photo->photo].insert(name);
    }
    return {by_code, by_photo};
}

TEST(RecordReplay, TheLookUpsByCodeAndPhotoFollowEveryChangeOfTheFrames) {
    const PhotoId R = photo('c');
    const std::vector<Event> events = {
        sending("F", A, "f.jpg"), Event::Answered{"F", P}, Event::Filed{"F", P, {PasswordId{1}, PasswordId{2}}},
        sending("G", A, "g.jpg"), Event::Answered{"G", Q}, Event::Filed{"G", Q, {PasswordId{2}}},
        // Filings of a photo the frame no longer holds change nothing.
        Event::Filed{"G", P, {PasswordId{3}}}, Event::ReadBack{"F", P, {PasswordId{2}, PasswordId{3}}},
        // A replacement answered under the same id keeps the filings; another id drops them.
        sending("F", A, "f.jpg", P), Event::Answered{"F", P}, sending("G", A, "g.jpg", Q), Event::Answered{"G", R},
        Event::Filed{"G", R, {PasswordId{1}}}, Event::Adopted{"F", A, "f.jpg", Q, "d2", {10, 1}, {12, 2}, true},
        Event::Filed{"F", Q, {PasswordId{1}}}, Event::Gone{"G", R}, Event::Moved{"F", Q, B, "f.jpg", false}};
    Record r;
    // Comparing after every event catches a look-up that is wrong for one step and put right by a
    // later one. The trace names the event at which a comparison failed.
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        r.replay({static_cast<std::int64_t>(i + 1), events[i]});
        const auto [by_code, by_photo] = walked(r);
        for (PasswordId code : {PasswordId{1}, PasswordId{2}, PasswordId{3}}) {
            const auto it = by_code.find(code);
            EXPECT_EQ(r.filed_under(code), it == by_code.end() ? std::set<std::string>{} : it->second);
        }
        for (const PhotoId& id : {P, Q, R}) {
            const auto it = by_photo.find(id);
            EXPECT_EQ(r.holding(id), it == by_photo.end() ? std::set<std::string>{} : it->second);
        }
    }
    EXPECT_EQ(r.filed_under(PasswordId{1}), (std::set<std::string>{"F"}));
    // Q changes frames along the way: G's replacement of it was answered as R, and F adopted Q
    // afterwards. The look-up must drop G and gain F.
    EXPECT_EQ(r.holding(Q), (std::set<std::string>{"F"}));
    EXPECT_TRUE(r.holding(R).empty());
    // What was replayed in one go looks the same up.
    std::vector<Row> rows;
    for (std::size_t i = 0; i < events.size(); ++i) rows.push_back(Row{static_cast<std::int64_t>(i + 1), events[i]});
    // Both ways of building a record, all rows at once or one at a time, must leave the same
    // look-ups.
    const Record again = Record::of(rows);
    EXPECT_EQ(again.filed_under(PasswordId{1}), r.filed_under(PasswordId{1}));
    EXPECT_EQ(again.filed_under(PasswordId{2}), r.filed_under(PasswordId{2}));
}

TEST(RecordReplay, TheFramesTiedToAnAlbumFollowTheirPhotosAndPendingAttempts) {
    const PhotoId R = photo('c');
    const std::vector<Event> events = {sending("F", A, "f.jpg"), Event::Answered{"F", P}, sending("G", B, "g.jpg"),
                                       // A frame holding a photo in one album and pending in another is tied to both.
                                       sending("F", B, "f.jpg"), Event::Answered{"G", Q}, Event::Answered{"F", R},
                                       sending("G", A, "g.jpg", Q), Event::Answered{"G", Q},
                                       Event::Moved{"F", R, A, "f.jpg", false}, Event::Gone{"G", Q}};
    Record r;
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        r.replay({static_cast<std::int64_t>(i + 1), events[i]});
        std::map<AlbumId, std::set<std::string>> walked;
        for (const auto& [name, frame] : r.frames) {
            if (frame.photo) walked[frame.photo->album].insert(name);
            // A failed attempt stays on the frame but has no pending part, so it ties the frame to
            // no album.
            if (const Attempt::Pending* pending = frame.attempt ? frame.attempt->pending() : nullptr)
                walked[pending->album].insert(name);
        }
        // Indexing the map yields an empty set for an album without frames, which is what
        // `tied_to` must answer too.
        for (AlbumId album : {A, B}) EXPECT_EQ(r.tied_to(album), walked[album]);
    }
    // F was answered in B and then moved to A. G's replacement brought it from B to A before its
    // photo was gone, so F is left alone in A and B is empty.
    EXPECT_EQ(r.tied_to(A), (std::set<std::string>{"F"}));
    EXPECT_TRUE(r.tied_to(B).empty());
}

TEST(RecordReplay, ListedFixesMoveThroughMarkedAndSeen) {
    auto listed_twice = replay({to_fix("F", P, move_fix), to_fix("G", Q, move_fix), to_fix("F", P, delete_elsewhere)});
    ASSERT_EQ(listed_twice.to_fix.size(), 2u);
    // Listing F again changes its entry in place: F stays ahead of G and takes the newer fix,
    // rather than being added a second time.
    EXPECT_EQ(listed_twice.to_fix[0].frame, "F");
    EXPECT_EQ(listed_twice.to_fix[0].fix, delete_elsewhere);
    EXPECT_EQ(listed_twice.to_fix[0].since, 0u);

    auto relisted =
        replay({Event::Begun{}, to_fix("F", P, move_fix), Event::FixDone{"F", P}, to_fix("F", P, move_fix)});
    ASSERT_EQ(relisted.to_fix.size(), 1u);
    // `since` is the number of runs begun when the fix was listed: 1 after one `Begun`, 0 in the
    // case above without any. Listing a fix marked done takes it out of `fixed` again.
    EXPECT_EQ(relisted.to_fix[0].since, 1u);
    EXPECT_TRUE(relisted.fixed.empty());

    auto marked = replay({to_fix("F", P, move_fix), Event::FixDone{"F", P}});
    EXPECT_EQ(marked.marked_unseen().size(), 1u);
    auto seen = marked;
    seen.replay({99, Event::FixSeen{"F", P}});
    EXPECT_TRUE(seen.marked_unseen().empty());
    EXPECT_EQ(seen.fixed.size(), 1u);
    // The next run drops a mark that has been seen. One not yet seen outlives the new run, as the
    // copy below shows.
    seen.replay({100, Event::Begun{}});
    EXPECT_TRUE(seen.fixed.empty());
    auto unseen = marked;
    unseen.replay({99, Event::Begun{}});
    EXPECT_EQ(unseen.fixed.size(), 1u);
}

TEST(RecordReplay, MarkingDoneAsksForAReadBackUnlessOnlyAnAlbumDeleteWasListed) {
    std::vector<Event> held = {sending("F", A, "f.jpg"), Event::Answered{"F", P}};
    // Every call starts from its own copy of `held`, so no fix carries over into the next check.
    auto with = [&](Fix fix) {
        auto events = held;
        events.push_back(to_fix("F", P, std::move(fix)));
        events.push_back(Event::FixDone{"F", P});
        return replay(events).frames.at("F").read_back_due;
    };
    EXPECT_FALSE(with(delete_elsewhere));
    EXPECT_TRUE(with(move_fix));
    // The reason decides, not the delete itself: this one asks for a read-back while the delete
    // for a photo in another album does not.
    EXPECT_TRUE(with(Fix{Fix::Delete{Wrong::no_longer_delivered}}));
}

TEST(RecordReplay, EndingsKeepFailedFramesThatAreNotListedToFix) {
    auto failure = [](std::string frame, FailedWhy why) { return FailedFrame{std::move(frame), why, {}, false}; };
    const FailedWhy never{FailedWhy::NeverAnswered{0}};
    const FailedWhy not_sent{FailedWhy::NotSent{Refusal::code_remains}};
    std::vector<Event> base = {Event::Begun{}, sending("G", A, "g.jpg"), Event::Answered{"G", P},
                               to_fix("G", P, move_fix)};
    auto ended = base;
    ended.push_back(Event::Ended{Settled::read_back, {"F", "G"}, {failure("F", never), failure("G", never)}});
    Record r = replay(ended);
    // G holds a photo and is listed to fix, so its unanswered filing is not repeated among the
    // failed frames. F has no such entry and stays.
    EXPECT_EQ(r.failed, (std::vector<std::string>{"F"}));
    EXPECT_FALSE(r.failures.contains("G"));

    ended = base;
    ended.push_back(Event::Ended{Settled::read_back, {"F", "G"}, {failure("F", never), failure("G", not_sent)}});
    // Being listed does not hide G when its failure is that it was not sent: here both frames stay
    // in `failed`.
    EXPECT_EQ(replay(ended).failed, (std::vector<std::string>{"F", "G"}));

    r = replay({Event::Begun{}, Event::Ended{Settled::discarded, {"F"}, {}}, Event::Begun{},
                Event::Ended{Settled::discarded, {"G", "F"}, {}}});
    // A discarded run adds its frames to those left by the earlier discarded run, with F kept
    // once. The run ended by read-back further down replaces the list, leaving only H.
    EXPECT_EQ(r.failed, (std::vector<std::string>{"F", "G"}));
    r.replay({99, Event::Begun{}});
    r.replay({100, Event::Ended{Settled::read_back, {"H"}, {}}});
    EXPECT_EQ(r.failed, (std::vector<std::string>{"H"}));
    EXPECT_EQ(r.ended_at_ms, 100);
}

TEST(RecordReplay, CountersAndStopsFollowTheRun) {
    Remedy later = Remedy::plain(Remedy::Kind::try_later);
    StopCause unreachable = StopCause::plain(StopCause::Kind::unreachable);
    // A stop counts only during a run: it leaves nothing behind before the first `Begun` or after
    // `Ended`.
    EXPECT_FALSE(replay({Event::Stopped{later, unreachable}}).stop);
    EXPECT_FALSE(replay({Event::Begun{}, Event::Ended{}, Event::Stopped{later, unreachable}}).stop);

    Record r;
    // This is the largest 32-bit value, so one more run must leave it there instead of wrapping to
    // 0. The other counters still start afresh for the run.
    r.begun = 4294967295u;
    r.let_go_failed = 3;
    r.replay({1, Event::Begun{7}});
    EXPECT_EQ(r.begun, 4294967295u);
    EXPECT_TRUE(r.in_progress);
    EXPECT_EQ(r.let_go_failed, 0u);
    EXPECT_EQ(r.run_frames, 7u);

    r.replay({2, Event::Spent{18446744073709551615u, 5}});
    r.replay({3, Event::Spent{1, 5}});
    // The byte total starts at the largest 64-bit value and stays there when 1 is added. The
    // active time simply sums, 5 + 5.
    EXPECT_EQ(r.spent_bytes, 18446744073709551615u);
    EXPECT_EQ(r.spent_active_ms, 10u);

    r.replay({4, Event::Planned{100, {{PasswordId{1}, SubjectId{5}}, {PasswordId{2}, SubjectId{6}}}}});
    r.replay({5, Event::Planned{200, {{PasswordId{1}, SubjectId{7}}}}});
    // Plans merge by password: the later plan changes password 1 from subject 5 to 7 and leaves
    // password 2 alone. The run's bytes are replaced, 200 and not 300.
    EXPECT_EQ(r.subjects, (std::map<PasswordId, SubjectId>{{{1}, {7}}, {{2}, {6}}}));
    EXPECT_EQ(r.run_bytes, 200u);
}

TEST(RecordStanding, FollowsTheRunAndSortsWhatFailed) {
    Remedy later = Remedy::plain(Remedy::Kind::try_later);
    Remedy support = Remedy::plain(Remedy::Kind::contact_support);
    StopCause unreachable = StopCause::plain(StopCause::Kind::unreachable);
    StopCause faulted = StopCause::faulted(503);
    EXPECT_FALSE(replay({}).standing());
    EXPECT_FALSE(replay({Event::Cleared{}}).standing());
    EXPECT_TRUE(std::holds_alternative<Standing::Uploading>(replay({Event::Begun{}}).standing()->state));

    auto stopped = replay({Event::Begun{}, Event::Stopped{later, unreachable}, Event::Stopped{support, faulted}});
    // The later stop replaces the earlier one with its remedy, and the time 30 is that of the
    // later stop's row.
    EXPECT_EQ(std::get<Standing::Stopped>(stopped.standing()->state), (Standing::Stopped{support, faulted, 30}));
    stopped.replay({40, Event::Ended{}});
    EXPECT_TRUE(std::holds_alternative<Standing::Ended>(stopped.standing()->state));

    auto discarded =
        replay({Event::Begun{},
                Event::Ended{Settled::discarded, {"F"}, {{"F", FailedWhy{FailedWhy::NeverAnswered{0}}, {}, false}}}});
    EXPECT_EQ(std::get<Standing::Discarded>(discarded.standing()->state).failed,
              (std::vector<LeftFrame>{{"F", FailedWhy{FailedWhy::NeverAnswered{0}}, {}, false}}));

    // F refused with no failure given; G holds a photo; H holds one but was unplaced.
    auto ended = replay({Event::Begun{}, Event::Refused{"F", "d", Refusal::code_remains}, sending("G", A, "g"),
                         Event::Answered{"G", P}, sending("H", A, "h"), Event::Answered{"H", Q},
                         Event::Ended{Settled::read_back,
                                      {"F", "G", "H", "K"},
                                      {{"G", FailedWhy{FailedWhy::NotFiled{500}}, {PasswordId{4}}, true},
                                       {"H", FailedWhy{FailedWhy::Unplaced{}}, {}, false}}}});
    auto standing = *ended.standing();
    // G and H count, as both hold a photo, even though H is sorted under not uploaded below.
    EXPECT_EQ(standing.photos, 2u);
    const auto& e = std::get<Standing::Ended>(standing.state);
    // F's reason is built from its earlier refusal, and K, about which nothing is known, gets
    // none. H is here despite its photo because it was unplaced, while G's photo puts it among the
    // unconfirmed.
    EXPECT_EQ(e.not_uploaded, (std::vector<LeftFrame>{
                                  {"F", FailedWhy{FailedWhy::NotSent{Refusal::code_remains}}, {}, false},
                                  {"H", FailedWhy{FailedWhy::Unplaced{}}, {}, false},
                                  {"K", std::nullopt, {}, false},
                              }));
    EXPECT_EQ(e.unconfirmed,
              (std::vector<LeftFrame>{{"G", FailedWhy{FailedWhy::NotFiled{500}}, {PasswordId{4}}, true}}));
    EXPECT_EQ(e.ended_at_ms, 70);
}

TEST(RecordQueries, ListsComparesTheFixAndEveryPartOfWhatItIsAbout) {
    FixAbout about{{PasswordId{1}, PasswordId{2}}, {}, false, "X", std::nullopt};
    Record r = replay({to_fix("F", P, delete_elsewhere, about)});
    // F holds no photo yet, so `lists` looks only at the listed entry, unlike `listed_to_fix`
    // below.
    EXPECT_TRUE(r.lists("F", P, delete_elsewhere, about));
    EXPECT_FALSE(r.lists("F", P, Fix{Fix::Delete{Wrong::kind_changed}}, about));
    FixAbout reordered = about;
    // The codes are compared in order: the same two passwords swapped no longer match.
    std::swap(reordered.filed[0], reordered.filed[1]);
    EXPECT_FALSE(r.lists("F", P, delete_elsewhere, reordered));
    FixAbout no_album = about;
    no_album.album.reset();
    EXPECT_FALSE(r.lists("F", P, delete_elsewhere, no_album));
    EXPECT_FALSE(r.lists("G", P, delete_elsewhere, about));
    // Listed to fix only while the frame holds the listed photo.
    EXPECT_FALSE(r.listed_to_fix("F"));
    r.replay({1, sending("F", A, "f")});
    r.replay({2, Event::Answered{"F", P}});
    EXPECT_TRUE(r.listed_to_fix("F"));
}

TEST(RecordQueries, HighestPlaceCountsAlbumsOfTheSameNameInLowerCase) {
    Record r;
    Event::Sending placed = sending("F0", A, "0");
    placed.order = 7;
    placed.album_name = "CLASS 4B";
    r.replay({1, placed});
    for (int i = 1; i < 9; ++i) r.replay({1, sending("F" + std::to_string(i), A, std::to_string(i))});
    // A replacement does not place anything.
    Event::Sending replacing = sending("F0", B, "x", P);
    replacing.order = 50;
    replacing.album_name = "Class 4b";
    r.replay({1, replacing});
    // Nine new posts went into the album, F0 to F8, which is more than the stated place 7, so the
    // answer is 9. The replacement's 50 is ignored.
    EXPECT_EQ(r.highest_place("Class 4B"), 9u);
    EXPECT_EQ(r.highest_place("Class 4C"), 0u);
    Event::Sending elsewhere = sending("G", B, "g");
    elsewhere.order = 12;
    elsewhere.album_name = "class 4b";
    r.replay({1, elsewhere});
    // The stated place 12 exceeds the nine posts, and it counts although it was sent to another
    // album id, because the lower-cased names agree.
    EXPECT_EQ(r.highest_place("Class 4B"), 12u);
}

TEST(RecordQueries, LostReplacementsSinceAnInstant) {
    FrameRecord f;
    f.lost_replaces = {{P, {1, 1}, 5}, {P, {1, 1}, 10}};
    // The final true marks the pending attempt as a replacement, so it counts beside the two lost
    // ones, at its sending time of 20.
    f.attempt = Attempt{Attempt::Pending{"n", "d", A, {1, 1}, {1, 1}, true}};
    f.sending_at_ms = 20;
    EXPECT_EQ(f.lost_replaces_since(0), 3u);
    // The instant itself is excluded: from 10 on, only the pending one at 20 counts, and from 20
    // on none does.
    EXPECT_EQ(f.lost_replaces_since(10), 1u);
    EXPECT_EQ(f.lost_replaces_since(20), 0u);
    // Asking for an unknown frame gives an empty frame record.
    EXPECT_EQ(Record{}.frame("nobody"), FrameRecord{});
}

TEST(RecordReplay, NamedKeepsATakenNameTakenAndUnknownFramesAreLeftAlone) {
    Record r = replay({sending("F", A, "f.jpg"), Event::Named{"F", A, "f.jpg"}});
    // Naming the frame with the name and album it is already sending keeps the name taken and
    // loses no attempt. Giving another album, as below, makes it a fresh name that is not taken.
    EXPECT_EQ(r.frames.at("F").fixed_name, (FixedName{"f.jpg", A, true}));
    EXPECT_TRUE(r.frames.at("F").lost_names.empty());
    r.replay({1, Event::Named{"F", B, "f.jpg"}});
    EXPECT_EQ(r.frames.at("F").fixed_name, (FixedName{"f.jpg", B, false}));

    Record quiet =
        replay({Event::Filed{"X", P, {PasswordId{1}}}, Event::ReadBack{"X", P, {}}, Event::Gone{"X", P},
                Event::Moved{"X", P, A, "x", true}, Event::Stored{"X", P, {}, {}}, Event::ReadBackDue{"X", P, true}});
    EXPECT_TRUE(quiet.frames.empty());
    // The mismatch is kept by photo id, apart from the frames, so it is recorded even though frame
    // X does not exist and is not created.
    EXPECT_TRUE(quiet.mismatched.contains(P));
}

}  // namespace
}  // namespace zev::upload::ledger
