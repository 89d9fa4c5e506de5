/*
 * Checks how a job's journals, photo index, codes and calibration become a matched job or a
 * refusal. The tests fill a Job, adjust its sources, call matching::matching and read the result:
 * visible frames, hidden ones set apart, tags kept and codes still awaiting a log. From there
 * input() feeds the matcher through assign, while plan() gives deliveries and left-behind photos,
 * and the two may differ for the same photo.
 */
#include "core/match/matching.hpp"

#include <gtest/gtest.h>

#include "core/match/tests/support/match_fixture.hpp"

namespace zev::matching {
namespace ZEV_TEST_FILE {

using namespace zev;
using namespace zev::event::testing;
using namespace zev::matching::testing;
using matching::FrameStatus;
using matching::IndexedPhoto;
using matching::JobSources;
using matching::NotMatched;

// The arguments run code, then hidden, while IndexedPhoto takes hidden first. Both are bool, so a
// swap would still compile and turn a coded photo into a hidden one.
IndexedPhoto photo(std::string id, std::string body, std::int64_t at, bool code = false, bool hidden = false) {
    return IndexedPhoto{std::move(id), matching::Reading{BodyKey{std::move(body)}, at}, hidden, code};
}

// Phone P taps subject 1 at 0 and subject 2 at 10000, then ends its session at 90000. The sources
// point at the log and calibration members, so a copied Job would go on reading the first one's
// data. For the same reason a test can edit calibration after construction and matching sees the
// edit.
struct Job {
    event::MergedLog log;
    matching::Calibration calibration{{body_on("cam", "P"), body_on("cam2", "P")}, {}};
    JobSources sources;

