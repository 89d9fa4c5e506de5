// A commit end to end on a generated picture day: bound, scanned, matched,
// committed through the command body, read back through the carried-code
// reader, a photo moved off its subject taken out, and the whole job put back
// byte for byte.

#include "desktop/src/commit/commit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/event/merge.hpp"
#include "desktop/src/commit/delivered.hpp"
#include "desktop/src/commit/join.hpp"
#include "desktop/src/commit/reading.hpp"
#include "desktop/src/commit/restore.hpp"
#include "desktop/src/commit/services.hpp"
#include "desktop/src/commit/write_pass.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/photo/carried.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/photo/tag.hpp"
#include "desktop/src/upload_record/record_tasks.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/day_codes.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "store/cache/codes_cache.hpp"
#include "store/peers/phones.hpp"

namespace zev::commit {
namespace ZEV_TEST_FILE {

namespace fsys = std::filesystem;

// The scan needs something to tell its steps to; these tests check only its outcome, so each step
// is dropped.
struct Quiet final : scan::Telling {
    void step(scan::ScanStep) override {}
};

// Keeps each step as its JSON text in order of arrival, so a test can compare the exact sequence.
// The lock covers steps told from several threads at once; the tests read the list without it, and
// so only after the command has returned.
struct Recorded final : Telling {
    std::mutex lock;
    std::vector<std::string> steps;
    void step(const CommitStep& step) override {
        const std::lock_guard hold(lock);
        steps.push_back(write_json(step).dump());
    }
};

// A file that cannot be opened reads as no bytes, the same as an empty one, so a comparison proves
// something only when the expected bytes are known not to be empty.
std::vector<std::uint8_t> read_all(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the file carries, as the scan's reader finds it: "kind: code code ...".
std::string carried_in(const fsys::path& path) {
    // Only these two spellings count as PNG; a file with any other extension is read as a JPEG.
    const bool png = path.extension() == ".png" || path.extension() == ".PNG";
    const auto header = photo::tag::read_header(path, png ? photo::Container::png : photo::Container::jpeg);
    // "unread" and the later "nothing" have no kind number and colon, so neither can equal an
    // expected text and a file that cannot be read fails the comparison.
    if (!header) return "unread";
    photo::Carried carried;
    if (const auto* jpeg = std::get_if<photo::tag::Jpeg>(&*header))
        carried = photo::carried::in_jpeg_header(jpeg->bytes, "CODE=");
    else if (const auto* p = std::get_if<photo::tag::Png>(&*header))
        carried = photo::carried::in_png(p->bytes, "CODE=");
    else
        return "nothing";
    // The kind's number, a colon, then a space before each code in the reader's order: were the
    // number 1 and the codes a1 and b2, the text would be "1: a1 b2". With no codes it ends at the
    // colon, without a space.
    std::string out = std::to_string(static_cast<int>(carried.kind)) + ":";
    for (const auto& c : carried.codes) out += " " + c;
    return out;
}

TEST(CommitJob, AGeneratedPictureDayEndToEnd) {
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 120});
    testing::FixtureDir tmp;
    const auto data = tmp / "data";
    const auto folder = tmp / "photos";
    testing::write_day(day, data, folder);
    // Taken before the folder is bound or scanned, so the comparison at the end covers whatever
    // any later step leaves behind, in the raw photos too.
    std::map<fsys::path, std::vector<std::uint8_t>> originals;
    for (const auto& entry : fsys::directory_iterator(folder)) originals[entry.path()] = read_all(entry.path());

