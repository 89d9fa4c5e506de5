#include "desktop/src/upload/send/round_work.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "desktop/src/scan/disk.hpp"
#include "desktop/src/upload/albums/making.hpp"
#include "desktop/src/upload/albums/standing.hpp"
#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"
#include "desktop/src/upload/send/sent_bytes.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
namespace ZEV_TEST_FILE {

std::string said(const ledger::Halt& halt) {
    std::string out = "halt " + std::to_string(halt.value.index());
    if (const auto* j = std::get_if<ledger::Halt::Job>(&halt.value))
        out += " stop " + std::to_string(j->stop.value.index());
    return out;
}

using engine::testing::frame;
using engine::testing::RunFixture;
using ledger::Event;

const provider::PasswordId ann{1};
const provider::PasswordId bob{2};

// Whole rounds of a job over the loopback platform: the run's album plan,
// the albums made, then the engine's rounds with the platform's work.
class FullRounds : public ::testing::Test {
protected:
    void SetUp() override {
        rules.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
        rules.name_limit = 120;
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"tok"};
            s.jobs.push_back(
                zev::provider::testing::FakeJob{7, "Day", "day", "created", std::nullopt, std::nullopt, std::nullopt});
            s.albums.push_back(zev::provider::testing::FakeAlbum{11, 7, "Class 4B", false});
            s.passwords.push_back(zev::provider::testing::FakePassword{1, 7, "C1", 100, "photo", true});
            s.passwords.push_back(zev::provider::testing::FakePassword{2, 7, "C2", 101, "photo", true});
        });
        std::filesystem::create_directories(f.photos());
        scan::Catalog catalog;
        catalog.roots = {f.photos()};
        catalog.first_folder = f.photos();
        ASSERT_TRUE(catalog.keep(scan_dir::ScanDir::at(f.scan_dir())));
    }
    void write(const std::string& name, int width) {
        zev::testing::write_file(f.photos() / name, zev::testing::make_jpeg({.width = width}));
    }
    void start(std::vector<provider::UploadFrame> frames) {
        work.reset();
        of.reset();
        run = f.run(f.plan(std::move(frames)), cutter(embed::embed_cut()));
        of = std::make_unique<RunOf>(*run,
                                     RunOf::Means{platform, requests, *tokens, spending, embed::embed_cut(), rules});
        work = std::make_unique<RoundWorkOf>(engine, *of, sender);
        run->live = true;
        ASSERT_FALSE(run->append({Event::Begun{run->prepared.frames.size()}}));
        run->run_number.set(1);
    }
    // Plans the albums, makes what is missing and runs the rounds.
    std::expected<engine::RoundsDone, ledger::Halt> upload() {
        auto found = albums::albums(of->albums());
        if (!found) return std::unexpected(found.error());
        compare_held(*run);
        auto plan = albums::albums_and_to_send(*run, of->albums(), *found, {}, true);
        if (!plan) return std::unexpected(plan.error());
        if (auto refusing = confirm::into_everyone(plan->albums, {}); !refusing.empty())
            return std::unexpected(ledger::Halt::job(ledger::JobStop::IntoAlbumForEveryone{refusing}));
        if (auto halt = albums::make_albums(*run, *found)) return std::unexpected(*halt);
        return engine::rounds(engine, *run, 1, *work, engine::round_with(engine, *work));
    }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        std::ifstream in(f.ledger->file());
        for (std::string line; std::getline(in, line);)
            if (auto row = ledger::read_row(line)) out.emplace_back(row->event.kind());
        return out;
    }
    std::size_t count(const std::string& kind) {
        const auto all = kinds();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), kind));
    }
    std::size_t posts() {
        std::size_t n = 0;
        for (const auto& r : fake.requests()) n += r.method == "POST" && r.target.starts_with("/v4/photos");
        return n;
    }
    // Every plan frame holds a photo the platform lists, filed under its codes.
    void all_filed() {
        const zev::provider::testing::FakeStudio studio = fake.studio();
        for (const provider::UploadFrame& plan : run->prepared.frames) {
            const ledger::FrameRecord held = run->record()->frame(plan.photo);
            ASSERT_TRUE(held.photo) << plan.photo;
            const std::string id = held.photo->photo.text();
            EXPECT_TRUE(std::any_of(studio.photos.begin(), studio.photos.end(),
                                    [&](const zev::provider::testing::FakePhoto& p) { return p.id == id; }))
                << plan.photo;
            for (provider::PasswordId code : plan.passwords) {
                auto filed = studio.filings.find(code.value);
                ASSERT_NE(filed, studio.filings.end());
                EXPECT_NE(std::find(filed->second.begin(), filed->second.end(), id), filed->second.end()) << plan.photo;
            }
        }
    }

    zev::provider::testing::FakePlatform fake;
    RunFixture f;
    std::shared_ptr<ledger::Ledgers> ledgers = std::make_shared<ledger::Ledgers>();
    engine::Uploads engine{jobs::Where::under("/nowhere"), nullptr, nullptr, ledgers, f.clock};
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    provider::GotPhoto platform = provider::GotPhoto::at(fake.base());
    net::SystemClock clock;
    net::Requests requests{transport, clock, [] {}, {}, [](net::Clock::Instant) {}};
    net::testing::FakeSpending spending{net::LoginToken{"ann", "tok"}};
    std::unique_ptr<net::Tokens> tokens = net::Tokens::of(spending, "ann");
    roster::Upload rules;
    PostingTable postings;
    PostsOnWire posts_on_wire;
    Sender sender{transport, platform, requests, clock, postings, posts_on_wire, {}};
    std::unique_ptr<engine::JobRun> run;
    std::unique_ptr<RunOf> of;
    std::unique_ptr<RoundWorkOf> work;
};

