/*
 * Runs the survey of one job's upload against a fake platform and real photo files in a temporary
 * folder, and checks what is asked, read, kept and reported. SurveyTest holds the studio, the
 * photos and the counters for file reads and bar values; some of its tests drive the two phases,
 * first_reading and provided_after_plan, on their own. WholeSurvey puts an engine around the same
 * fixture and goes through survey_with, and one test goes on to read_upload. Reuse is proved by
 * request and read counts that stay the same over a repeated survey. The last tests cover halts,
 * stop flags and the command's answers without the fixture.
 */
#include "desktop/src/upload/survey/survey.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "core/text/sha256.hpp"
#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/photo_row.hpp"
#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"
#include "desktop/src/upload/survey/run.hpp"
#include "desktop/src/upload/survey/stops.hpp"
#include "desktop/src/upload/survey/survey_with.hpp"
#include "desktop/src/upload/survey/needs.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/volume_image.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::upload::survey {
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using engine::testing::frame;
using engine::testing::RunFixture;
using ledger::Halt;

// Pads n to twelve digits, so 7 ends in 000000000007 and each photo number used here gives its own
// id of 36 characters, which fits the 40-byte buffer with its end mark.
std::string photo_text(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return id;
}

// A job on the fake platform with a planned album of 250 photos, a spare
// empty album, and six generated photos on disk.
class SurveyTest : public ::testing::Test {
public:
    void SetUp() override {
        rules.name_limit = 120;
        // The token, the account and the job must agree with the rest of the fixture: "tok" in
        // spending, StudioId 5 in survey_of and JobId 7 in the tests.
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"tok"};
            s.accounts = {5};
            s.storage[5] = zev::provider::testing::FakeStorage{1000, 400, 600, false};
            s.jobs.push_back(
                zev::provider::testing::FakeJob{7, "Day", "day", "created", std::nullopt, std::nullopt, std::nullopt});
            s.albums = {{11, 7, "Class 4A", false}, {12, 7, "Spare", false}};
            // The 250 photos go into album 11, more than two pages of 100, so its listing takes
            // several requests; album 12 stays empty.
            for (int i = 1; i <= 250; ++i)
                s.photos.push_back(
                    zev::provider::testing::FakePhoto{photo_text(i), 11, "p" + std::to_string(i) + ".jpg", 10, 1});
        });
        std::filesystem::create_directories(f.photos());
        for (int i = 0; i < 6; ++i) {
            // The size grows from 16 to 56 in steps of 8, so no two files have the same bytes or
            // digest.
            const auto jpeg = zev::testing::encode_jpeg(16 + 8 * i, 16);
            fs::testing::spit(f.photos() / name(i), std::string(jpeg.begin(), jpeg.end()));
        }
        scan::Catalog catalog;
        catalog.roots = {f.photos()};
        catalog.first_folder = f.photos();
        // The stamp and digest are taken from the files just written, so this loop has to follow
        // the one above. A file touched later has a stamp that differs from the catalog's.
        for (int i = 0; i < 6; ++i) {
            const auto path = f.photos() / name(i);
            struct stat st{};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            scan::Source source;
            source.path = path;
            source.photo = name(i);
            source.digest = text::sha256::hex_of(fs::testing::slurp(path));
            source.stamp = scan_dir::FileStamp::read(path, st);
            catalog.sources.emplace("s" + std::to_string(i), source);
        }
        ASSERT_TRUE(catalog.keep(scan_dir::ScanDir::at(f.scan_dir())));
    }
    static std::string name(int i) { return "f" + std::to_string(i) + ".jpg"; }
    std::vector<std::string> frames() const {
        std::vector<std::string> out;
        for (int i = 0; i < 6; ++i) out.push_back(name(i));
        return out;
    }
    // Builds a run that plans the six photos into "Class 4A". The callback hands the file's bytes
    // back unchanged and counts its calls in reads, which is how the tests tell a photo that was
    // read from one that was remembered.
    std::unique_ptr<engine::JobRun> job_run() {
        std::vector<provider::UploadFrame> plan;
        for (const auto& n : frames()) plan.push_back(frame(n, {}, "Class 4A"));
        auto run = f.run(f.plan(plan), [this](std::span<const std::uint8_t> file, std::string_view) {
            ++reads;
            return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(file.begin(), file.end()));
        });
        // Up to three files may be read at once, which is why reads is atomic.
        run->reads_at_once = 3;
        run->reads = std::make_shared<engine::Permits>(3);
        return run;
    }
    SurveyRunOf survey_of(engine::JobRun& run) {
        return SurveyRunOf(run, {platform, requests, *tokens, spending, f.clock, rules, &permits}, stop, StudioId{5});
    }
    // Stands in for the result of first_reading, so a test can begin with the second phase. Albums
    // are keyed by lower-case name, the form in which the tests pass the planned "class 4a".
    Before fresh_before() {
        Before b;
        b.fresh = FreshAlbums{{{"class 4a", provider::AlbumId{11}}, {"spare", provider::AlbumId{12}}}, {}, {}, {}};
        b.fresh_status = JobStatus::planning;
        return b;
    }
    // Counts requests whose target holds the text anywhere, not just at its start; this is why
    // "passwords" and "/quota" work without the path before them.
    std::size_t requests_to(std::string_view prefix) {
        std::size_t n = 0;
        for (const auto& r : fake.requests()) n += r.target.find(prefix) != std::string::npos;
        return n;
    }

    // Members are built in this order, and later ones use earlier ones: platform needs fake's
    // address, requests needs transport and f.clock, and tokens needs spending. Moving one above
    // what it uses would read a member that is not built yet.
    zev::provider::testing::FakePlatform fake;
    RunFixture f;
    zev::net::testing::FakeSpending spending{net::LoginToken{"ann", "tok"}};
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    net::Requests requests{transport, f.clock, [] {}, {}, [](net::Clock::Instant) {}};
    provider::GotPhoto platform = provider::GotPhoto::at(fake.base());
    roster::Upload rules;
    std::unique_ptr<net::Tokens> tokens = net::Tokens::of(spending, "ann");
    net::RequestPermits permits{10};
    // Handed to the surveys as a shared pointer, so a test that stores true here stops the survey
    // that was given it.
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> reads{0};
    std::vector<std::uint32_t> bars;
    BarCallback bar = [this](SurveyBar b) { bars.push_back(b.done); };
    Unremembered unremembered;
};

