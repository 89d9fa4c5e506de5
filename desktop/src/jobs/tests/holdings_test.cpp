/*
 * Drives the job rows, the menu copy, the peer readout and the finish and reopen steps against
 * real files in a temporary folder. Machine lays down rosters, journals and markers, then asks
 * Rosters what stands there; Ending adds the scan slot, the filed login and the upload record that
 * finish_job takes. State carries on within a test: a reading raises the number of its Rosters,
 * and files left by one step are the starting point of the next, so the order of statements
 * matters. The keys and the sign-in are fakes, and the provider address is a loopback one.
 */
#include "desktop/src/jobs/holdings.hpp"

#include <gtest/gtest.h>

#include <array>

#include "desktop/src/jobs/finish.hpp"
#include "desktop/src/jobs/holdings_commands.hpp"
#include "desktop/src/jobs/peer_files.hpp"
#include "desktop/src/scan/upload_record.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "store/cache/closing_marker.hpp"
#include "store/peers/removal.hpp"
#include "store/retention/tests/retention_fixture.hpp"

namespace zev::jobs {
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using namespace zev::event::testing;
using store::retention::testing::journal_text;
using store::retention::testing::put;
using store::retention::testing::roster_text;
using store::retention::testing::stands;
using store::retention::testing::test_key;

// Three switches choose the keychain's answer, and tests flip them between calls on the same
// object. keychain_fails is looked at before device, so with both set against it the answer is a
// refusal, not an absent key.
class Keys final : public MachineKeys {
public:
    device::KeychainResult<sealed::SealingKey> sealing_key() override {
        if (!roster_key) return std::unexpected(keychain::KeychainRefusal::unsupported());
        return test_key();
    }
    device::KeychainResult<std::optional<device::DevicePublicKey>> filed_public_key() override {
        if (keychain_fails) return std::unexpected(keychain::KeychainRefusal::unsupported());
        // An empty optional inside a successful result means no key is filed, which the readout
        // tells apart from a keychain that refused.
        if (!device) return std::optional<device::DevicePublicKey>();
        return std::optional(signing_key()->public_key());
    }
    device::KeychainResult<device::DeviceSigningKey> signing_key() override {
        // The fixed seed gives the same key pair on every call, so a journal written under the
        // public key's folder is found again by a later reading.
        std::array<std::uint8_t, 32> seed{};
        seed.fill(7);
        return device::DeviceSigningKey::from_seed(seed);
    }
    bool roster_key = true;
    bool device = true;
    bool keychain_fails = false;
};

class Filed final : public SignIn {
public:
    std::optional<FiledLogin> filed_login() override { return filed; }
    // Aborts the test process if reached: the code under test here has to make do with the filed
    // login, without asking for a spending session.
    net::Spending& spending() override { std::abort(); }
    std::optional<FiledLogin> filed = FiledLogin{"anna", {StudioId{3}}};
};

// A base class of Machine and not a member, because bases are built before members and rosters is
// built from this transport.
class NoTransport {
public:
    NoTransport() : transport(net::Transport::make("Zev/test", net::TransportLimits{1s, 1s}).value()) {}
    net::Transport transport;
};

// With an estimate of 30 the row of an absent job reads as estimated with count 30; without one
// its subjects are null.
Job listed(std::int64_t id, std::optional<std::uint32_t> estimate = std::nullopt) {
    Job job;
    job.id = JobId{id};
    job.estimated_subjects = estimate;
    return job;
}

struct Machine : NoTransport {
    // Members are built in this order: where takes its path from dir, and rosters takes where.
    fs::testing::TempDir dir;
    Where where = Where::under(dir.path());
    Rosters rosters{where, transport, provider::GotPhoto::at("http://127.0.0.1:1/v4")};
    Keys keys;
    std::filesystem::path account = where.rosters / "anna";
    std::filesystem::path roster(std::int64_t job) const { return account / (std::to_string(job) + ".roster"); }
    // The folder is named by the device's public key, so call this while keys has a device and the
    // keychain answers; an empty inner optional has no key to dereference.
    std::filesystem::path journal(std::int64_t job) {
        return where.journal_root(keys.filed_public_key().value()->compressed()) / std::to_string(job);
    }
    // The pull time carries the job number: job 2 reads back as 1700000000002, so a row that took
    // another job's roster would show.
    void held(std::int64_t job) { put(roster(job), roster_text("anna", job, 1700000000000 + job)); }
    // One tap by this device counts as work, which turns the finish offer from remove-from-device
    // into done.
    void worked(std::int64_t job) {
        put(journal(job) / "journal.jsonl", journal_text("D", job, {ev("D", 1, tap({issued(1)}), 1700000001000)}));
    }
    // A clock sync is an entry without work: the journal exists, yet the job is still offered
    // remove-from-device.
    void only_bookkeeping(std::int64_t job) {
        put(journal(job) / "journal.jsonl", journal_text("D", job, {ev("D", 1, clock_sync(), 1700000001000)}));
    }
    // A colleague's replica, vouched for by its sidecar, holding one tap.
    void colleague(std::int64_t job) {
        const std::string bytes = journal_text("Q", job, {ev("Q", 1, tap({issued(2)}))});
        put(journal(job) / "peers" / "Q.jsonl", bytes);
        // The one batch ends at the journal's byte length, so the sidecar spans the whole file.
        put(journal(job) / "peers" / "Q.state",
            R"({"device":"Q","file":"Q.jsonl","generation":1,"batches":[{"index":0,"end":)" +
                std::to_string(bytes.size()) + R"(,"sha256":"00"}],"frozen":false})");
    }
    void marker(std::int64_t job, store::cache::roster_cache::CloseControl control) {
        // A marker may be written for a job that has no roster, so the account folder might not
        // exist yet.
        std::filesystem::create_directories(account);
        // A failed ASSERT in a helper returns from the helper alone; the calling test is marked
        // failed but runs on.
        ASSERT_TRUE(store::cache::roster_cache::write_closing_marker(roster(job), 5000, control));
    }
    // Takes a new reading on each call, so it also moves the reading number on.
    std::string rows(const std::vector<Job>& jobs, std::optional<std::string> login = std::string("anna")) {
        return json::write_compact(to_json(rosters.holdings(jobs, login, keys)));
    }
};

TEST(Holdings, DiskFixturesGiveTheStandingTableAndTheOffers) {
    Machine m;
    m.only_bookkeeping(2);
    m.held(2);
    m.held(3);
    m.worked(3);
    // Job 4 has both roster and marker, so it is held-and-closed and offers reopen. Job 5 has the
    // marker alone, is closed-and-empty and offers a download.
    m.held(4);
    m.marker(4, store::cache::roster_cache::CloseControl::done);
    m.marker(5, store::cache::roster_cache::CloseControl::remove_from_device);
    std::filesystem::create_directories(m.roster(6));  // a roster that cannot be read, beside a marker
    m.marker(6, store::cache::roster_cache::CloseControl::done);
    // Job 7's marker file exists but will not parse: the row still says closed-and-empty, with
    // null for the time and the control.
    put(store::cache::roster_cache::closing_path(m.roster(7)), "not a marker\n");
    m.held(9);
    m.worked(9);  // not listed: not reported

    // Rows come back in the order the jobs are listed here. Jobs 1 and 8 have nothing on disk and
    // differ in the estimate alone.
    const std::string json =
        m.rows({listed(1, 30), listed(2), listed(3), listed(4), listed(5), listed(6), listed(7), listed(8)});
    EXPECT_EQ(
        json,
        R"({"reading":1,"jobs":[)"
        R"({"job":1,"state":"absent","subjects":{"from":"estimated","count":30},"pulledAtMs":null,"closedAtMs":null,"closedBy":null,"offer":{"act":"download"},"openable":false,"colleaguesTaps":false},)"
        R"({"job":2,"state":"held","subjects":{"from":"counted","count":1},"pulledAtMs":1700000000002,"closedAtMs":null,"closedBy":null,"offer":{"act":"finish","control":"remove-from-device"},"openable":true,"colleaguesTaps":false},)"
        R"({"job":3,"state":"held","subjects":{"from":"counted","count":1},"pulledAtMs":1700000000003,"closedAtMs":null,"closedBy":null,"offer":{"act":"finish","control":"done"},"openable":true,"colleaguesTaps":false},)"
        R"({"job":4,"state":"held-and-closed","subjects":{"from":"counted","count":1},"pulledAtMs":1700000000004,"closedAtMs":5000,"closedBy":"done","offer":{"act":"reopen"},"openable":true,"colleaguesTaps":false},)"
        R"({"job":5,"state":"closed-and-empty","subjects":null,"pulledAtMs":null,"closedAtMs":5000,"closedBy":"remove-from-device","offer":{"act":"download"},"openable":false,"colleaguesTaps":false},)"
        R"({"job":6,"state":"unknown","subjects":null,"pulledAtMs":null,"closedAtMs":5000,"closedBy":"done","offer":null,"openable":false,"colleaguesTaps":false},)"
        R"({"job":7,"state":"closed-and-empty","subjects":null,"pulledAtMs":null,"closedAtMs":null,"closedBy":null,"offer":{"act":"download"},"openable":false,"colleaguesTaps":false},)"
        R"({"job":8,"state":"absent","subjects":null,"pulledAtMs":null,"closedAtMs":null,"closedBy":null,"offer":{"act":"download"},"openable":false,"colleaguesTaps":false}],)"
        R"("couldNotBeRead":false})");

    // A colleague's replica holding taps.
    m.colleague(2);
    // Job 2 was offered remove-from-device in the reading above, its own journal being
    // bookkeeping. The colleague's tap is enough to change that to done.
    const auto with_colleague = m.rosters.holdings({listed(2)}, "anna", m.keys);
    EXPECT_TRUE(with_colleague.jobs[0].colleagues_taps);
    EXPECT_EQ(with_colleague.jobs[0].offer, RowOffer::finish(CloseControl::done));

    // Without a device key a held job offers nothing but still opens.
    m.keys.device = false;
    // The journal folder is named by the device key, so without one there is no folder in which to
    // look for job 3's taps. The roster's path has no such tie.
    const auto keyless = m.rosters.holdings({listed(3)}, "anna", m.keys);
    EXPECT_EQ(keyless.jobs[0].offer, std::nullopt);
    EXPECT_TRUE(keyless.jobs[0].openable);
    EXPECT_FALSE(keyless.jobs[0].colleagues_taps);
    // rows() took reading 1, the one with the colleague was 2, and this is 3.
    EXPECT_EQ(keyless.reading, 3u);
}

// Readings on m.rosters are counted through the whole test: the first two are 1 and 2, the one
// without a login is 3, the unlistable one 4 and the command at the end 5. The second Rosters, r,
// has its own count.
TEST(Holdings, UnlistableFoldersNoLoginAndTheMenuCopy) {
    Machine m;
    EXPECT_EQ(m.rosters.holdings({listed(1)}, "anna", m.keys).jobs[0].state, Standing::absent);  // no folder yet
    m.held(1);
    const auto first = m.rosters.holdings({listed(1)}, "anna", m.keys);
    // holdings() stores its result as the menu copy as well as returning it.
    EXPECT_EQ(m.rosters.menu_copy().reading, 2u);

    // No login is not a failure: there are no rows and no read error, though the reading still
    // uses up a number.
    const auto none = m.rosters.holdings({listed(1)}, std::nullopt, m.keys);
    EXPECT_TRUE(none.jobs.empty());
    EXPECT_FALSE(none.could_not_be_read);
    EXPECT_EQ(none.reading, 3u);
    EXPECT_EQ(m.rosters.menu_copy().rows, first.jobs);  // untouched
    EXPECT_EQ(m.rosters.menu_copy().reading, 2u);

    put(m.where.rosters / "bo");  // a file where the folder should be
    // A folder that does not exist yet reads as absent above; one that cannot be listed leaves
    // both jobs unknown, with no offer and not openable.
    const auto unlistable = m.rosters.holdings({listed(1), listed(2)}, "bo", m.keys);
    EXPECT_TRUE(unlistable.could_not_be_read);
    for (const auto& row : unlistable.jobs) {
        EXPECT_EQ(row.state, Standing::unknown);
        EXPECT_EQ(row.offer, std::nullopt);
        EXPECT_FALSE(row.openable);
    }

    // Readings finishing out of order: the higher number stays.
    Rosters r(m.where, m.transport, provider::GotPhoto::at("http://127.0.0.1:1/v4"));
    EXPECT_EQ(r.offered(), std::nullopt);  // a fresh launch has selected nothing
    // The two hand-made rows differ in state and offer, so the comparison below shows which copy
    // was kept.
    const std::vector<JobHolding> seven{
        {JobId{1}, Standing::absent, {}, {}, {}, {}, RowOffer::download(), false, false}};
    const std::vector<JobHolding> eight{
        {JobId{1}, Standing::closed_and_empty, {}, {}, {}, {}, RowOffer::reopen(), false, false}};
    r.keep_for_menu(8, eight);
    r.keep_for_menu(7, seven);
    EXPECT_EQ(r.menu_copy().rows, eight);

    std::vector<std::optional<RowOffer>> applied;
    const ApplyJobMenu apply = [&](const std::optional<RowOffer>& offer) { applied.push_back(offer); };
    // Each call applies once: job 1 gives reopen from the stored row, while a job outside the copy
    // and no job at all both give an empty offer, so applied ends with three entries.
    select_job(r, JobId{1}, apply);
    select_job(r, JobId{2}, apply);  // not in the menu copy
    select_job(r, std::nullopt, apply);
    EXPECT_EQ(applied, (std::vector<std::optional<RowOffer>>{RowOffer::reopen(), std::nullopt, std::nullopt}));

    select_job(r, JobId{1}, apply);
    // forget() empties the selection and the rows but keeps the last number, 8. A reading that
    // finishes late with 8 or lower is therefore turned away, and 9 is stored.
    r.forget();
    EXPECT_EQ(r.selected(), std::nullopt);
    EXPECT_TRUE(r.menu_copy().rows.empty());
    r.keep_for_menu(8, seven);  // not higher than the last stored
    EXPECT_TRUE(r.menu_copy().rows.empty());
    r.keep_for_menu(9, seven);
    // The selection went with forget(), so it has to be made again before offered() has a job to
    // look up.
    r.select(JobId{1});
    EXPECT_EQ(r.offered(), RowOffer::download());

    // The menu refresh that ends a download, finish or reopen: a fresh
    // reading of the held list, then the selected job's offer applied.
    zev::net::testing::ManualClock clock;
    // This listing is not refreshed, so its held list is empty and a reading over it has no rows.
    Listing empty(std::nullopt, m.transport, provider::GotPhoto::at("http://127.0.0.1:1/v4"), clock);
    // The applied offer comes from the stored copy, where the selected job 1 has a download, and
    // not from the empty reading just taken.
    refresh_job_menu(r, empty, std::string("anna"), m.keys, apply);
    EXPECT_EQ(r.menu_copy().reading, 9u);  // this reading is numbered 1, below 9: the copy stays
    EXPECT_EQ(applied.back(), RowOffer::download());
    EXPECT_EQ(holdings_command(m.rosters, empty, std::string("anna"), m.keys).reading, 5u);
}

// --- Peer files readout ----------------------------------------------------------

Observed read_at(std::int64_t at, bool whole, bool ceiling, std::vector<peers::StrandedPeer> stranded) {
    relay::PullReport report;
    report.resume_was_whole = whole;
    report.ended_at_the_page_ceiling = ceiling;
    report.stranded = std::move(stranded);
    return Observed{Journals{report}, at};
}

TEST(PeerFiles, TheMemoryFoldsPessimisticallyAndNamesTheLatestUnopened) {
    ObservedMap memory;
    // No passes at all is an empty result, not a pass with zeros, and it is told apart from a
    // memory in which the mailboxes all opened.
    EXPECT_EQ(folded(memory), std::nullopt);
    EXPECT_EQ(last_unopened(memory), Unopenable{Unopenable::NoPassSinceLaunch{}});

    memory[JobId{9}] = read_at(36000000, false, false, {{"Z", 4}});
    memory[JobId{4}] = read_at(32400000, true, true, {{"A", 1}, {"B", 2}});
    // The fold takes the older time, 32400000 over 36000000; resumed_whole is lost through job 9
    // alone, and the ceiling flag is set by job 4 alone. Stranded peers are joined in job order, 4
    // before 9, though 9 was put in first.
    const auto pass = folded(memory).value();
    EXPECT_EQ(pass.observed_at_ms, 32400000);
    EXPECT_FALSE(pass.resumed_whole);
    EXPECT_TRUE(pass.ended_at_the_page_ceiling);
    EXPECT_EQ(pass.stranded, (std::vector<StrandedInJob>{{JobId{4}, "A", 1}, {JobId{4}, "B", 2}, {JobId{9}, "Z", 4}}));
    EXPECT_EQ(last_unopened(memory), Unopenable{Unopenable::EveryOneOpened{}});

    ObservedMap doors;
    // Jobs 2 and 7 tie at 500 and the higher job number is named; job 8 was seen earlier, at 400.
    doors[JobId{2}] = Observed{Journals{NotAsked::the_roster_names_no_studio}, 500};
    doors[JobId{7}] = Observed{Journals{MailboxNotOpened::already_being_read}, 500};
    doors[JobId{8}] = Observed{Journals{NotAsked::this_machine_has_no_key}, 400};
    // A mailbox that was not read adds nothing to the fold, so three refusals leave it empty.
    EXPECT_EQ(folded(doors), std::nullopt);
    EXPECT_EQ(last_unopened(doors),
              (Unopenable{UnopenedMailbox{JobId{7}, WhyNotOpened{MailboxNotOpened::already_being_read}, 500}}));
    // A later download that read job 7's mailbox: job 2 is the latest door left.
    doors[JobId{7}] = read_at(600, true, false, {});
    EXPECT_EQ(last_unopened(doors),
              (Unopenable{UnopenedMailbox{JobId{2}, WhyNotOpened{NotAsked::the_roster_names_no_studio}, 500}}));
    // The fold rests on job 7 alone, hence 600, while job 2's refusal is told beside it: a good
    // pass in one job does not hide a closed door in another.
    PeersReadout readout{PeerHoldings{PeerHoldings::NoKey{}}, folded(doors), last_unopened(doors)};
    EXPECT_EQ(
        json::write_compact(to_json(readout)),
        R"({"held":{"state":"this-machine-has-no-key"},"lastPass":{"resumedWhole":true,)"
        R"("endedAtThePageCeiling":false,"stranded":[],"observedAtMs":600},"unopenable":{"state":"would-not-open",)"
        R"("detail":{"job":2,"why":{"outcome":"not-asked","detail":"the-roster-names-no-studio"},"observedAtMs":500}}})");
}

TEST(PeerFiles, TheDiskIsCountedAfreshUnderTheDeviceRoot) {
    Machine m;
    Rosters& r = m.rosters;
    // The device root has not been made yet, and that counts as zero jobs, not as a failed read.
    EXPECT_EQ(json::write_compact(to_json(peer_files(r, m.keys))),
              R"({"held":{"state":"counted","detail":{"jobs":0,"peers":0,"frozen":0,"stateWasLost":false}},)"
              R"("lastPass":null,"unopenable":{"state":"no-pass-since-launch"}})");

    const auto root = m.journal(1).parent_path();
    // Of the entries made here two count as jobs, and -7 is one of them, since its cursor changes
    // the result below. 99999999999999999999 is beyond a signed 64-bit number, whose top is
    // 9223372036854775807.
    put(root / "stray-file");
    std::filesystem::create_directories(root / "notes");
    std::filesystem::create_directories(root / "-");
    std::filesystem::create_directories(root / "+41");
    std::filesystem::create_directories(root / "-7");
    std::filesystem::create_directories(root / "99999999999999999999");
    std::filesystem::create_symlink(root / "+41", root / "42");
    EXPECT_EQ(counted(root).value(), (PeerCounts{2, 0, 0, false}));

    // A cursor that is not JSON raises the lost-state flag and leaves the job in the count.
    put(root / "-7" / "peers" / "pull.cursor", "{not json");
    EXPECT_EQ(counted(root).value(), (PeerCounts{2, 0, 0, true}));

    m.keys.device = false;
    // Observations are kept in the Rosters, apart from the disk count, so the reason for job 3 is
    // still reported when there is no key to count under.
    r.observe(JobId{3}, Observed{Journals{NotAsked::this_machine_has_no_key}, 7});
    const auto keyless = peer_files(r, m.keys);
    EXPECT_EQ(keyless.held, PeerHoldings{PeerHoldings::NoKey{}});
    EXPECT_EQ(keyless.unopenable,
              (Unopenable{UnopenedMailbox{JobId{3}, WhyNotOpened{NotAsked::this_machine_has_no_key}, 7}}));
    // device is still false, but the refusal comes first in Keys, so the readout says the key
    // could not be read and not that there is none.
    m.keys.keychain_fails = true;
    EXPECT_EQ(peer_files(r, m.keys).held, PeerHoldings{PeerHoldings::CouldNotBeRead{}});
}

// A listing whose read fails between two job directories: the failure is
// flagged and the job after it is still counted.
TEST(PeerFiles, AnEntryThatWillNotReadIsFlaggedAndTheWalkGoesOn) {
    Machine m;
    const auto root = m.journal(1).parent_path();
    std::filesystem::create_directories(root / "7");
    std::filesystem::create_directories(root / "8");
    // Plays back its steps by index and then answers End on every further call, so a read failure
    // can be placed at an exact point of the walk.
    struct Scripted final : DirectoryWalk {
        std::vector<Step> steps;
        std::size_t at = 0;
        Step next() override { return at < steps.size() ? steps[at++] : Step{End{}}; }
    } walk;
    using Type = std::filesystem::file_type;
    // Job 8, after the failure, brings the count to 2. The last entry has no type to go by and is
    // not counted as a job.
    walk.steps = {DirectoryWalk::Entry{root / "7", Type::directory}, DirectoryWalk::Failed{},
                  DirectoryWalk::Entry{root / "8", Type::directory}, DirectoryWalk::Entry{root / "9", std::nullopt}};
    EXPECT_EQ(counted(walk), (PeerCounts{2, 0, 0, true}));
    // The system's listing of the same root counts both, nothing lost.
    EXPECT_EQ(counted(root).value(), (PeerCounts{2, 0, 0, false}));
}

// --- Ending and reopening --------------------------------------------------------

struct Ending : Machine {
    // Machine is a base, so dir already exists when the scans are made under it.
    Ending() : scans(scan::Scans::make(scan::Where::under(dir.path()))) {}
    // warned carries the upload counts the user has already been shown; left out, the call is a
    // first press. Tests change keys and sign_in between calls, and the next finish sees the
    // change.
    Finished finish(std::int64_t job, CloseControl control, std::optional<UploadLeftDto> warned = std::nullopt) {
        FinishNeeds reach{*scans, sign_in, keys, ledgers, upload_record, peer_stores, clock};
        return finish_job(rosters, reach, JobId{job}, control, warned, afterwards);
    }
    std::string finish_json(std::int64_t job, CloseControl control,
                            std::optional<UploadLeftDto> warned = std::nullopt) {
        return json::write_compact(to_json(finish(job, control, warned)));
    }
    std::filesystem::path scan_dir(std::int64_t job) const { return where.scans / "anna" / std::to_string(job); }
    // The folder is made first, as the record is a file in it. Taking value() stops a test whose
    // record could not be written.
    void upload(std::int64_t job, std::vector<upload::ledger::Event> events) {
        std::filesystem::create_directories(scan_dir(job));
        upload::ledger::UploadLedger(scan_dir(job)).append(events, 1).value();
    }