TEST_F(FullRounds, ANewAlbumAndAnOldOneAreFilledEachPhotoSentOnceAndFiled) {
    write("ann.jpg", 60);
    write("bob.jpg", 61);
    write("cat.jpg", 62);
    // Two frames want the new album: it is made once.
    start({frame("ann.jpg", {ann}, "Class 4B"), frame("bob.jpg", {bob}, "Class 5C"),
           frame("cat.jpg", {bob}, "Class 5C")});
    auto done = upload();
    ASSERT_TRUE(done) << said(done.error());
    EXPECT_TRUE(done->failed.empty());
    EXPECT_EQ(posts(), 3u);
    all_filed();
    const auto studio = fake.studio();
    EXPECT_EQ(std::count_if(studio.albums.begin(), studio.albums.end(),
                            [](const zev::provider::testing::FakeAlbum& a) { return a.name == "Class 5C"; }),
              1);
    EXPECT_EQ(kinds().back(), "ended");
    EXPECT_EQ(count("named"), 3u);

    // A second run over the same record sends nothing again.
    start({frame("ann.jpg", {ann}, "Class 4B"), frame("bob.jpg", {bob}, "Class 5C"),
           frame("cat.jpg", {bob}, "Class 5C")});
    ASSERT_FALSE(run->reload());
    ASSERT_TRUE(upload());
    EXPECT_EQ(posts(), 3u);
}

}  // namespace
}  // namespace zev::upload::send