TEST_F(SurveyTest, TheReadingAfterThePlanListsReadsAndRisesShortOfWhole) {
    auto run = job_run();
    auto survey = survey_of(*run);
    // The result pairs what was read with a Keep, which tells whether the reading is new or was
    // taken over from an earlier time.
    auto got = provided_after_plan(survey, fresh_before(), frames(), {"class 4a"}, *stop, bar);
    ASSERT_TRUE(got) << got.error().rank();
    const Provided& p = *got->first;
    EXPECT_EQ(p.pages.at(provider::AlbumId{11}).size(), 250u);
    // An empty album still gets an entry: present and empty means listed, while an album that was
    // left out has no entry.
    EXPECT_TRUE(p.pages.at(provider::AlbumId{12}).empty());
    EXPECT_EQ(p.storage, (provider::Storage{1000, 400, 600, false}));
    EXPECT_EQ(p.status, JobStatus::planning);
    EXPECT_EQ(got->second.kind, Keep::Kind::new_reading);
    EXPECT_EQ(reads.load(), 6);
    ASSERT_FALSE(bars.empty());
    // A strict comparison, so a repeated value fails as well as a falling one. Files finish in no
    // fixed order, and the bar has to rise whatever the order is.
    for (std::size_t i = 1; i < bars.size(); ++i) EXPECT_GT(bars[i], bars[i - 1]);
    EXPECT_EQ(bars.back(), 999u);
    EXPECT_EQ(requests_to("/quota"), 1u);
}

TEST_F(SurveyTest, ARefusedPageLeavesASpareAlbumOutButHaltsAPlannedOne) {
    {
        // Album 12 is not among the planned names, here just "class 4a", so its refusal costs its
        // entry in pages and the survey goes on.
        fake.answer_status(400, 1, "/v4/jobs/7/galleries/12/photos");
        auto run = job_run();
        auto survey = survey_of(*run);
        auto got = provided_after_plan(survey, fresh_before(), {}, {"class 4a"}, *stop, bar);
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->first->pages.contains(provider::AlbumId{12}));
        // The album left out counts as settled; otherwise its page would stay open in the tally
        // and the bar would end lower.
        EXPECT_EQ(bars.back(), 999u);
    }
    {
        // The same answer for album 11, which is planned, ends the whole reading with a Halt for
        // the job.
        fake.answer_status(400, 1, "/v4/jobs/7/galleries/11/photos");
        auto run = job_run();
        auto survey = survey_of(*run);
        auto got = provided_after_plan(survey, fresh_before(), {}, {"class 4a"}, *stop, bar);
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().is<Halt::Job>());
    }
}

