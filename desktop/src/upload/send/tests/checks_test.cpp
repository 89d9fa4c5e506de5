/*
 * Tests how `check` compares the platform's filings under one code with what the upload record
 * believes, and how `codes_to_check` picks the codes still needing that. Each test plans frames,
 * appends seed events to a run's record, files photos on the fake platform, and then runs the
 * check. Results are read from the record's file, the filing cache and the run's `by_password`
 * set, which holds a code once its check has completed.
 */
#include "desktop/src/upload/send/checks.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"
#include "desktop/src/upload/send/tests/support/over_fake_platform.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using engine::testing::frame;
using engine::testing::RunFixture;
using ledger::Event;
using ledger::Halt;

using testing::photo;

// The platform reads of one job's run, over the fake platform.
class Reads final : public testing::OverFakePlatform<albums::PlatformReads> {
public:
    using OverFakePlatform::OverFakePlatform;
    std::map<PasswordId, SubjectId> planned_subjects() override { return {}; }
};

// Only the frame name varies; the other values are fixed fillers.
Event sending(std::string frame_name) {
    return Event::Sending{std::move(frame_name), AlbumId{1},   "n.jpg",     "d", {10, 11}, {12, 13},
                          std::nullopt,          std::nullopt, std::nullopt};
}

// Gives the frame photo `n`, filed under `codes` as the record believes.
std::vector<Event> holds(const std::string& name, int n, std::vector<PasswordId> codes) {
    // With no codes the `Filed` event is left out, so the record holds an answered photo that it
    // files nowhere.
    std::vector<Event> events{sending(name), Event::Answered{name, photo(n)}};
    if (!codes.empty()) events.emplace_back(Event::Filed{name, photo(n), std::move(codes)});
    return events;
}

class CodeChecks : public ::testing::Test {
protected:
    // The platform knows codes 1 and 2 only, so a test using code 9 meets one that is gone.
    void SetUp() override {
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"tok"};
            for (std::int64_t id : {1, 2})
                s.passwords.push_back(
                    zev::provider::testing::FakePassword{id, 7, "C" + std::to_string(id), id * 100, "photo", true});
        });
    }
    void platform_files(std::int64_t code, std::vector<int> photos) {
        // Adds to the code's filings and replaces none. The ids come from the same `photo(n)` as
        // in `holds`, so equal numbers mean the same photo on both sides.
        fake.edit([&](zev::provider::testing::FakeStudio& s) {
            for (int n : photos) s.filings[code].push_back(photo(n).text());
        });
    }
    // The "read-back-due" events in the record's file, in order.
    std::vector<Event::ReadBackDue> due() {
        // Reads the file and not the replayed state, so a repeated event for one frame would show
        // up as a second entry. Rows that cannot be read are passed over.
        std::vector<Event::ReadBackDue> out;
        std::ifstream in(f.ledger->file());
        for (std::string line; std::getline(in, line);) {
            auto row = ledger::read_row(line);
            if (!row) continue;
            if (const auto* d = std::get_if<Event::ReadBackDue>(&row->event.value)) out.push_back(*d);
        }
        return out;
    }
    // Each test gets these anew, but runs made within one test share the platform and the cache.
    zev::provider::testing::FakePlatform fake;
    RunFixture f;
    albums::FilingCache cache;
};

TEST_F(CodeChecks, DisagreeingFramesBecomeReadBackDueAndTheCodeCountsAsChecked) {
    const PasswordId one{1};
    auto run = f.run(f.plan({frame("a", {one}), frame("b", {one}), frame("c", {one}), frame("d", {one}),
                             frame("e", {PasswordId{2}}), frame("g", {one}), frame("h", {one})}));
    std::vector<Event> seed;
    for (auto [name, n, codes] : std::vector<std::tuple<std::string, int, std::vector<PasswordId>>>{
             {"a", 1, {one}},  // agrees
             {"b", 2, {}},     // platform files it, the record does not
             {"c", 3, {one}},  // the record files it, the platform does not
             {"d", 4, {}},     // already due
             {"e", 5, {}},     // planned under another code, filed here: pass B
             {"g", 6, {}},     // filed here, but already listed to fix
             {"h", 7, {}}}) {  // filed here after this run gave its filing up
        auto events = holds(name, n, codes);
        seed.insert(seed.end(), events.begin(), events.end());
    }
    seed.emplace_back(Event::ReadBackDue{"d", photo(4), false});
    seed.emplace_back(Event::ToFix{"g", photo(6), "n.jpg", ledger::Fix{ledger::Fix::MaybeDuplicate{}}, {}});
    ASSERT_FALSE(run->append(seed));
    // Marks the pair of "h" and code 1 as already filed by this run, although the record holds no
    // filing for it.
    run->filed_pairs.lock()->insert({"h", one});
    platform_files(1, {1, 2, 4, 5, 6, 7});

    Reads reads(fake);
    EXPECT_EQ(check(*run, reads, cache, one), std::nullopt);
    // The first entry is the seeded one for "d", which gets no second; "a" agrees and gives none.
    // "b", "c" and "e" carry true, while "g", already to be fixed, and "h", already in
    // `filed_pairs`, carry false. "e" comes last because it is planned under code 2 and is found
    // only through the platform's list.
    EXPECT_EQ(due(), (std::vector<Event::ReadBackDue>{{"d", photo(4), false},
                                                      {"b", photo(2), true},
                                                      {"c", photo(3), true},
                                                      {"g", photo(6), false},
                                                      {"h", photo(7), false},
                                                      {"e", photo(5), true}}));
    // The cache keeps the platform's list as read: photos 1, 2, 4, 5, 6 and 7, without photo 3,
    // which only the record files.
    EXPECT_EQ(cache.of(one)->size(), 6u);
    // Disagreements do not keep a code from counting as checked, once they are recorded as due.
    EXPECT_TRUE(run->by_password.lock()->contains(one));

    // Checked again with nothing new: a due frame gives no second event.
    ASSERT_EQ(check(*run, reads, cache, one), std::nullopt);
    EXPECT_EQ(due().size(), 6u);
}