namespace zev::upload::send {
namespace ZEV_TEST_FILE {

// After a first upload, the platform changes under the job; a second run
// puts things right without sending any photo again.
class SecondRun : public FullRounds {
protected:
    void SetUp() override {
        FullRounds::SetUp();
        write("ann.jpg", 60);
        write("bob.jpg", 61);
        start(plan());
        ASSERT_TRUE(upload());
        ASSERT_EQ(posts(), 2u);
        first = kinds().size();
    }
    static std::vector<provider::UploadFrame> plan() {
        return {frame("ann.jpg", {ann}, "Class 4B"), frame("bob.jpg", {bob}, "Class 5C")};
    }
    std::string photo_of(const std::string& name) { return run->record()->frame(name).photo->photo.text(); }
    // Runs again over the record; the kinds of the new events.
    std::vector<std::string> again() {
        start(plan());
        EXPECT_FALSE(run->reload());
        auto done = upload();
        EXPECT_TRUE(done) << (done ? "" : said(done.error()));
        if (done) {
            EXPECT_TRUE(done->failed.empty());
        }
        const auto all = kinds();
        return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
    }
    std::size_t first = 0;
};

bool has(const std::vector<std::string>& kinds, const std::string& kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

TEST_F(SecondRun, APhotoMovedOnThePlatformIsFollowedNotSentAgain) {
    const std::string id = photo_of("ann.jpg");
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        for (zev::provider::testing::FakePhoto& p : s.photos)
            if (p.id == id) p.album = 12;
    });
    const auto events = again();
    EXPECT_TRUE(has(events, "moved"));
    EXPECT_EQ(posts(), 2u);
    all_filed();
}

TEST_F(SecondRun, AFilingThePlatformLostIsReadBackAndFiledAgain) {
    fake.edit([](zev::provider::testing::FakeStudio& s) { s.filings[1].clear(); });
    const auto events = again();
    EXPECT_TRUE(has(events, "read-back-due"));
    EXPECT_TRUE(has(events, "filed"));
    EXPECT_EQ(posts(), 2u);
    all_filed();
}

// The platform lists a body for a photo other than the one sent (it kept a
// re-encoded copy): the next run notes once what it stores, keeps the photo,
// sends nothing again and leaves every filing in place.
TEST_F(SecondRun, ABodyStoredUnlikeTheOneSentIsRecordedOnceNotSentAgain) {
    const std::string id = photo_of("ann.jpg");
    const ledger::SizeCrc sent = run->record()->frame("ann.jpg").photo->sent;
    const ledger::SizeCrc kept{sent.size + 17, sent.crc ^ 0x5a5a5a5au};
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        for (zev::provider::testing::FakePhoto& p : s.photos)
            if (p.id == id) {
                p.size = kept.size;
                p.crc = kept.crc;
            }
    });
    const auto events = again();
    EXPECT_EQ(std::count(events.begin(), events.end(), "stored"), 1);  // bob's body is as sent
    EXPECT_FALSE(has(events, "sending"));
    const ledger::FrameRecord ann_now = run->record()->frame("ann.jpg");
    ASSERT_TRUE(ann_now.photo);
    EXPECT_EQ(ann_now.photo->photo.text(), id);
    EXPECT_EQ(ann_now.photo->stored, kept);
    EXPECT_FALSE(run->record()->frame("bob.jpg").photo->stored);
    EXPECT_EQ(posts(), 2u);
    EXPECT_EQ(fake.studio().photos.size(), 2u);
    all_filed();

    // Noted once: a third run finds nothing new to say.
    first = kinds().size();
    const auto third = again();
    EXPECT_FALSE(has(third, "stored"));
    EXPECT_FALSE(has(third, "sending"));
    EXPECT_EQ(posts(), 2u);
}

// A photo answered in this run counts as the run's own whatever body a fresh
// read lists for it, until a listing has shown what the platform keeps; then
// only the bytes sent or noted as stored do.
TEST_F(SecondRun, APhotoJustSentHoldsAnyBodyUntilCompared) {
    const ledger::HeldPhoto held = *run->record()->frame("ann.jpg").photo;
    const std::vector<provider::AlbumPhoto> known{provider::AlbumPhoto{
        held.photo, held.name, held.sent.size, held.sent.crc, provider::ListedKind::individual, false}};
    std::vector<provider::AlbumPhoto> read = known;
    read[0].file_size = held.sent.size + 17;
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        for (zev::provider::testing::FakePhoto& p : s.photos)
            if (p.id == held.photo.text()) p.size = *read[0].file_size;
    });
    ASSERT_TRUE(run->stored.lock()->contains(held.photo));
    EXPECT_EQ(work->beside(*run, held.album, read, known, {}), engine::Beside::as_held);
    run->stored.lock()->erase(held.photo);
    EXPECT_EQ(work->beside(*run, held.album, read, known, {}), engine::Beside::ours_changed);
}