TEST_F(SurveyTest, TheStatusAndTheFirstReading) {
    // Both calls below come before a plan exists, so a run with nothing prepared is enough for
    // them.
    auto run = f.run(engine::Prepared::nothing(JobId{7}));
    auto base = survey_of(*run);
    EXPECT_EQ(status(base).value(), std::optional<JobStatus>(JobStatus::planning));
    fake.edit([](zev::provider::testing::FakeStudio& s) { s.jobs[0].status = "drafted"; });
    // The call succeeds but holds no value: a status word that matches no JobStatus is not treated
    // as an error.
    EXPECT_EQ(status(base).value(), std::optional<JobStatus>());
    auto before = first_reading(base, std::nullopt, confirm::Freshness::recent);
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->fresh);
    EXPECT_EQ(before->fresh->albums, (std::map<std::string, provider::AlbumId>{{"class 4a", provider::AlbumId{11}},
                                                                               {"spare", provider::AlbumId{12}}}));
    // The albums map is keyed by lower-case name, while names_by_id keeps the name as the platform
    // writes it.
    EXPECT_EQ(before->fresh->names_by_id.at(provider::AlbumId{12}), "Spare");
    // Two levels of optional: the outer one has a value because the status was asked for, and the
    // inner one is empty because "drafted" matches no JobStatus.
    EXPECT_EQ(before->fresh_status, std::optional<std::optional<JobStatus>>(std::optional<JobStatus>()));
}

TEST_F(SurveyTest, AStopSkipsTheFilesAndEndsWithTheStopHalt) {
    // Set before the reading begins, so the count of zero reads below does not depend on timing.
    stop->store(true);
    auto run = job_run();
    auto survey = survey_of(*run);
    auto got = provided_after_plan(survey, fresh_before(), frames(), {"class 4a"}, *stop, bar);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is<Halt::Stopped>());
    EXPECT_EQ(reads.load(), 0);
}

TEST_F(SurveyTest, AKeptReadingIsReusedWithinItsAgeAndOnlyUnlistedAlbumsAreRead) {
    // A clock of its own, apart from f.clock, so the kept reading can age while the run's clock
    // stands still.
    zev::net::testing::ManualClock clock;
    auto ledgers = std::make_shared<ledger::Ledgers>();
    engine::Uploads engine{jobs::Where::under("/nowhere"), nullptr, nullptr, ledgers, clock};
    auto kept = std::make_shared<Provided>();
    kept->albums = {{"class 4a", provider::AlbumId{11}}, {"spare", provider::AlbumId{12}}};
    // An entry with no photos marks album 11 as already listed. Album 12 has no entry, so it is
    // the one album whose pages are asked for below.
    kept->pages[provider::AlbumId{11}] = {};
    // Unlike the fake's 1000, 400 and 600, so the comparison below can tell the kept storage from
    // a newly read one.
    kept->storage = provider::Storage{1, 1, 0, false};
    const auto at = clock.now();
    // Taken before the reading is handed over. A forget makes it out of date, and keep_reading
    // then refuses the reading, as the end of this test shows.
    const std::uint64_t generation = generation_of(engine, JobId{7});
    ASSERT_TRUE(keep_reading(engine, JobId{7}, "ann", "tok", at, kept, generation));

    // One second under the limit of 300 s. The further second below makes the age exactly 300 s,
    // which is already too old.
    clock.advance(299s);
    auto young = engine.kept(JobId{7}, "ann", "tok", clock.now(), true);
    ASSERT_TRUE(young);
    auto run = job_run();
    auto survey = survey_of(*run);
    auto before = first_reading(survey, young, confirm::Freshness::recent);
    ASSERT_TRUE(before);
    auto got = provided_after_plan(survey, *before, {}, {"class 4a"}, *stop, bar);
    ASSERT_TRUE(got);
    // The Keep carries the time of the first reading, so using a reading again does not make it
    // younger.
    EXPECT_EQ(got->second, (Keep{Keep::Kind::at, at}));
    EXPECT_EQ(got->first->storage, kept->storage);
    EXPECT_EQ(requests_to("/quota"), 0u);
    EXPECT_EQ(requests_to("passwords"), 0u);
    EXPECT_EQ(requests_to("/galleries/11/"), 0u);
    EXPECT_EQ(requests_to("/galleries/12/"), 1u);

    clock.advance(1s);
    EXPECT_FALSE(engine.kept(JobId{7}, "ann", "tok", clock.now(), true));
    // With the last argument false the age is not checked, and the reading is found: it has grown
    // old but was not dropped.
    EXPECT_TRUE(engine.kept(JobId{7}, "ann", "tok", clock.now(), false));
    // A forget in between: a reading begun before it is not kept.
    engine.forget(JobId{7});
    EXPECT_FALSE(keep_reading(engine, JobId{7}, "ann", "tok", at, kept, generation));
}