    const std::optional<std::string> login = day.login;
    // One hour (3,600,000 ms) after the last photo. Binding, scan and commits share this instant;
    // the restores pass one millisecond more and so come after everything written.
    const std::int64_t now = day.photos.back().phone_utc_ms + 3'600'000;
    auto scans = scan::Scans::make(scan::Where::under(data));
    scan::JobRecordsOnDisk records;
    const scan::Bound bound = scan::bind_folder(*scans, login, day.job, {folder}, std::nullopt, now, records);
    ASSERT_EQ(bound.refusal(), nullptr);
    const clock::Phones phones = zev::peers::phones::read(day.journal_directory(data), day.job);
    scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};
    // Each pass is shifted from UTC to local time by its zone: a zone of 120 minutes adds
    // 7,200,000 ms. A pass without a zone counts as UTC.
    for (const clock::Pass& pass : phones.passes)
        inputs.passes.push_back(pass.mark.at_ms + std::int64_t{pass.zone_minutes.value_or(0)} * 60'000);
    Quiet quiet;
    const scan::Scanned scanned =
        scan::scan(*scans, login, day.job, quiet, inputs, records, ::zev::net::testing::ManualClock(now));
    ASSERT_NE(std::get_if<scan::Scanned::Finished>(&scanned.value), nullptr) << write_json(scanned).dump();

    const Commits commits(scan::Where::under(data));
    std::vector<provider::PasswordCode> codes;
    for (const auto& [subject, text] : day.access_codes)
        codes.push_back(provider::PasswordCode{std::nullopt, subject, AccessCode::make(text).value(), true});
    // Counts the calls to stage_usage, which answers true each time. The count of 1 checked after
    // the second commit therefore also shows that the refused first commit staged nothing.
    int staged = 0;
    CommitAsks asks;
    // These functions capture local variables by reference, so the login, codes, phones and
    // counter must live as long as the asks are used.
    asks.whose = [&] { return login; };
    asks.sealing_key = [&] { return std::optional<sealed::SealingKey>(day.sealing_key()); };
    asks.fetch_codes = [&](const std::string&, JobId, std::int64_t) {
        return std::optional<std::vector<provider::PasswordCode>>(codes);
    };
    // Sealing answers false here, and the commits below must still end in written photos: a copy
    // that was not kept does not stop a commit.
    asks.seal_codes = [](const std::string&, const sealed::SealingKey&, JobId,
                         const sealed::codes_cache::CodesBySubject&, std::int64_t) { return false; };
    asks.retag = [](const std::string&, const sealed::SealingKey&, JobId) {};
    asks.filed_login = [&] { return login; };
    asks.phones = [&](JobId) { return phones; };
    asks.stage_usage = [&](const usage::UsageReport&, std::ostream&) { return ++staged > 0; };
    asks.send_usage = [] {};
    asks.now_ms = [&] { return now; };
    std::ostringstream err;

    // The day's raw photo is refused by name; hidden, it is out of the plan.
    Recorded first;
    CommitOutcome outcome = commit_job(commits, *scans, asks, day.job, first, err);
    const scan_dir::ScanDir dir = *scan_dir::ScanDir::of(scans->where().scans, day.login, day.job);
    if (const auto* refusal = std::get_if<CommitRefusal>(&outcome.value)) {
        // The one refusal accepted here is the one naming photos that are not JPEG. Its frames are
        // exactly what gets hidden, so the test needs no list of its own, and the single
        // "preparing" step shows that the refusal came before any photo was written.
        const auto* raws = std::get_if<CommitRefusal::NotJpeg>(&refusal->value);
        ASSERT_NE(raws, nullptr) << write_json(outcome).dump();
        std::vector<scan::HiddenLine> lines;
        for (const auto& frame : raws->frames) lines.push_back({frame, true, now});
        ASSERT_TRUE(scan::disk::append_hidden(dir, lines));
        EXPECT_EQ(first.steps, std::vector<std::string>{R"({"step":"preparing"})"});
    }
    Recorded told;
    outcome = commit_job(commits, *scans, asks, day.job, told, err);
    const auto* written = std::get_if<WrittenDto>(&outcome.value);
    ASSERT_NE(written, nullptr) << write_json(outcome).dump();
    // A floor, so that the checks below cannot pass on a plan that is empty or nearly so.
    EXPECT_GT(written->written, 20u);
    EXPECT_TRUE(written->refused.empty()) << write_json(outcome).dump();
    EXPECT_EQ(staged, 1);
    // One "preparing" step and then one step for each photo written: 90 photos would give 91
    // steps, the last saying 90 done of 90.
    ASSERT_EQ(told.steps.size(), written->written + 1u);
    EXPECT_EQ(told.steps.front(), R"({"step":"preparing"})");
    EXPECT_EQ(told.steps.back(), R"({"step":"written","detail":{"done":)" + std::to_string(written->written) +
                                     R"(,"of":)" + std::to_string(written->written) + "}}");

    // Every delivered file carries its subjects' codes.
    const Inputs in = commits.inputs(day.login, day.sealing_key(), day.job, Limits{12, 50});
    const auto loaded = load(in, phones, false);
    ASSERT_TRUE(loaded && loaded->plans);
    const auto catalog = scan::Catalog::read(dir);
    ASSERT_TRUE(catalog && *catalog);
    int read_back = 0;
    fsys::path moved;
    SubjectId moved_from;
    // The expected text is worked out from the plan and the day's own codes, not from anything the
    // commit reported, so a wrong code in a file cannot agree with itself.
    for (const auto& [frame, subjects] : delivered_to(loaded->plans->adjudicated)) {
        std::string expected = std::to_string(static_cast<int>(photo::Carried::Kind::Codes)) + ":";
        for (const auto& code : [&] {
                 // The set sorts the codes and drops repeats, so subjects with the codes "B2" and
                 // "a1" are expected as "a1 b2", whatever order the subjects come in. Lowering the
                 // case has to come before the insert, or the order would follow the original
                 // case.
                 std::set<std::string> texts;
                 for (SubjectId s : subjects) {
                     std::string text = day.access_codes.at(s);
                     // The cast to unsigned char is needed because std::tolower is undefined for a
                     // negative value other than EOF, which a plain char may hold.
                     for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                     texts.insert(text);  // the reader compares codes case-blind
                 }
                 return texts;
             }())
            expected += " " + code;
        // One frame may stand for several files, and each must carry the codes. The count is of
        // files, which is why it can be held against the commit's number of written photos.
        for (const auto& path : (*catalog)->paths(frame)) {
            const bool png = path.extension() == ".png" || path.extension() == ".PNG";
            EXPECT_EQ(carried_in(path), expected) << path;
            ++read_back;
            // The photo to move has exactly one subject, so taking that subject away leaves it
            // with none and its codes must go entirely. With two subjects it would still be
            // delivered to the other. The first match is kept.
            if (!png && subjects.size() == 1 && moved.empty()) {
                moved = path;
                moved_from = *subjects.begin();
            }
        }
    }
    EXPECT_EQ(read_back, static_cast<int>(written->written));

    // A photo moved off its subject: its codes are taken out.
    ASSERT_FALSE(moved.empty());
    std::string moved_id;
    // Decisions name a photo by its catalogue id, not its path, so the id is looked up through the
    // source that has this path.
    for (const auto& [key, source] : (*catalog)->sources)
        if (source.path == moved) moved_id = source.photo;
    scan::Decision off;
    off.photo = moved_id;
    // Only the subject the photo leaves is given and no new one is set, so the photo ends up
    // delivered to nobody.
    off.from = {SubjectRef(moved_from)};
    off.at_ms = now;
    ASSERT_TRUE(scan::disk::append_decision(dir, off));
    Recorded again;
    outcome = commit_job(commits, *scans, asks, day.job, again, err);
    const auto* second = std::get_if<WrittenDto>(&outcome.value);
    ASSERT_NE(second, nullptr) << write_json(outcome).dump();
    EXPECT_EQ(second->putBack, 1u);
    // Comparing the whole file shows more than that the code is gone: no other byte may differ
    // from before the first commit.
    EXPECT_EQ(read_all(moved), originals.at(moved));

    // Restore refuses while the slot is held, and touches nothing.
    {
        // The slot is taken for another job, 999, and still stops both commands on this one, so it
        // is shared by all jobs. It is held until the end of this block; the restore that follows
        // needs it released.
        auto held = scans->take_or_holder(JobId{999}, scan::kind::scan);
        ASSERT_TRUE(held);
        Recorded none;
        EXPECT_EQ(write_json(restore_job(*scans, login, day.job, none, now + 1)).dump(),
                  R"({"outcome":"refused","detail":{"refusal":"a-scan-is-running"}})");
        EXPECT_EQ(write_json(commit_job(commits, *scans, asks, day.job, none, err)).dump(),
                  R"({"outcome":"refused","detail":{"refusal":"a-scan-is-running"}})");
        // Not even "preparing" is told, so both commands try for the slot before they begin any
        // work.
        EXPECT_TRUE(none.steps.empty());
    }
    // The whole job put back byte for byte.
    Recorded back;
    const RestoreOutcome restored = restore_job(*scans, login, day.job, back, now + 1);
    ASSERT_TRUE(std::holds_alternative<RestoredDto>(restored.value)) << write_json(restored).dump();
    EXPECT_TRUE(std::get<RestoredDto>(restored.value).refused.empty());
    // Goes over every file found at the start, including the hidden raw photos and the one already
    // put back by the second commit, so a restore that touched too much would fail here as well.
    for (const auto& [path, bytes] : originals) EXPECT_EQ(read_all(path), bytes) << path;
}

// A generated day bound and scanned, its raw photos hidden so a commit can write.
struct ScannedDay {
    explicit ScannedDay(testing::DayOptions options)
        : day(testing::plan_day(options)), data(tmp / "data"), folder(tmp / "photos") {
        // The order matters from here on: the day must be on disk before the folder is bound, the
        // folder bound before the scan, and the scan finished before a plan can be loaded.
        testing::write_day(day, data, folder);
        now = day.photos.back().phone_utc_ms + 3'600'000;
        scans = scan::Scans::make(scan::Where::under(data));
        const std::optional<std::string> login = day.login;
        scan::JobRecordsOnDisk records;
        const scan::Bound bound = scan::bind_folder(*scans, login, day.job, {folder}, std::nullopt, now, records);
        EXPECT_EQ(bound.refusal(), nullptr);
        phones = zev::peers::phones::read(day.journal_directory(data), day.job);
        scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};
        for (const clock::Pass& pass : phones.passes)
            inputs.passes.push_back(pass.mark.at_ms + std::int64_t{pass.zone_minutes.value_or(0)} * 60'000);
        Quiet quiet;
        const scan::Scanned scanned =
            scan::scan(*scans, login, day.job, quiet, inputs, records, ::zev::net::testing::ManualClock(now));
        EXPECT_NE(std::get_if<scan::Scanned::Finished>(&scanned.value), nullptr) << write_json(scanned).dump();
        dir = *scan_dir::ScanDir::of(scans->where().scans, day.login, day.job);
        const auto loaded = load(inputs_at(), phones, false);
        EXPECT_TRUE(loaded && loaded->plans);
        // A gtest ASSERT cannot be used in a constructor, since it returns a value-less statement
        // from the function. The expectation above only records the failure, so this return is
        // what keeps the lines below from reading a plan that is not there.
        if (!loaded || !loaded->plans) return;
        // The frames to hide are found from the plan itself instead of from a refused commit, so a
        // test starts with no commit yet made on the job.
        std::vector<scan::HiddenLine> lines;
        for (const auto& frame : not_jpeg(coded(loaded->plans->adjudicated, 12).plan, loaded->logical.index))
            lines.push_back({frame, true, now});
        if (!lines.empty()) {
            EXPECT_TRUE(scan::disk::append_hidden(dir, lines));
        }
    }
    Inputs inputs_at() const {
        return Commits(scan::Where::under(data)).inputs(day.login, day.sealing_key(), day.job, Limits{12, 50});
    }