TEST_F(CodeChecks, AFrameBeingWorkedIsSkippedAndLeavesTheCodeUnchecked) {
    const PasswordId one{1};
    auto run = f.run(f.plan({frame("a", {one}), frame("b", {one})}));
    auto a = holds("a", 1, {});
    auto b = holds("b", 2, {});
    a.insert(a.end(), b.begin(), b.end());
    ASSERT_FALSE(run->append(a));
    // Both frames disagree with the platform in the same way, so being in `working` is all that
    // sets "a" apart.
    run->working.lock()->insert("a");
    platform_files(1, {1, 2});

    Reads reads(fake);
    EXPECT_EQ(check(*run, reads, cache, one), std::nullopt);
    EXPECT_EQ(due(), (std::vector<Event::ReadBackDue>{{"b", photo(2), true}}));
    // The code stays out of the set, so that "a" is still compared by a later check.
    EXPECT_FALSE(run->by_password.lock()->contains(one));
}

TEST_F(CodeChecks, AGoneCodeIsEmptyUnlessPlannedAndAnUnreadableListChangesNothing) {
    const PasswordId gone{9};
    auto run = f.run(f.plan({frame("a", {PasswordId{1}})}));
    // The record files photo 1 under code 9 too, though no frame is planned there and the platform
    // does not know the code.
    ASSERT_FALSE(run->append(holds("a", 1, {PasswordId{1}, gone})));
    Reads reads(fake);
    EXPECT_EQ(check(*run, reads, cache, gone), std::nullopt);
    // The gone code counts as an empty list, so the record's filing under it is a disagreement and
    // not a halt.
    EXPECT_EQ(due(), (std::vector<Event::ReadBackDue>{{"a", photo(1), true}}));
    EXPECT_EQ(cache.of(gone), std::vector<PhotoId>{});

    RunFixture g;
    auto planned = g.run(g.plan({frame("a", {gone})}));
    // Here a frame is planned under the gone code, so the check halts, even though the shared
    // cache already holds an empty list for it.
    EXPECT_EQ(check(*planned, reads, cache, gone), Halt(Halt::PasswordGone{gone}));

    platform_files(1, {1});
    fake.answer_garbage(3, "/v4/passwords/1/photos");
    RunFixture h;
    auto unread = h.run(h.plan({frame("a", {PasswordId{1}})}));
    ASSERT_FALSE(unread->append(holds("a", 1, {})));
    // The platform files photo 1 and the record does not, so a readable list would have made "a"
    // due. The garbage answer gives no halt, no event and no checked code.
    EXPECT_EQ(check(*unread, reads, cache, PasswordId{1}), std::nullopt);
    EXPECT_FALSE(unread->by_password.lock()->contains(PasswordId{1}));
    EXPECT_FALSE(unread->record()->frame("a").read_back_due);
}

TEST_F(CodeChecks, ACloseSendsOnlyCodesWhoseFramesChangedSinceTheirCheck) {
    const PasswordId one{1}, two{2}, three{3}, far{40};
    auto run = f.run(f.plan({frame("a", {one}), frame("b", {two}), frame("c", {three})}));
    auto seed = holds("a", 1, {one});
    // Code 40 is planned for no frame and comes in only through the filing of "b", yet it must be
    // checked as well.
    auto b = holds("b", 2, {two, far});
    seed.insert(seed.end(), b.begin(), b.end());
    ASSERT_FALSE(run->append(seed));
    // "c" holds no photo: code 3 is not checked.
    EXPECT_EQ(codes_to_check(*run, {}, {}), (std::vector<PasswordId>{one, two, far}));
    // Codes named in either set are left out: 2 by the first and 40 by the second, which leaves 1.
    EXPECT_EQ(codes_to_check(*run, {two}, {far}), (std::vector<PasswordId>{one}));

    platform_files(1, {1});
    Reads reads(fake);
    ASSERT_EQ(check(*run, reads, cache, one), std::nullopt);
    EXPECT_EQ(codes_to_check(*run, {}, {}), (std::vector<PasswordId>{two, far}));
    // Code 1's frame changes: it needs a check again.
    ASSERT_FALSE(run->append({Event::ReadBackDue{"a", photo(1), false}}));
    // The new event on "a" brings back code 1 alone; codes 2 and 40 were still waiting for their
    // first check.
    EXPECT_EQ(codes_to_check(*run, {}, {}), (std::vector<PasswordId>{one, two, far}));
}

}  // namespace
}  // namespace zev::upload::send