TEST_F(SurveyTest, ARefreshFromTheDigestsFileReadsOnlyChangedPhotos) {
    // Photos copied in a while ago: their states are kept beside their stamps.
    ASSERT_TRUE(zev::testing::wait_until_settled(f.photos()));
    auto scans = scan::Scans::make(scan::Where::under(f.dir.path() / "data"));
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(f.scan_dir());
    // Builds a new run and survey on each call, so what passes from one call to the next is the
    // given slot, unremembered and the digests file in dir.
    auto survey_once = [&](confirm::RememberedFiles& slot) {
        auto run = job_run();
        auto survey = survey_of(*run);
        SurveyPlatform side{JobId{7}, dir, SurveyNeeds{stop, bar, hold_over(*scans, JobId{7})}, unremembered, {}, 0};
        return read_after_plan(side, survey, fresh_before(), frames(), {"class 4a"}, slot).has_value();
    };
    confirm::RememberedFiles slot;
    ASSERT_TRUE(survey_once(slot));
    EXPECT_EQ(reads.load(), 6);
    EXPECT_EQ(slot.size(), 6u);
    ASSERT_TRUE(std::filesystem::exists(dir.file(confirm::digests_file)));

    // "Refresh": the engine's states are dropped; the file is kept.
    confirm::RememberedFiles dropped;
    // An empty slot gives no states to start from, so the unchanged count below proves that they
    // came from the file.
    ASSERT_TRUE(survey_once(dropped));
    EXPECT_EQ(reads.load(), 6);

    // A photo touched since: only it is read again.
    const auto touched = f.photos() / name(2);
    // This changes the file's time and not its bytes. That is enough for a new read, because the
    // stamp decides: 6 reads so far and 1 more make 7.
    std::filesystem::last_write_time(touched, std::filesystem::last_write_time(touched) + 2s);
    confirm::RememberedFiles again;
    ASSERT_TRUE(survey_once(again));
    EXPECT_EQ(reads.load(), 7);
}

TEST_F(SurveyTest, DigestsAreWrittenOnlyUnderTheJobSlot) {
    auto scans = scan::Scans::make(scan::Where::under(f.dir.path() / "data"));
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(f.scan_dir());
    // Another job holds the upload-survey slot, so hold_over cannot get it for job 7.
    auto held = scans->take_or_holder(JobId{8}, scan::kind::upload_survey);
    ASSERT_TRUE(held);
    auto run = job_run();
    auto survey = survey_of(*run);
    SurveyPlatform side{JobId{7}, dir, SurveyNeeds{stop, bar, hold_over(*scans, JobId{7})}, unremembered, {}, 0};
    confirm::RememberedFiles slot;
    // The survey succeeds although its states cannot be written. The job is noted in unremembered
    // instead, so a later call knows that the file is behind.
    ASSERT_TRUE(read_after_plan(side, survey, fresh_before(), frames(), {"class 4a"}, slot));
    EXPECT_FALSE(std::filesystem::exists(dir.file(confirm::digests_file)));
    EXPECT_TRUE(unremembered.contains(JobId{7}));

    // Unchanged states, but the job is unremembered: written once the slot is
    // free (the states worked out well after the photos were written).
    const struct timespec later{::zev::ledger::read_begins().tv_sec + 10, 0};
    held->slot.release();
    // A copy equal to slot, so no state differs and the write below is owed to the unremembered
    // mark alone.
    const confirm::RememberedFiles same = slot;
    EXPECT_EQ(remember_states(JobId{7}, dir, *run, frames(), same, slot, true, unremembered,
                              hold_over(*scans, JobId{7}), later),
              Remembering::written);
    EXPECT_TRUE(std::filesystem::exists(dir.file(confirm::digests_file)));
    EXPECT_FALSE(unremembered.contains(JobId{7}));
    // The same call again: the write has cleared the mark and the states are still equal, so there
    // is nothing left to write.
    EXPECT_EQ(remember_states(JobId{7}, dir, *run, frames(), same, slot, true, unremembered,
                              hold_over(*scans, JobId{7}), later),
              Remembering::unchanged);
    // The engine dropped the states meanwhile: nothing written.
    EXPECT_EQ(remember_states(JobId{7}, dir, *run, frames(), {}, slot, false, unremembered, hold_over(*scans, JobId{7}),
                              later),
              Remembering::dropped);
}

// The whole survey over the fake platform, with a prepare step of the six
// photos into "Class 4A" and standings that count what they were given.
struct WholeSurvey {
    // The fixture must outlive this object. Its clock, fake platform, reads, bars and stop flag
    // are used directly, so a test checks them on itself after a run.
    SurveyTest& t;
    engine::Uploads engine;
    std::unique_ptr<scan::Scans> scans;
    scan_dir::ScanDir dir;
    std::vector<std::string> faults;
    int standings = 0;
    // Lives across runs, so a second run starts with the photo states that the first one left.
    confirm::RememberedFiles slot;