    std::unique_ptr<scan::Scans> scans;
    Filed sign_in;
    upload::ledger::Ledgers ledgers;
    scan::UploadRecordOnDisk upload_record;
    peers::PeerStoreFiles peer_stores;
    zev::net::testing::ManualClock clock;
    std::vector<std::string> notices;
    // Both callbacks write to one list, so a test can check that they ran and in which order.
    Afterwards afterwards{[this](JobId) { notices.push_back("moved"); }, [this] { notices.push_back("menu"); }};
};

// One roster goes through the refusals in turn, with the cause of each taken away before the next
// is set up. The roster has to outlast them all.
TEST(FinishJob, RefusalsComeInTheirOrderAndDestroyNothing) {
    Ending e;
    e.held(1);
    {
        // Job 9 holds the slot, yet job 1 is refused: the slot is shared between jobs. It is given
        // back when held leaves the block.
        auto held = e.scans->take_or_holder(JobId{9}, scan::kind::scan);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(e.finish_json(1, CloseControl::remove_from_device), R"({"outcome":"a-scan-is-running"})");
        EXPECT_TRUE(e.notices.empty());
    }
    e.keys.roster_key = false;
    EXPECT_EQ(e.finish_json(1, CloseControl::remove_from_device), R"({"outcome":"could-not-end-it"})");
    EXPECT_TRUE(e.notices.empty());
    e.keys.roster_key = true;
    {
        // This refusal comes late enough to run both callbacks; the two before it left notices
        // empty.
        auto downloading = e.rosters.try_downloading();
        EXPECT_EQ(e.finish_json(1, CloseControl::remove_from_device), R"({"outcome":"a-download-is-running"})");
        EXPECT_EQ(e.notices, (std::vector<std::string>{"moved", "menu"}));
    }
    EXPECT_TRUE(e.scans->take_or_holder(JobId{1}, scan::kind::scan).has_value());  // the slot was given back

    e.sign_in.filed.reset();
    EXPECT_EQ(e.finish_json(1, CloseControl::remove_from_device), R"({"outcome":"could-not-end-it"})");
    // An empty studio list is enough from here on: the finish gets past the login check with no
    // studio in it.
    e.sign_in.filed = FiledLogin{"anna", {}};

    std::filesystem::create_directories(e.scan_dir(1));
    // A record that cannot be parsed refuses the finish and leaves a note in the scans' last
    // fault.
    fs::testing::spit(e.scan_dir(1) / "upload.jsonl", "not a row\n");
    EXPECT_EQ(e.finish_json(1, CloseControl::remove_from_device), R"({"outcome":"the-upload-record-will-not-read"})");
    EXPECT_EQ(e.scans->last_fault(), std::string(unreadable_record_note));
    e.upload(1, {upload::ledger::Event::Begun{}});
    std::filesystem::remove(e.scan_dir(1) / "upload.jsonl");
    // Begun with no Ended after it reads as an upload still going on.
    e.upload(1, {upload::ledger::Event::Begun{}});
    EXPECT_EQ(e.finish_json(1, CloseControl::remove_from_device), R"({"outcome":"an-upload-is-in-progress"})");
    // With the record left in place the upload would refuse first, and the stale check would not
    // be reached.
    std::filesystem::remove(e.scan_dir(1) / "upload.jsonl");

    // Stale: "done" pressed on a job that recorded no work.
    EXPECT_EQ(e.finish_json(1, CloseControl::done), R"({"outcome":"stale","detail":{"now":"remove-from-device"}})");
    EXPECT_FALSE(stands(store::cache::roster_cache::closing_path(e.roster(1))));

    // No device key: the record is let go, then nothing is ended.
    e.keys.device = false;
    EXPECT_EQ(e.finish_json(1, CloseControl::remove_from_device), R"({"outcome":"could-not-end-it"})");
    EXPECT_TRUE(stands(e.roster(1)));
    EXPECT_FALSE(stands(store::cache::roster_cache::closing_path(e.roster(1))));
}

TEST(FinishJob, WorkLeftAsksFirstAndLosesNothingThenEndsWhenConfirmed) {
    using upload::ledger::Event;
    Ending e;
    e.held(2);
    e.worked(2);  // this device's taps: the job calls for "done"
    put(e.scan_dir(2) / "thumbs" / "a.jpg", "tile");
    // The two names in the ended row, F and G, become failed 2, with toFix 0.
    e.upload(2, {Event::Begun{}, Event::Ended{upload::ledger::Settled::read_back, {"F", "G"}, {}}});

    // This press has both work left behind and the wrong control. The warning comes first; the
    // stale answer follows once the counts 0 and 2 are handed back as seen.
    EXPECT_EQ(e.finish_json(2, CloseControl::remove_from_device),
              R"({"outcome":"the-upload-left-work","detail":{"toFix":0,"failed":2}})");
    EXPECT_EQ(e.finish_json(2, CloseControl::remove_from_device, UploadLeftDto{0, 2}),
              R"({"outcome":"stale","detail":{"now":"done"}})");
    // Neither answer has deleted anything, even though the second press accepted the loss.
    EXPECT_TRUE(stands(e.roster(2)));
    EXPECT_TRUE(stands(e.journal(2) / "journal.jsonl"));
    EXPECT_TRUE(stands(e.scan_dir(2) / "thumbs" / "a.jpg"));

    // The let-go row remembers what was accepted: no second warning.
    EXPECT_EQ(e.finish_json(2, CloseControl::done), R"({"outcome":"removed"})");
    // The roster goes and the marker is left beside its path, which is how the next reading tells
    // closed-and-empty from absent.
    EXPECT_FALSE(stands(e.roster(2)));
    EXPECT_EQ(store::cache::roster_cache::closing(e.roster(2))->control,
              store::cache::roster_cache::CloseControl::done);
    EXPECT_TRUE(stands(e.journal(2) / "journal.jsonl"));  // the work itself stays
    EXPECT_TRUE(stands(e.scan_dir(2) / "upload.jsonl"));
    // Thumbnails go, while the upload record in the same folder stays.
    EXPECT_FALSE(stands(e.scan_dir(2) / "thumbs" / "a.jpg"));
    EXPECT_EQ(e.rosters.holdings({listed(2)}, "anna", e.keys).jobs[0].state, Standing::closed_and_empty);

    // Reopened, the job is absent and offers a download; pressing again with
    // nothing warned needs no warning either.
    EXPECT_EQ(reopen_job(e.rosters, e.sign_in, JobId{2}, e.afterwards), Reopened::put_back);
    EXPECT_EQ(e.rosters.holdings({listed(2)}, "anna", e.keys).jobs[0].offer, RowOffer::download());
    e.held(2);
    EXPECT_EQ(e.finish_json(2, CloseControl::done), R"({"outcome":"removed"})");
}

TEST(FinishJob, ColleaguesJournalsMakeTheJobDoneAndReopenPutsNamesBack) {
    Ending e;
    e.held(3);
    e.colleague(3);
    // The colleague's tap is the sole work here, and it makes remove-from-device stale. The
    // refusal leaves the replica in place; the finish with done then deletes the peers folder.
    EXPECT_EQ(e.finish_json(3, CloseControl::remove_from_device), R"({"outcome":"stale","detail":{"now":"done"}})");
    EXPECT_TRUE(stands(e.journal(3) / "peers" / "Q.jsonl"));
    EXPECT_TRUE(stands(e.roster(3)));
    EXPECT_EQ(e.finish_json(3, CloseControl::done), R"({"outcome":"removed"})");
    EXPECT_FALSE(stands(e.journal(3) / "peers"));

    // Ended with names still here (a walk-up the platform has not answered for).
    e.held(4);
    // An unsent row in the annex keeps the roster on disk: the job is closed but its names stay,
    // so the next reading is held-and-closed and reopening returns it to held.
    put(e.account / "4.roster.annex",
        store::retention::testing::annex_text("anna", 4, {store::retention::testing::unsent_row("a")}, 1));
    EXPECT_EQ(e.finish_json(4, CloseControl::remove_from_device), R"({"outcome":"ended-but-holding"})");
    EXPECT_TRUE(stands(e.roster(4)));
    EXPECT_EQ(e.rosters.holdings({listed(4)}, "anna", e.keys).jobs[0].state, Standing::held_and_closed);
    EXPECT_EQ(word(reopen_job(e.rosters, e.sign_in, JobId{4}, e.afterwards)), "put-back");
    EXPECT_EQ(e.rosters.holdings({listed(4)}, "anna", e.keys).jobs[0].state, Standing::held);

    EXPECT_EQ(reopen_job(e.rosters, e.sign_in, JobId{5}, e.afterwards), Reopened::put_back);  // no marker
    // The account folder is named by the login, so without one there is nowhere to look for the
    // job and reopening fails.
    e.sign_in.filed.reset();
    EXPECT_EQ(reopen_job(e.rosters, e.sign_in, JobId{4}, e.afterwards), Reopened::could_not);
}

}  // namespace
}  // namespace zev::jobs