    testing::PictureDay day;
    // Must stay declared ahead of data and folder: members are initialised in the order of
    // declaration, and both paths are built from this directory.
    testing::FixtureDir tmp;
    fsys::path data;
    fsys::path folder;
    std::int64_t now = 0;
    std::unique_ptr<scan::Scans> scans;
    clock::Phones phones;
    // Holds an empty path until the constructor has made the scans and can name the job's real
    // directory.
    scan_dir::ScanDir dir = scan_dir::ScanDir::at({});
};

// A commit's write pass over the scanned day in which one photo's
// replacement fails after its row is appended (its staged copy is gone when
// the rename comes) and another photo is edited by another program then:
// neither counts as written, in the ledger's count, the job's written state
// or the readiness's photos to write, nor once the job is put back.
TEST(CommitJob, APhotoWhoseWriteFailedAfterItsRowCountsAsNotWritten) {
    ScannedDay s({.seed = 7, .subjects = 24, .photos = 100});
    std::vector<provider::PasswordCode> codes;
    for (const auto& [subject, text] : s.day.access_codes)
        codes.push_back(provider::PasswordCode{std::nullopt, subject, AccessCode::make(text).value(), true});
    // Loaded afresh because the load in the constructor came before the raw photos were hidden and
    // so still has them in its plan.
    const auto loaded = load(s.inputs_at(), s.phones, false);
    ASSERT_TRUE(loaded && loaded->plans);
    const Coded made = coded(loaded->plans->adjudicated, 12);
    const auto joined = join(made.plan.deliveries, codes);
    ASSERT_TRUE(joined);
    auto expanded = scan::sources::expand_codes(s.dir, loaded->folder, *joined, delivered_to(made.plan));
    ASSERT_TRUE(expanded);
    // The pass is put together by hand, in place of a call to commit_job, so that the test holds
    // the ledger itself and can act between two of its steps.
    PassInputs pass;
    pass.folder = loaded->folder;
    pass.frames = std::move(expanded->first);
    pass.subjects = std::move(expanded->second);
    pass.embed = roster::Embed{"CODE=", 12};
    pass.hidden = loaded->logical.hidden_ids;
    pass.at_ms = s.now;

    // Once the first batch's rows are appended: the staged copy of one of
    // its photos is removed, and another of its photos is written anew.
    fsys::path failed;
    fsys::path edited;
    auto ledger = ledger::Ledger::of(s.dir);
    std::atomic<bool> once{false};
    ledger.on_step = [&](ledger::Step step) {
        // The step is tested first, so steps of other kinds do not use up the one chance. exchange
        // gives false only to the first appended row, and later ones return at once, even if they
        // arrive on other threads.
        if (step != ledger::Step::row_appended || once.exchange(true)) return;
        std::vector<std::pair<fsys::path, fsys::path>> staged;  // (photo, its staged copy)
        for (const auto& entry : fsys::directory_iterator(s.folder)) {
            const std::string name = entry.path().filename().native();
            if (!name.ends_with(".zev-writing")) continue;
            // A staged copy is named with a dot, the photo's name, another dot and more, ending in
            // .zev-writing. The second dot makes the whole name match: ".a.jpg." fits the copy of
            // a.jpg but not that of a.jpg2.
            for (const FrameCodes& frame : pass.frames)
                if (name.starts_with("." + fsys::path(frame.photo).filename().native() + "."))
                    staged.emplace_back(s.folder / frame.photo, entry.path());
        }
        // A directory is listed in no fixed order; sorting makes the choice of the two photos
        // depend only on which copies are staged.
        std::ranges::sort(staged);
        // With fewer than two copies both paths stay empty, and the check on the failed path after
        // the pass reports it.
        if (staged.size() < 2) return;
        failed = staged[0].first;
        fsys::remove(staged[0].second);
        edited = staged[1].first;
        // The new content is a small JPEG with no code, so the pass can be seen to refuse it as
        // changed, and a code found in it later would mean the edit had been overwritten.
        testing::write_file(edited, testing::encode_jpeg(40, 8));
    };
    Recorded told;
    const auto written = write_pass(ledger, pass, told);
    ASSERT_TRUE(written);
    ASSERT_FALSE(failed.empty());
    ASSERT_EQ(written->refused.size(), 2u) << write_json(CommitOutcome{*written}).dump();
    // Gathered in a multiset because the order of refusals is not part of the promise, while their
    // number is: two refusals for the same reason would not match.
    std::multiset<FrameWhyDto> why;
    for (const auto& r : written->refused) why.insert(r.why.why);
    EXPECT_EQ(why, (std::multiset<FrameWhyDto>{FrameWhyDto::could_not_be_written, FrameWhyDto::changed_since}));
    const std::string nothing = std::to_string(static_cast<int>(photo::Carried::Kind::Nothing)) + ":";
    for (const fsys::path& path : {failed, edited}) EXPECT_EQ(carried_in(path), nothing) << path;

    // What the page reads: the ledger's count, the photos left to write, the
    // written state by name.
    const auto read = [&] {
        // Readiness is worked out anew on each call, so the same function serves before and after
        // the restore. With no plan the expectation fails and 0 is returned, avoiding a null
        // pointer.
        const CommitReading reading = readiness(s.inputs_at(), s.phones);
        const auto* plan = std::get_if<CommitReadinessDto>(&reading.reading.value);
        EXPECT_NE(plan, nullptr) << write_json(reading).dump();
        return std::pair{reading.committed, plan ? plan->toWrite : 0u};
    };
    const auto state = [&] { return written_under(s.dir, s.folder, loaded->logical.hidden_ids); };
    // The 2 left to write are the failed photo and the edited one. The failed photo already has a
    // row in the ledger, so counting rows alone would give too many.
    EXPECT_EQ(read(), std::pair(written->written, 2u));
    EXPECT_EQ(committed_under(s.dir), written->written);
    EXPECT_FALSE(state().contains(relative_text(failed, s.folder)));
    EXPECT_FALSE(state().contains(relative_text(edited, s.folder)));
    EXPECT_EQ(state().size(), written->written);

    // Put back: nothing the ledger wrote is left, and nothing counts.
    Recorded back;
    const RestoreOutcome restored = restore_job(*s.scans, s.day.login, s.day.job, back, s.now + 1);
    ASSERT_TRUE(std::holds_alternative<RestoredDto>(restored.value)) << write_json(restored).dump();
    // Only photos really written are restored; the failed and the edited one are not among them.
    EXPECT_EQ(std::get<RestoredDto>(restored.value).restored, written->written);
    EXPECT_EQ(read().first, 0u);
    EXPECT_EQ(committed_under(s.dir), 0u);
    EXPECT_TRUE(state().empty());
}

// Notes each request to re-read tags as "login/job", so a test can check both how often it was
// asked and for which job. The other two questions are answered with no value.
struct NoticedRereads final : jobs::TagRereads {
    std::optional<std::set<std::string>> taken_from(std::string_view, JobId, const sealed::SealingKey&) override {
        return std::nullopt;
    }
    void retag(std::string_view login, JobId job, const sealed::SealingKey&) override {
        asked.push_back(std::string(login) + "/" + std::to_string(job.value));
    }
    std::optional<std::uint32_t> naming_nobody(std::string_view, JobId, const sealed::SealingKey&,
                                               const std::set<std::string>&) override {
        return std::nullopt;
    }
    std::vector<std::string> asked;
};

// The commit over the application's own services, against the loopback
// platform: codes fetched with the upload record's planned pairs, sealed and
// re-read; then, with the platform failing, the sealed copy and its instant.
TEST(CommitJob, CodesFromThePlatformSealedThenTheSealedCopy) {
    ScannedDay s({.seed = 9, .subjects = 24, .photos = 100});
    provider::testing::FakePlatform platform;
    // One subject's code is left out of the job's listing: only the upload
    // record's planned pair names its password, which is then asked for alone.
    const SubjectId apart = s.day.access_codes.begin()->first;
    platform.edit([&](provider::testing::FakeStudio& studio) {
        // The token here must be the one the spending login carries further down, "t1".
        studio.access_tokens = {"t1"};
        studio.jobs = {{s.day.job.value, "Picture day", "day-1", "created", "2026-05-04", std::nullopt, 24}};
    });
    testing::list_day_codes(platform, s.day, apart);
    const auto transport = net::Transport::make(::zev::provider::testing::test_user_agent(),
                                                net::TransportLimits{std::chrono::seconds(5), std::chrono::seconds(5)});
    ASSERT_TRUE(transport);
    const zev::jobs::Where where = zev::jobs::Where::under(s.data);
    net::testing::ManualClock clock;
    jobs::Listing listing(where, *transport, provider::GotPhoto::at(platform.base()), clock);
    net::testing::FakeSpending spending(net::LoginToken{s.day.login, "t1"});
    listing.refresh(spending, "", "2026-05-10");
    ASSERT_TRUE(listing.job(s.day.job));
    const jobs::Rosters rosters(where, *transport, provider::GotPhoto::at(platform.base()));
    upload::ledger::Ledgers ledgers;
    // The planned pair ties password 101 to the subject left out of the listing. It has to be
    // recorded before the commit, which has no other way to that subject's code.
    ASSERT_TRUE(upload::ledger::confirm(*ledgers.of(s.dir.path()), s.now, 1,
                                        upload::ledger::Event::Planned{1, {{provider::PasswordId{101}, apart}}}));
    NoticedRereads rereads;
    int sends = 0;
    // A clock of its own, read by reference through the services, so that the second commit can
    // run at a later time while s.now still tells when the codes were sealed.
    std::int64_t now = s.now;
    CommitNeeds services{listing,
                         rosters,
                         spending,
                         ledgers,
                         s.scans->where().scans,
                         rereads,
                         usage::Pending::of(s.tmp / "usage"),
                         [&] { return std::optional<std::string>(s.day.login); },
                         [&] { return std::optional<sealed::SealingKey>(s.day.sealing_key()); },
                         [&] { return std::optional<std::string>(s.day.login); },
                         [&](JobId) { return s.phones; },
                         [&] { ++sends; },
                         [&] { return now; }};
    const CommitAsks asks = asks_of(services);
    const Commits commits(scan::Where::under(s.data));
    std::ostringstream err;

    Recorded told;
    CommitOutcome outcome = commit_job(commits, *s.scans, asks, s.day.job, told, err);
    const auto* written = std::get_if<WrittenDto>(&outcome.value);
    ASSERT_NE(written, nullptr) << write_json(outcome).dump();
    EXPECT_GT(written->written, 10u);
    EXPECT_TRUE(written->refused.empty()) << write_json(outcome).dump();
    // Null means the codes came fresh from the platform; after the platform fails, the same field
    // holds an instant.
    EXPECT_NE(write_json(outcome).dump().find(R"("codesAsOfMs":null)"), std::string::npos);
    bool asked_alone = false;
    for (const auto& r : platform.requests()) asked_alone = asked_alone || r.target.starts_with("/v4/passwords/101");
    EXPECT_TRUE(asked_alone);
    const auto sealed =
        store::cache::codes_cache::read(where.rosters / s.day.login, s.day.sealing_key(), s.day.login, s.day.job);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->pulled_at_ms, s.now);
    // The sealed copy has a code for every subject, so the one fetched alone was kept together
    // with those from the listing.
    EXPECT_EQ(sealed->codes.size(), s.day.access_codes.size());
    EXPECT_EQ(rereads.asked, std::vector<std::string>{s.day.login + "/" + std::to_string(s.day.job.value)});
    EXPECT_EQ(usage::Pending::of(s.tmp / "usage").count(), 1u);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(err.str(), "");