    // Engine and scans work under the same data folder, and the engine gets f.clock, so a test
    // ages a kept reading by advancing that clock.
    explicit WholeSurvey(SurveyTest& test)
        : t(test),
          engine(jobs::Where::under(test.f.dir.path() / "data"), nullptr, nullptr, std::make_shared<ledger::Ledgers>(),
                 test.f.clock),
          scans(scan::Scans::make(scan::Where::under(test.f.dir.path() / "data"))),
          dir(scan_dir::ScanDir::at(test.f.scan_dir())) {}

    // Answers for the prepare step with two schemes over the same six photos, one without fields
    // and one with "Teacher". An empty studio is passed on as it is, to bring about the fault for
    // names without a studio.
    confirm::Survey prepared(std::optional<StudioId> studio) const {
        confirm::Prepared one;
        one.folder = t.f.photos();
        one.upload.job = JobId{7};
        one.upload.one_album = "Class 4A";
        for (const auto& n : t.frames()) {
            one.upload.frames.push_back(engine::testing::frame(n));
            one.paths.emplace(n, t.f.photos() / n);
        }
        one.upload.raws = {"z.raw"};
        confirm::Prepared teacher = one;
        teacher.upload.scheme = {"Teacher"};
        confirm::Survey s;
        s.studio = studio;
        s.prepared = {one, teacher};
        return s;
    }

    // Runs one survey with everything wired to the fixture. A given scheme narrows the answer to
    // that scheme; without one, both prepared schemes are stood.
    std::expected<SurveyReading, Unsurveyed> run(std::optional<std::vector<std::string>> scheme = std::nullopt,
                                                 std::optional<StudioId> studio = StudioId{5},
                                                 confirm::Freshness freshness = confirm::Freshness::recent) {
        SurveyMeans means{engine,
                          {t.platform, t.requests, *t.tokens, t.spending, t.f.clock, t.rules, nullptr},
                          [this](engine::Prepared plan) {
                              return t.f.run(std::move(plan),
                                             [this](std::span<const std::uint8_t> file, std::string_view) {
                                                 ++t.reads;
                                                 return std::optional<std::vector<std::uint8_t>>(
                                                     std::vector<std::uint8_t>(file.begin(), file.end()));
                                             });
                          },
                          dir,
                          t.unremembered,
                          [this](std::string text) { faults.push_back(std::move(text)); },
                          [this](engine::JobRun& run, const Provided& provided) {
                              // Called once for each scheme that is stood. The numbers are easy to
                              // recognise: 100 a frame gives 600 for six frames, and changes is
                              // the photo count of album 11, 250. at throws if that album was not
                              // listed.
                              ++standings;
                              Standings s;
                              s.to_send = 100 * run.prepared.frames.size();
                              s.changes = provided.pages.at(provider::AlbumId{11}).size();
                              for (const auto& frame : run.prepared.frames)
                                  s.states[frame.photo] = confirm::PhotoState{};
                              return s;
                          }};
        std::optional<std::pair<std::shared_ptr<const Provided>, net::Clock::Instant>> kept;
        // A refresh passes no kept reading, which makes the survey ask the platform anew.
        if (freshness != confirm::Freshness::refresh) kept = engine.kept(JobId{7}, "ann", "tok", t.f.clock.now(), true);
        SurveyAsk ask{
            JobId{7},
            kept,
            freshness,
            slot,
            0,
            SurveyNeeds{t.stop, t.bar, hold_over(*scans, JobId{7})},
            std::move(scheme),
            [this, studio](const provider::JobPasswords&) -> std::variant<confirm::Survey, confirm::NotReady> {
                return prepared(studio);
            }};
        auto got = survey_with(means, ask);
        // A successful reading is handed to the engine at the clock's present time, for the next
        // run to find; a failed survey keeps nothing.
        if (got)
            keep_reading(engine, JobId{7}, "ann", "tok", t.f.clock.now(), got->provided,
                         generation_of(engine, JobId{7}));
        return got;
    }
};