// A close checks many codes at once: each check's result is waited for,
// even one whose task ends before the close has counted what it started
// (its result was lost and the close returned while checks still ran).
TEST_F(FullRounds, ACloseCheckingManyCodesAtOnceWaitsForEveryCheck) {
    constexpr int many = 40;
    std::vector<provider::UploadFrame> frames;
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        for (int i = 0; i < many; ++i)
            s.passwords.push_back(
                zev::provider::testing::FakePassword{100 + i, 7, "M" + std::to_string(i), 200 + i, "photo", true});
    });
    for (int i = 0; i < many; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        write(name, 40 + i);
        frames.push_back(frame(name, {PasswordId{100 + i}}, "Class 4B"));
    }
    start(frames);
    ASSERT_TRUE(upload());
    for (int again = 0; again < 2; ++again) {
        // The platform lost every filing: the next run's close checks every code.
        fake.edit([](zev::provider::testing::FakeStudio& s) { s.filings.clear(); });
        start(frames);
        ASSERT_FALSE(run->reload());
        auto done = upload();
        ASSERT_TRUE(done) << said(done.error());
        EXPECT_TRUE(done->failed.empty());
        all_filed();
    }
    EXPECT_EQ(posts(), static_cast<std::size_t>(many));
}

TEST_F(FullRounds, ChecksWaitWhileTheRoundsOwnTasksFillThePhotosInFlight) {
    write("a.jpg", 40);
    start({frame("a.jpg", {ann}, "Class 4B")});
    {
        auto pace = run->pace.lock();
        while (pace->in_flight() > 2) pace->halve();
    }
    engine::Checks checks;
    checks.queue = {ann, bob};
    checks.queued = {ann, bob};
    std::mutex mutex;
    std::condition_variable reported;
    int results = 0;
    const auto done = [&](auto) {
        std::lock_guard lock(mutex);
        ++results;
        reported.notify_all();
    };
    // Two of the round's own tasks at a limit of 2: no check starts.
    checks.round_tasks = 2;
    work->start_checks(*run, checks, done);
    EXPECT_EQ(checks.queue.size(), 2u);
    // One of them ended: one check starts.
    checks.round_tasks = 1;
    work->start_checks(*run, checks, done);
    EXPECT_EQ(checks.queue.size(), 1u);
    std::unique_lock lock(mutex);
    EXPECT_TRUE(reported.wait_for(lock, std::chrono::seconds(60), [&] { return results == 1; }));
}

TEST_F(FullRounds, ACodeGoneFromThePlatformStopsTheJob) {
    write("ann.jpg", 60);
    start({frame("ann.jpg", {PasswordId{9}}, "Class 4B")});
    auto done = upload();
    ASSERT_FALSE(done);
    const auto* job = std::get_if<ledger::Halt::Job>(&done.error().value);
    ASSERT_TRUE(job) << said(done.error());
    EXPECT_TRUE(std::holds_alternative<ledger::JobStop::PasswordsChanged>(job->stop.value)) << said(done.error());
}

TEST_F(FullRounds, AnAlbumForEveryoneIsNeverGivenAPersonsPhoto) {
    fake.edit([](zev::provider::testing::FakeStudio& s) { s.albums[0].job_wide = true; });
    write("ann.jpg", 60);
    start({frame("ann.jpg", {ann}, "Class 4B")});
    auto done = upload();
    ASSERT_FALSE(done);
    const auto* job = std::get_if<ledger::Halt::Job>(&done.error().value);
    ASSERT_TRUE(job) << said(done.error());
    EXPECT_TRUE(std::holds_alternative<ledger::JobStop::IntoAlbumForEveryone>(job->stop.value));
    EXPECT_EQ(posts(), 0u);
}

}  // namespace
}  // namespace zev::upload::send