    // The platform fails: the sealed copy serves, with the instant it was kept.
    platform.answer_status(500, 50, "/v4/passwords");
    now = s.now + 60'000;
    Recorded again;
    outcome = commit_job(commits, *s.scans, asks, s.day.job, again, err);
    ASSERT_NE(std::get_if<WrittenDto>(&outcome.value), nullptr) << write_json(outcome).dump();
    // The instant is s.now, when the copy was sealed, and not the current time, which is 60,000 ms
    // later.
    EXPECT_NE(write_json(outcome).dump().find(R"("codesAsOfMs":)" + std::to_string(s.now)), std::string::npos)
        << write_json(outcome).dump();
    // Still the one request from the first commit: codes served from the sealed copy ask for no
    // new re-read.
    EXPECT_EQ(rereads.asked.size(), 1u);
}

// Taps naming all sixty subjects of the day's roster: no blocker for the
// commit's reading, while the upload's picture, planned under the ceiling of
// 50, is blocked by name.
TEST(Delivered, SixtySubjectsOnDiskBlockOnlyTheUpload) {
    ScannedDay s({.seed = 11, .subjects = 60, .photos = 240});
    std::vector<SubjectRef> everyone;
    for (const roster::Subject& subject : s.day.roster.subjects) everyone.push_back(SubjectRef(subject.id));
    ASSERT_EQ(everyone.size(), 60u);
    clock::Phones phones = s.phones;
    // A copy of the merged events, as phones is a copy too, so the day's own log keeps its real
    // taps.
    auto events = std::get<event::MergedLog>(phones.log.value).events;
    int taps = 0;
    for (event::LogEvent& e : events) {
        if (!std::holds_alternative<event::LogEventKind::Tap>(e.kind.value)) continue;
        // Every tap now names all sixty subjects, whomever it named before; other kinds of event
        // are left alone.
        e.kind = event::LogEventKind::Tap{SubjectSet::make(everyone).value()};
        ++taps;
    }
    // Without a tap to change, the log would name nobody new and the check for no blockers would
    // pass without testing anything.
    ASSERT_GT(taps, 0);
    phones.log.value = event::merge(events);

    const std::string read = write_json(readiness(s.inputs_at(), phones)).dump();
    EXPECT_EQ(read.find("over-subject-ceiling"), std::string::npos) << read;
    EXPECT_NE(read.find(R"("blockers":[])"), std::string::npos) << read;

    const Commits commits(scan::Where::under(s.data));
    const auto upload = delivered(commits, s.day.login, s.day.sealing_key(), s.day.job, platform_limits(), phones);
    // The answer holds a Reading when the delivery is blocked, and its text must give both
    // numbers: 60 named against a ceiling of 50.
    const auto* blocked = std::get_if<Reading>(&upload);
    ASSERT_NE(blocked, nullptr) << read;
    const std::string text = write_json(*blocked).dump();
    EXPECT_NE(text.find(R"("blocker":"over-subject-ceiling")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("named":60,"ceiling":50})"), std::string::npos) << text;
}

}  // namespace
}  // namespace zev::commit