TEST_F(SurveyTest, AWholeSurveyReadsThePlatformOnceAndStandsEachScheme) {
    WholeSurvey w(*this);
    auto got = w.run();
    // On failure this prints the halt's rank, or -1 when the error is not a Halt.
    ASSERT_TRUE(got) << (std::holds_alternative<Halt>(got.error()) ? std::get<Halt>(got.error()).rank() : -1);
    ASSERT_EQ(got->reading.schemes.size(), 2u);
    EXPECT_EQ(got->reading.schemes[0].fields, std::nullopt);
    EXPECT_EQ(got->reading.schemes[1].fields, (std::vector<std::string>{"Teacher"}));
    EXPECT_EQ(got->reading.schemes[0].to_send, 600u);
    EXPECT_EQ(got->reading.schemes[0].changes, 250u);  // nothing of the record lies outside the plan
    EXPECT_EQ(got->reading.raws, (std::vector<std::string>{"z.raw"}));
    EXPECT_EQ(got->reading.storage, (provider::Storage{1000, 400, 600, false}));
    EXPECT_TRUE(got->reading.planning);
    EXPECT_EQ(got->reading.album_names.at(provider::AlbumId{12}), "Spare");
    EXPECT_EQ(got->keep.kind, Keep::Kind::new_reading);
    EXPECT_EQ(got->now[0].size(), 6u);
    // One for each of the two schemes, both made from a single reading of the platform.
    EXPECT_EQ(w.standings, 2);
    EXPECT_EQ(reads.load(), 6);  // each photo once, whatever the schemes
    // The ask refers to w.slot itself, so the states worked out during the survey can be seen
    // here.
    EXPECT_EQ(w.slot.size(), 6u);
    EXPECT_TRUE(std::filesystem::exists(w.dir.file(confirm::digests_file)));
    EXPECT_EQ(requests_to("passwords"), 1u);
    EXPECT_EQ(requests_to("fields=id%7Cstatus"), 1u);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back(), 999u);

    // Within 300 s the kept reading stands in: no passwords, status,
    // storage or album pages asked again, and no photo read again.
    f.clock.advance(299s);
    // Counting all requests, and not chosen targets, catches an extra call of any kind in the
    // second run.
    const auto before = fake.requests().size();
    auto again = w.run();
    ASSERT_TRUE(again);
    EXPECT_EQ(fake.requests().size(), before);
    EXPECT_EQ(again->keep.kind, Keep::Kind::at);
    EXPECT_EQ(reads.load(), 6);
    // A refresh asks the platform again.
    auto fresh = w.run(std::nullopt, StudioId{5}, confirm::Freshness::refresh);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(requests_to("passwords"), 2u);
    EXPECT_EQ(requests_to("fields=id%7Cstatus"), 2u);
}

TEST_F(SurveyTest, TheSheetPrintsEachFramesFileContents) {
    WholeSurvey w(*this);
    auto got = w.run();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->reading.schemes.size(), 2u);
    for (const confirm::SchemeStanding& standing : got->reading.schemes) {
        std::map<std::string, std::string> contents;
        // The expected digests are worked out from the files on disk and not taken from the
        // catalog. Whole maps are compared, so a missing or an extra photo fails as well.
        for (const std::string& n : frames())
            contents.emplace(n, text::sha256::hex_of(fs::testing::slurp(f.photos() / n)));
        EXPECT_EQ(standing.texts, contents);
    }
}

TEST_F(SurveyTest, AWholeSurveyNarrowsToTheAskedSchemeOrEndsInItsFaults) {
    WholeSurvey w(*this);
    auto teacher = w.run(std::vector<std::string>{"Teacher"});
    ASSERT_TRUE(teacher);
    ASSERT_EQ(teacher->reading.schemes.size(), 1u);
    EXPECT_EQ(teacher->reading.schemes[0].fields, (std::vector<std::string>{"Teacher"}));

    // True for a NotReady with the reason fault. A success, a Halt or another reason gives false,
    // so a survey that ended differently does not pass.
    const auto fault = [](const std::expected<SurveyReading, Unsurveyed>& got) {
        return !got && std::holds_alternative<confirm::NotReady>(got.error()) &&
               std::get<confirm::NotReady>(got.error()).why == confirm::NotReady::Why::fault;
    };
    // No prepared scheme has this field. The quotes inside it test the fault text, which writes
    // the scheme as a JSON list and so has to escape them.
    EXPECT_TRUE(fault(w.run(std::vector<std::string>{"Class \"A\""})));
    // No scheme is asked for here; the empty studio alone ends the survey in a fault.
    EXPECT_TRUE(fault(w.run(std::nullopt, std::nullopt)));
    // The texts come in the order of the two failed runs, and the successful run before them added
    // none.
    EXPECT_EQ(w.faults, (std::vector<std::string>{R"(upload of job 7: no scheme ["Class \"A\""])",
                                                  "upload of job 7: the names name no studio"}));

    // A stop before the reading after the plan ends the survey stopped,
    // and no photo is read.
    const int read_before = reads.load();
    stop->store(true);
    // A refresh, so the reading kept from the first run cannot answer in place of the platform.
    auto stopped = w.run(std::nullopt, StudioId{5}, confirm::Freshness::refresh);
    ASSERT_FALSE(stopped);
    ASSERT_TRUE(std::holds_alternative<Halt>(stopped.error()));
    EXPECT_EQ(not_read_of(std::get<Halt>(stopped.error())).kind, confirm::NotRead::Kind::stopped);
    EXPECT_EQ(reads.load(), read_before);
}

// Signed in as "ann" with a login in hand and none filed, which matches the login in the fixture's
// spending.
struct AnnSignedIn final : confirm::SignedIn {
    std::optional<std::string> holding_login() override { return "ann"; }
    std::optional<std::string> filed_login() override { return std::nullopt; }
};