namespace zev::upload::send {
namespace ZEV_TEST_FILE {

TEST_F(FullRounds, ASendWhoseAnswerWasLostIsTakenFromThePlatformNotSentAgain) {
    write("ann.jpg", 60);
    start({frame("ann.jpg", {ann}, "Class 4B")});
    // The last run sent ann.jpg and never heard back; the platform kept it.
    const naming::FrameNow now = *run->now_of("ann.jpg");
    const ledger::SizeCrc sent = *now.sent.bytes();
    ASSERT_FALSE(run->append({Event::Sending{"ann.jpg", AlbumId{11}, "ann.jpg", now.sha256, sent, now.original,
                                             std::nullopt, 1, std::nullopt}}));
    const std::string kept = "00000000-0000-4000-8000-000000000077";
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        s.photos.push_back(zev::provider::testing::FakePhoto{kept, 11, "ann.jpg", sent.size, sent.crc, "individual"});
    });
    auto done = upload();
    ASSERT_TRUE(done) << said(done.error());
    EXPECT_TRUE(done->failed.empty());
    EXPECT_EQ(posts(), 0u);
    EXPECT_EQ(run->record()->frame("ann.jpg").photo->photo.text(), kept);
    all_filed();
}

}  // namespace
}  // namespace zev::upload::send

namespace zev::upload::send {
namespace ZEV_TEST_FILE {

TEST_F(FullRounds, AStoppedRunResumedLosesNoFrameAndSendsNoneTwice) {
    write("ann.jpg", 60);
    write("bob.jpg", 61);
    const std::vector<provider::UploadFrame> plan{frame("ann.jpg", {ann}, "Class 4B"),
                                                  frame("bob.jpg", {bob}, "Class 5C")};
    start(plan);
    // The stop is asked while the first photo is on its way.
    zev::provider::testing::Scripted lost;
    lost.prefix = "/v4/photos";
    lost.status = 503;
    lost.method = "POST";
    lost.before = [this] { run->stop_asked->store(true); };
    fake.script(lost);
    run->stop_asked = std::make_shared<std::atomic<bool>>(false);
    auto stopped = upload();
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is<ledger::Halt::Stopped>()) << said(stopped.error());
    const std::size_t before = posts();

    start(plan);
    ASSERT_FALSE(run->reload());
    auto done = upload();
    ASSERT_TRUE(done) << said(done.error());
    EXPECT_TRUE(done->failed.empty());
    all_filed();
    EXPECT_EQ(fake.studio().photos.size(), 2u);  // none sent twice
    EXPECT_LE(posts(), before + 2);
}

}  // namespace
}  // namespace zev::upload::send

namespace zev::upload::send {
namespace ZEV_TEST_FILE {

// What the platform answers to a run that loses an album or a code under it:
// the rounds list again and go on while the losses stay within their limits.
struct Losses {
    const char* prefix;
    int times;
    bool recovers;
};

class Recovery : public FullRounds {
protected:
    std::expected<engine::RoundsDone, ledger::Halt> upload_against(const Losses& loss) {
        write("ann.jpg", 60);
        start({frame("ann.jpg", {ann}, "Class 4B")});
        zev::provider::testing::Scripted gone;
        gone.prefix = loss.prefix;
        gone.method = "POST";
        gone.status = 404;
        gone.times = loss.times;
        fake.script(gone);
        return upload();
    }
};

class AlbumGone : public Recovery, public ::testing::WithParamInterface<Losses> {};

// Each lost send is a 404 for the album; the third stops the job.
TEST_P(AlbumGone, IsListedAgainTwiceThenTheJobStops) {
    const Losses loss = GetParam();
    auto done = upload_against(loss);
    if (loss.recovers) {
        ASSERT_TRUE(done) << said(done.error());
        EXPECT_TRUE(done->failed.empty());
        EXPECT_EQ(fake.studio().photos.size(), 1u);
        all_filed();
    } else {
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), ledger::Halt::job(ledger::JobStop::AlbumNotFound{})) << said(done.error());
        EXPECT_TRUE(fake.studio().photos.empty());
    }
    EXPECT_EQ(posts(), static_cast<std::size_t>(loss.recovers ? loss.times + 1 : loss.times));
}