    Job() {
        log = event::merge(std::vector<event::LogEvent>{
            ev("P", 1, tap({issued(1)}), 0), ev("P", 2, tap({issued(2)}), 10000), ev("P", 3, session_end(3), 90000)});
        sources.job = JobId{7};
        sources.journals.state = matching::JournalsRead{&log};
        sources.calibration = &calibration;
    }
};

// Two refusals can apply at once, and the rows fix which is reported. Unreadable journals win over
// the clock error. Nothing recorded wins too, unless a visible, read photo has a code: then the
// job can go on without journals, and the clock error shows again.
TEST(Matching, RefusesInTheirOrder) {
    struct Case {
        const char* what;
        matching::Journals journals;
        std::vector<IndexedPhoto> index;
        bool clock_error;
        std::optional<NotMatched> refusal;
    };
    const NotMatched nothing{NotMatched::NothingHere{}};
    const NotMatched unreadable{NotMatched::CouldNotBeRead{}};
    const NotMatched two{NotMatched::BodyOnTwoDevices{"cam"}};
    const IndexedPhoto coded = photo("a", "cam", 5, true);
    const IndexedPhoto hidden_coded = photo("a", "cam", 5, true, true);
    const IndexedPhoto unread_coded{"a", std::nullopt, false, true};
    const std::vector<Case> cases = {
        {"nothing recorded, no code", {matching::NothingRecorded{}}, {photo("a", "cam", 5)}, false, nothing},
        {"nothing recorded wins over the clock error",
         {matching::NothingRecorded{}},
         {photo("a", "cam", 5)},
         true,
         nothing},
        {"a hidden photo's code does not count", {matching::NothingRecorded{}}, {hidden_coded}, false, nothing},
        {"an unread photo's code does not count", {matching::NothingRecorded{}}, {unread_coded}, false, nothing},
        {"nothing recorded, a code", {matching::NothingRecorded{}}, {coded}, false, std::nullopt},
        {"nothing recorded, a code, the clock error", {matching::NothingRecorded{}}, {coded}, true, two},
        {"journals that would not read", {matching::JournalsUnreadable{}}, {coded}, false, unreadable},
        {"journals that would not read, clock error", {matching::JournalsUnreadable{}}, {coded}, true, unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.sources.journals = c.journals;
        job.sources.index = c.index;
        if (c.clock_error) job.sources.calibration = matching::BodyOnTwoPhones{"cam"};
        const auto m = matching::matching(job.sources);
        if (c.refusal) {
            ASSERT_FALSE(m);
            EXPECT_EQ(m.error(), *c.refusal);
        } else {
            ASSERT_TRUE(m);
        }
    }
}

// The log is empty, so no tap can place a photo: a reaches subject 4 through its code, and b,
// which has none, is left behind.
TEST(Matching, CodesAloneFileAJobWithNoJournals) {
    Job job;
    job.sources.journals.state = matching::NothingRecorded{};
    job.sources.index = {photo("a", "cam", 5, true), photo("b", "cam", 6)};
    job.sources.tags = {code_tag("a", {issued(4)})};
    const auto m = matching::matching(job.sources);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->merged_log().events.empty());
    const auto plan = m->plan(std::nullopt);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->deliveries.size(), 1u);
    EXPECT_EQ(plan->deliveries[0].subject, SubjectId{4});
    EXPECT_EQ(plan->left_behind.size(), 1u);
}

// Of five photos, a and c are visible and b is hidden. The other two reach neither list: d has no
// reading, and s is named in screen_photos.
TEST(Matching, SortsPhotosIntoFramesAndSetApart) {
    Job job;
    job.sources.index = {photo("a", "cam", 9500), photo("b", "cam", 10500, false, true), photo("c", "cam", 20000),
                         IndexedPhoto{"d", std::nullopt, false, false}, photo("s", "cam", 1)};
    job.sources.screen_photos = {"s"};
    const auto m = matching::matching(job.sources);
    ASSERT_TRUE(m);
    std::vector<std::string> frames, apart;
    for (const auto& f : m->frames) frames.push_back(f.id);
    for (const auto& f : m->set_apart) apart.push_back(f.id);
    EXPECT_EQ(frames, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(apart, std::vector<std::string>{"b"});
    // This call gets the index alone, so it cannot know that s is a screen photo and counts it.
    EXPECT_EQ(matching::frames(job.sources.index).size(), 4u);

    const auto input = m->input();
    ASSERT_EQ(input.frames.size(), 3u);
    EXPECT_EQ(input.frames[2].id, "b");  // hidden photos follow the visible ones
    EXPECT_EQ(input.timeline.taps.size(), 2u);
    EXPECT_EQ(input.timeline.job, JobId{7});
}

TEST(Matching, AHiddenPhotoCountsInTheRunButIsNeverPlanned) {
    Job job;
    // Around the tap at 10000 the gaps run 5500 | 1500, 1600, 400: the hidden
    // photo at 10000 is the step that carries the one at 8500 across the tap.
    job.sources.index = {photo("p03000", "cam", 3000), photo("p08500", "cam", 8500),
                         photo("p10000", "cam", 10000, false, true), photo("p11600", "cam", 11600),
                         photo("p12000", "cam", 12000)};
    const auto m = matching::matching(job.sources);
    ASSERT_TRUE(m);
    const auto plan = m->plan(std::nullopt);
    ASSERT_TRUE(plan);
    for (const auto& d : plan->deliveries) EXPECT_NE(d.frame, "p10000");
    for (const auto& l : plan->left_behind) EXPECT_NE(l.frame, "p10000");
    bool moved = false;
    // By time alone p08500 belongs to subject 1, since it was shot 1500 ms before the second tap.
    // Subject 2 here shows that it was carried across.
    for (const auto& d : plan->deliveries) moved = moved || (d.frame == "p08500" && d.subject == SubjectId{2});
    EXPECT_TRUE(moved);

    // Without the hidden photo the gaps (5500, 3100, 400) do not settle the tap.
    job.sources.index.erase(job.sources.index.begin() + 2);
    const auto without = matching::matching(job.sources)->plan(std::nullopt);
    ASSERT_TRUE(without);
    ASSERT_EQ(without->left_behind.size(), 2u);
    EXPECT_EQ(without->left_behind[0].frame, "p08500");
    EXPECT_EQ(without->left_behind[0].status, FrameStatus::Undecided);
}

// The codes of early and lost wait, because their bodies are unheard and no tap places them. The
// photo tapped is also from cam2 but comes 5000 ms after the tap of subject 1, so its code stays
// in tags, as does that of other, whose body is not in unheard_bodies.
TEST(Matching, PhotosOfABodyHeldForAnAbsentPhoneAwaitItsLog) {
    Job job;
    job.calibration.bodies.push_back(body_on("lost", "Z"));
    job.sources.index = {photo("early", "cam2", -9000), photo("tapped", "cam2", 5000), photo("other", "cam", -9000),
                         photo("lost", "lost", 5)};
    job.sources.tags = {code_tag("early", {issued(3)}), code_tag("early", {issued(3)}), code_tag("tapped", {issued(1)}),
                        code_tag("other", {issued(3)}), code_tag("lost", {issued(3)})};
    job.sources.unheard_bodies = {BodyKey{"cam2"}, BodyKey{"lost"}};
    const auto m = matching::matching(job.sources);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->awaiting,
              (std::map<std::string, matching::Tagged>{{"early", matching::Tagged::subjects({issued(3)})},
                                                       {"lost", matching::Tagged::subjects({issued(3)})}}));
    std::vector<std::string> kept;
    for (const auto& t : m->tags) kept.push_back(t.frame);
    EXPECT_EQ(kept, (std::vector<std::string>{"tapped", "other"}));
    const auto outcome = matching::assign(m->input());
    // With its code held back, early is judged by time, and -9000 lies before the tap at 0. The
    // photo other has the same time but keeps its code.
    EXPECT_EQ(of(outcome, "early").status, FrameStatus::BeforeFirstTap);
    EXPECT_EQ(of(outcome, "other").status, FrameStatus::Tagged);
}

// By time untagged-stale would go to subject 1. Being listed in stale_codes is enough for the plan
// to leave it behind, even with no tag given for it.
TEST(Matching, StaleCodesAreUnknownInPlansOnly) {
    Job job;
    job.sources.index = {photo("stale", "cam", -9000), photo("untagged-stale", "cam", 5000),
                         photo("twice", "cam", 15000), photo("fresh", "cam", -8000)};
    job.sources.tags = {code_tag("stale", {issued(3)}), code_tag("twice", {issued(2)}), code_tag("twice", {issued(2)}),
                        code_tag("fresh", {issued(4)})};
    job.sources.stale_codes = {"stale", "untagged-stale"};
    const auto m = matching::matching(job.sources);
    ASSERT_TRUE(m);
    // The matcher's own input keeps the code; the photos view still draws it.
    EXPECT_EQ(of(matching::assign(m->input()), "stale").status, FrameStatus::Tagged);

    const auto plan = m->plan(std::nullopt);
    ASSERT_TRUE(plan);
    std::map<std::string, FrameStatus> left;
    for (const auto& l : plan->left_behind) left.emplace(l.frame, l.status);
    EXPECT_EQ(left, (std::map<std::string, FrameStatus>{{"stale", FrameStatus::UnknownTag},
                                                        {"untagged-stale", FrameStatus::UnknownTag}}));
    std::vector<std::string> delivered;
    for (const auto& d : plan->deliveries) delivered.push_back(d.frame);
    EXPECT_EQ(delivered, (std::vector<std::string>{"fresh", "twice"}));
}

}  // namespace
}  // namespace zev::matching