// The sheet's read over the engine, end to end against the fake platform.
TEST_F(SurveyTest, TheSheetsReadOverTheEngineKeepsRemembersAndRefreshes) {
    WholeSurvey w(*this);
    // Photos copied in a while ago: their states are kept beside their stamps.
    ASSERT_TRUE(zev::testing::wait_until_settled(f.photos()));
    // The engine finds the job's folder under the login.
    std::filesystem::create_directories(w.engine.dirs.scans / "ann");
    // A link, so the engine's path for ann's job 7 and w.dir lead to the same folder: the digests
    // file the engine's read uses is the one checked below.
    std::filesystem::create_directory_symlink(f.scan_dir(), w.engine.dirs.scans / "ann" / "7");
    AnnSignedIn ann;
    // What read_upload needs apart from the hooks of a single read. The callbacks for preparing,
    // standing and making a run are kept simple, so the test is about how the engine keeps, reuses
    // and drops readings.
    EngineSetup setup{
        w.engine,
        ann,
        spending,
        *w.scans,
        transport,
        f.clock,
        platform,
        rules,
        unremembered,
        [] { return true; },
        [](JobId) { return true; },
        [&w](JobId, const std::string& login, const provider::JobPasswords&,
             bool) -> std::variant<confirm::Survey, confirm::NotReady> {
            EXPECT_EQ(login, "ann");
            return w.prepared(StudioId{5});
        },
        [](engine::JobRun& run, const Provided&) {
            Standings s;
            for (const auto& frame : run.prepared.frames) s.states[frame.photo] = confirm::PhotoState{};
            return s;
        },
        [this](JobId, const std::string&, engine::Prepared plan) {
            return f.run(std::move(plan), [this](std::span<const std::uint8_t> file, std::string_view) {
                ++reads;
                return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(file.begin(), file.end()));
            });
        }};
    // Makes new needs for each read, so anything a second read reuses must come from the engine,
    // the disk or the shared setup.
    auto read = [&](confirm::Freshness freshness) {
        EngineReadNeeds needs(setup, SurveyNeeds{stop, bar, hold_over(*w.scans, JobId{7})});
        return read_upload(needs, JobId{7}, std::nullopt, freshness, true);
    };
    const auto first = read(confirm::Freshness::recent);
    ASSERT_TRUE(std::holds_alternative<confirm::SheetRead>(first)) << json::write_compact(surveying(first));
    EXPECT_EQ(std::get<confirm::SheetRead>(first).login, "ann");
    EXPECT_EQ(reads.load(), 6);
    // at throws when the job has no entry, so this also proves that the job's states were stored.
    EXPECT_EQ(w.engine.frames_now.lock()->at(JobId{7}).size(), 6u);  // the states are back in the engine
    EXPECT_TRUE(w.engine.kept(JobId{7}, "ann", "tok", f.clock.now(), true));
    EXPECT_EQ(requests_to("passwords"), 1u);

    // Within 300 s the kept reading stands in.
    f.clock.advance(299s);
    const auto asked_before = fake.requests().size();
    ASSERT_TRUE(std::holds_alternative<confirm::SheetRead>(read(confirm::Freshness::recent)));
    EXPECT_EQ(fake.requests().size(), asked_before);

    // Refresh: the platform is read again and the engine's states are let go,
    // yet no unchanged photo is read again: the digests file stays.
    ASSERT_TRUE(std::holds_alternative<confirm::SheetRead>(read(confirm::Freshness::refresh)));
    EXPECT_EQ(requests_to("passwords"), 2u);
    // Counts how often the job's states were let go: the refresh is the first time, as neither
    // recent read dropped them.
    EXPECT_EQ(w.engine.digests_dropped(JobId{7}), 1u);
    EXPECT_EQ(reads.load(), 6);
    EXPECT_TRUE(std::filesystem::exists(w.dir.file(confirm::digests_file)));

    // The session spends another login's token: signed out, and the kept
    // reading stays.
    zev::net::testing::FakeSpending other{net::LoginToken{"bob", "tok"}};
    // The same setup apart from spending. Its token text is also "tok", but its login is "bob"
    // while ann is signed in, so the login alone makes the difference.
    EngineReadNeeds needs(
        EngineSetup{w.engine, ann, other, *w.scans, transport, f.clock, platform, rules, unremembered,
                    setup.has_sealing_key, setup.listed, setup.prepare, setup.standing_of, setup.make_run},
        SurveyNeeds{stop, bar, hold_over(*w.scans, JobId{7})});
    EXPECT_EQ(
        json::write_compact(surveying(read_upload(needs, JobId{7}, std::nullopt, confirm::Freshness::recent, true))),
        R"({"outcome":"not-ready","detail":{"why":"signed-out"}})");
    // The age is not checked here; the point is that the signed-out answer did not drop ann's
    // reading.
    EXPECT_TRUE(w.engine.kept(JobId{7}, "ann", "tok", f.clock.now(), false));
}