INSTANTIATE_TEST_SUITE_P(Sends, AlbumGone,
                         ::testing::Values(Losses{"/v4/photos", 1, true}, Losses{"/v4/photos", 2, true},
                                           Losses{"/v4/photos", 3, false}));

TEST_F(Recovery, ACodeGoneWhileStillListedActiveIsTriedOnceMore) {
    auto once = upload_against({"/v4/passwords/1/photos", 1, true});
    ASSERT_TRUE(once) << said(once.error());
    EXPECT_TRUE(once->failed.empty());
    all_filed();
    EXPECT_EQ(posts(), 1u);
}

TEST_F(Recovery, ACodeGoneTwiceStopsTheJobWithThePhotoSentOnce) {
    auto twice = upload_against({"/v4/passwords/1/photos", 2, false});
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), ledger::Halt::job(ledger::JobStop::PasswordsChanged{ann})) << said(twice.error());
    EXPECT_EQ(posts(), 1u);
    EXPECT_EQ(fake.studio().photos.size(), 1u);
}

}  // namespace
}  // namespace zev::upload::send

namespace zev::upload::send {
namespace ZEV_TEST_FILE {

// Sends that never reach the platform (nothing listens where photos go) end
// every round waiting on the album: the rounds back off on the engine's clock
// and the queue stops unreachable, with nothing on the platform.
TEST_F(FullRounds, RoundsWhereNothingGoesBackOffThenStopUnreachable) {
    write("ann.jpg", 60);
    start({frame("ann.jpg", {ann}, "Class 4B")});
    provider::GotPhoto nowhere = provider::GotPhoto::at("http://127.0.0.1:1/v4");
    Sender unsent{transport, nowhere, requests, clock, postings, posts_on_wire, {}};
    work = std::make_unique<RoundWorkOf>(engine, *of, unsent);
    auto done = upload();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), ledger::Halt::queue(ledger::QueueStop::Unreachable{})) << said(done.error());
    using namespace std::chrono_literals;
    EXPECT_EQ(f.clock.sleeps(), (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
    EXPECT_EQ(count("sending"), 9u);
    EXPECT_EQ(count("failed"), 9u);
    EXPECT_EQ(posts(), 0u);
    EXPECT_TRUE(fake.studio().photos.empty());
}

}  // namespace
}  // namespace zev::upload::send

namespace zev::upload::send {
namespace ZEV_TEST_FILE {

// A platform that asks every send to wait and try again: a round gives the
// frame sixteen tries, then it fails as one that did not settle.
TEST_F(FullRounds, AFrameTheRoundTriesSixteenTimesFailsUnsettled) {
    write("ann.jpg", 60);
    start({frame("ann.jpg", {ann}, "Class 4B")});
    zev::provider::testing::Scripted busy;
    busy.prefix = "/v4/photos";
    busy.method = "POST";
    busy.status = 429;
    busy.headers = {{"Retry-After", "0"}};
    busy.times = 1000;
    fake.script(busy);
    auto done = upload();
    ASSERT_TRUE(done) << said(done.error());
    ASSERT_EQ(done->failed.size(), 1u);
    EXPECT_EQ(done->failed[0].first, "ann.jpg");
    EXPECT_EQ(done->failed[0].second, engine::FrameFailure{engine::FrameFailure::DidNotSettle{}});
    EXPECT_EQ(posts(), 16u);
    EXPECT_EQ(count("sending"), 16u);
    EXPECT_TRUE(fake.studio().photos.empty());
}

}  // namespace
}  // namespace zev::upload::send