TEST(SurveyHalts, HaltsAreToldInTheReadsWords) {
    using K = confirm::NotRead::Kind;
    EXPECT_EQ(not_read_of(Halt::paused(ledger::Pause{ledger::Pause::Renewing{}})).kind, K::renewing);
    EXPECT_EQ(not_read_of(Halt::queue(ledger::QueueStop{ledger::QueueStop::Unreachable{}})).kind, K::unreachable);
    const confirm::NotRead gone = not_read_of(Halt(Halt::AlbumGone{}));
    EXPECT_EQ(gone.kind, K::job_stop);
    ASSERT_TRUE(gone.remedy);
    // AlbumGone and the job stop AlbumNotFound must reach the user as the same reason, so both go
    // through the sheet's wording and are compared there, not just by kind.
    EXPECT_EQ(confirm::sheet::not_read(gone).why,
              confirm::sheet::not_read(not_read_of(Halt::job(ledger::JobStop{ledger::JobStop::AlbumNotFound{}}))).why);
    // A missing job is told apart from a missing album: its reason is to download again.
    const confirm::NotRead missing = not_read_of(Halt::job(ledger::JobStop{ledger::JobStop::JobNotFound{}}));
    EXPECT_EQ(confirm::sheet::not_read(missing).why, confirm::NotReady::Why::download_again);
}

TEST(SurveyStopsTest, OnlyTheLatestAskedSurveyIsReachable) {
    SurveyStops stops;
    // Begun with asked false, the flag is handed out but not registered, so a stop for the same
    // job cannot reach it.
    StopFlag unasked = stops.begin(JobId{7}, false);
    stops.stop(JobId{7});
    EXPECT_FALSE(unasked->load());
    StopFlag first = stops.begin(JobId{7}, true);
    // A later asked survey of the same job takes over the registration, and from then on a stop no
    // longer reaches the first one's flag.
    StopFlag second = stops.begin(JobId{7}, true);
    stops.stop(JobId{7});
    EXPECT_FALSE(first->load());
    EXPECT_TRUE(second->load());
    // end looks at the flag and not just at the job: the late end of a replaced survey must not
    // unregister the one that took its place.
    stops.end(JobId{7}, first);  // leaves the second registered
    // A second pointer to the same flag, not another survey. Resetting the flag to false lets the
    // next stop show whether the second survey is still registered.
    StopFlag third_check = second;
    second->store(false);
    stops.stop(JobId{7});
    EXPECT_TRUE(third_check->load());
    stops.end(JobId{7}, second);
    StopFlag after = stops.begin(JobId{9}, false);
    stops.stop(JobId{7});  // nothing registered: nothing happens
    EXPECT_FALSE(after->load());
}

TEST(SurveyCommandTest, AnswersSurveyedNotReadyAndStopped) {
    fs::testing::TempDir dir;
    auto scans = scan::Scans::make(scan::Where::under(dir.path()));
    SurveyStops stops;
    // Runs the command once with a made-up read. asked decides whether a stop can reach it,
    // stop_first sends that stop, and not_ready makes the read end in a fault.
    auto answer_with = [&](bool asked, bool stop_first, bool not_ready) {
        return survey_upload(
            stops, *scans, JobId{7}, asked, false, std::nullopt,
            [&](JobId job, confirm::Freshness freshness, bool, const SurveyNeeds& hooks) -> confirm::ReadResult {
                EXPECT_EQ(freshness, confirm::Freshness::recent);
                // The stop is sent from inside the read, when an asked survey is already
                // registered; sent before survey_upload, it would find no flag to set.
                if (stop_first) {
                    EXPECT_EQ(stop_upload_survey(stops, job), json::Out());
                }
                hooks.progress(SurveyBar{250, 1000});
                // Looked at after the stop was sent. For an unasked survey the flag is still
                // false, so the read goes on to its normal answer.
                if (hooks.stop->load()) return confirm::Stopped{};
                if (not_ready) return confirm::NotReady::of(confirm::NotReady::Why::fault);
                EXPECT_TRUE(hooks.hold());  // the slot is free
                return confirm::SheetRead{};
            });
    };
    EXPECT_EQ(answer_with(true, true, false)["outcome"], "stopped");
    EXPECT_EQ(answer_with(false, true, false)["outcome"], "surveyed");  // an unasked survey cannot be stopped
    EXPECT_EQ(answer_with(true, false, true)["outcome"], "not-ready");
    EXPECT_EQ(write_json(SurveyBar{250, 1000}).dump(), R"({"done":250,"of":1000})");
}

}  // namespace
}  // namespace zev::upload::survey
