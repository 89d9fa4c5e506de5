/*
 * Delivers single frames over a fake platform and checks each step's outcome, the rows written to
 * the ledger and the requests the platform received. The fixture builds an engine run from a small
 * plan and looks at it through a RunOf, whose views read and change the run's own state. A frame
 * moves through a fixed path: its album is found or made, listed and its names recorded, then the
 * photo is sent, filed under its codes and read back. Tests enter that path at a chosen point by
 * setting the run's album ids, listings, listing times or waiting frames before they call a step.
 * Outcomes that need a listing go back to the caller, so the tests play the round's part
 * themselves.
 */
#include "desktop/src/upload/send/deliver.hpp"
#include "desktop/src/upload/albums/adopting.hpp"
#include "desktop/src/upload/albums/preparing.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "desktop/src/scan/disk.hpp"
#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::upload::send {

using ::zev::provider::PhotoId;
using ::zev::provider::UploadFrame;

// GoogleTest finds this printer through the argument's namespace, so it stands outside the test
// file's inner one. It prints the positions of the variant arms, counted from zero, which is
// enough to tell two outcomes apart in a failure.
void PrintTo(const DeliverOutcome& outcome, std::ostream* out) {
    *out << "arm " << outcome.arm.index();
    if (const auto* f = std::get_if<DeliverOutcome::Finished>(&outcome.arm); f && f->why)
        *out << " why " << f->why->value.index();
    if (const auto* h = std::get_if<DeliverOutcome::Halted>(&outcome.arm)) {
        *out << " halt " << h->halt.value.index();
        // A halt about the job carries a stop of its own, so its arm is printed as well.
        if (const auto* j = std::get_if<ledger::Halt::Job>(&h->halt.value)) *out << " stop " << j->stop.value.index();
    }
}

namespace ZEV_TEST_FILE {

using engine::testing::frame;
using engine::testing::RunFixture;
using ledger::Event;
using ledger::Halt;
using O = DeliverOutcome;

// The names and numbers here have to agree with the rows SetUp gives the platform: album 11 is
// "Class 4B" of job 7, and code 1 is its one password.
const std::string frame_name = "IMG_1.jpg";
constexpr provider::AlbumId album{11};
const provider::PasswordId code{1};

// A job's run over the fake platform: the engine's run of a one-frame plan
// whose photo sits under the catalog's root, seen through `RunOf`.
class DeliveryRun : public ::testing::Test {
protected:
    // The photo and the catalog naming its folder are on disk before the run is started, so a test
    // can ask the run for the file straight away.
    void SetUp() override {
        // A slash or backslash is replaced by a hyphen, so "A/B" is to become "A-B".
        rules.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
        rules.name_limit = 120;
        // The token matches the one in the spending object below, and job 7 appears in the paths
        // that the request counters look for.
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"tok"};
            s.jobs.push_back(
                zev::provider::testing::FakeJob{7, "Day", "day", "created", std::nullopt, std::nullopt, std::nullopt});
            s.albums.push_back(zev::provider::testing::FakeAlbum{11, 7, "Class 4B", false});
            s.passwords.push_back(zev::provider::testing::FakePassword{1, 7, "C1", 100, "photo", true});
        });
        std::filesystem::create_directories(f.photos());
        zev::testing::write_file(f.photos() / frame_name, zev::testing::make_jpeg({}));
        scan::Catalog catalog;
        catalog.roots = {f.photos()};
        catalog.first_folder = f.photos();
        ASSERT_TRUE(catalog.keep(scan_dir::ScanDir::at(f.scan_dir())));
        plan = frame(frame_name, {code}, "Class 4B");
        start({plan});
    }
    // Replaces the run. The view goes first because it refers to the run, and would otherwise be
    // left pointing at a destroyed one. Album ids, unmade keys and listings set on the old run go
    // with it, so a test sets them after this call.
    void start(std::vector<provider::UploadFrame> frames) {
        of.reset();
        run = f.run(f.plan(std::move(frames)), cutter(embed::embed_cut()));
        of = std::make_unique<RunOf>(*run, RunOf::Means{platform, requests, *tokens, spending, embed::embed_cut(),
                                                        rules, [this] { ++changes; }});
    }
    void write(const std::string& name) { zev::testing::write_file(f.photos() / name, zev::testing::make_jpeg({})); }
    // The round's part: the album's listing read (agreed) and fresh.
    void list(provider::AlbumId album) {
        auto listed = listing_of(of->albums(), album, true, true);
        ASSERT_TRUE(listed);
        if (const auto* agreed = std::get_if<naming::AgreedListing>(&listed->value))
            run->listings.lock()->read(*agreed);
        else if (const auto* once = std::get_if<albums::Listed::Once>(&listed->value))
            run->listings.lock()->read(once->listing);
        run->listed_at.lock()->insert_or_assign(album, run->clock.now());
    }
    // Delivers until a step leaves something for the round, at most 16 steps.
    std::pair<O, int> steps(const provider::UploadFrame& frame, bool may_send = true) {
        // The number returned counts the last call too: one MoveOn followed by a ListAlbum gives
        // 2. If the sixteenth call still moves on, that MoveOn is returned, so a delivery that
        // never settles cannot hang the test.
        for (int n = 1;; ++n) {
            O outcome = deliver(sender, *of, frame, may_send);
            if (!outcome.is<O::MoveOn>() || n == 16) return {outcome, n};
        }
    }
    // Adds one for each POST to exactly this path. The platform's request log outlives a restart
    // of the run, so the count covers the whole test.
    std::size_t creations() {
        std::size_t n = 0;
        for (const auto& r : fake.requests()) n += r.method == "POST" && r.target == "/v4/jobs/7/galleries";
        return n;
    }
    // The kinds of the events in the record's file, in order.
    std::vector<std::string> kinds() {
        // Read from the file and not from the run's record in memory, so it proves what was
        // written. Lines that do not parse as a row are passed over.
        std::vector<std::string> out;
        std::ifstream in(f.ledger->file());
        for (std::string line; std::getline(in, line);)
            if (auto row = ledger::read_row(line)) out.emplace_back(row->event.kind());
        return out;
    }
    // Counts by prefix, so "/v4/photos" also takes in longer paths below it, whatever the method.
    std::size_t requests_to(std::string_view prefix) {
        std::size_t n = 0;
        for (const auto& r : fake.requests()) n += r.target.starts_with(prefix);
        return n;
    }

    // Members are made in this order, and later ones use earlier ones: the platform needs the
    // fake's address, and the sender needs the transport, platform, requests and clock.
    zev::provider::testing::FakePlatform fake;
    RunFixture f;
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    provider::GotPhoto platform = provider::GotPhoto::at(fake.base());
    net::SystemClock clock;
    net::Requests requests{transport, clock, [] {}, {}, [](net::Clock::Instant) {}};
    net::testing::FakeSpending spending{net::LoginToken{"ann", "tok"}};
    std::unique_ptr<net::Tokens> tokens = net::Tokens::of(spending, "ann");
    roster::Upload rules;
    PostingTable postings;
    PostsOnWire posts;
    Sender sender{transport, platform, requests, clock, postings, posts, {}};
    provider::UploadFrame plan;
    std::unique_ptr<engine::JobRun> run;
    // Declared after the run so that it is destroyed before it.
    std::unique_ptr<RunOf> of;
    int changes = 0;
};

// Calls the send, the filing and the reading back one by one, without deliver choosing the step,
// to show what each leaves on the run, in the ledger and on the platform.
TEST_F(DeliveryRun, APhotoIsSentFiledAndReadBackThroughTheEnginesRun) {
    auto path = run->source_path(frame_name);
    ASSERT_EQ(path, f.photos() / frame_name);
    const naming::FrameNow now = read_frame(*path, "CODE=", embed::embed_cut())->now();

    // The album starts with an empty listing, so the photo found in it below can only have been
    // added by the send.
    run->listings.lock()->read(naming::AlbumListing{{}, album});
    ASSERT_EQ(send(sender, of->sends(), plan, frame_name, now, album, std::nullopt), O(O::Answered{}));
    const ledger::FrameRecord held = run->record()->frame(frame_name);
    ASSERT_TRUE(held.photo);
    const provider::PhotoId photo = held.photo->photo;
    EXPECT_EQ(of->answered(), std::set<provider::PhotoId>{photo});
    EXPECT_EQ(of->new_photos(), (std::map<std::string, std::uint32_t>{{frame_name, 1}}));
    EXPECT_TRUE(run->nows.lock()->contains(frame_name));  // the state it was sent in is kept
    EXPECT_TRUE(run->listings.lock()->lists(album, photo));
    EXPECT_GT(run->sent_bytes->load(), 0u);
    // A first send is noted exactly when the run belongs to a press: both are set or neither is.
    EXPECT_TRUE(run->first_sent.get().has_value() == run->press.has_value());

    // Filing ends with MoveOn and not Finished. The code is now held in two places, the frame's
    // record and the platform's filings, and both are checked.
    EXPECT_EQ(file_photo(of->filing(), frame_name, photo, album, plan.passwords), O(O::MoveOn{}));
    EXPECT_EQ(run->record()->frame(frame_name).passwords, std::set<provider::PasswordId>{code});
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        EXPECT_EQ(s.filings[1], std::vector<std::string>{photo.text()});
    });

    // No value means that nothing halted the reading back.
    EXPECT_EQ(read_back(of->reading_back(), {{frame_name, photo}}), std::nullopt);
    // There is no "named" row, because the name was handed straight to the send and no album was
    // prepared.
    EXPECT_EQ(kinds(), (std::vector<std::string>{"sending", "answered", "filed", "read-back"}));
}

// The views were made before the stop was asked for, yet they report it, so they must look at the
// run at each call and not at a copy.
TEST_F(DeliveryRun, TheRunsStopAndHaltReachEveryView) {
    run->stop_asked = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(of->sends().interruption(), Halt(Halt::Stopped{}));
    EXPECT_EQ(of->filing().interruption(), Halt(Halt::Stopped{}));
    const naming::FrameNow now = read_frame(f.photos() / frame_name, "CODE=", embed::embed_cut())->now();
    // The interruption is checked before anything is written or posted: no request reaches the
    // platform, and the ledger has no "sending" row that a later run would have to account for.
    EXPECT_TRUE(send(sender, of->sends(), plan, frame_name, now, album, std::nullopt).is<O::Halted>());
    EXPECT_EQ(requests_to("/v4/photos"), 0u);
    EXPECT_TRUE(kinds().empty());

    // The stop is cleared first, so the halt seen next can only be the one set on the run.
    run->stop_asked->store(false);
    run->halt(Halt(Halt::AlbumGone{}));
    EXPECT_EQ(of->albums().interruption(), Halt(Halt::AlbumGone{}));
    EXPECT_FALSE(passwords(of->filing()).has_value());
}

// Results told to a view must reach the run, because other steps and other deliveries read them
// there.
TEST_F(DeliveryRun, WhatTheSendsAndFilingsTellLandsOnTheRun) {
    of->filing().filing_failed(frame_name, code);
    EXPECT_TRUE(run->filed_pairs.lock()->contains({frame_name, code}));

    // A lost answer leaves it unknown whether the photo arrived, so the album has to be listed
    // before the frame is tried again. The status 504 is kept for the frame and appears later if
    // the frame gives up.
    EXPECT_EQ(of->sends().lost(frame_name, album, 504), O(O::ListAlbum{album, true, true}));
    EXPECT_EQ(run->last_lost(frame_name), 504u);

    EXPECT_EQ(of->reading_back().planned_codes(),
              (std::map<std::string, std::set<provider::PasswordId>>{{frame_name, {code}}}));
    EXPECT_EQ(of->sends().one_album(), "Everyone");
    // Reaches the callback given in the means, which adds one to the fixture's counter.
    of->sends().changed();
    EXPECT_EQ(changes, 1);
}

// A frame that is done: no failure, no refusal, and zero in the place that holds the lost status,
// such as 504, when a frame gives up.
const O finished = O::Finished{std::nullopt, std::nullopt, 0};

TEST_F(DeliveryRun, AFrameIntoANewAlbumIsMadeSentFiledAndReadBack) {
    write("IMG_2.jpg");
    // The two album names differ only in case and share the key "class 5c". One album has to serve
    // both frames, and it takes the spelling of the frame that makes it.
    const UploadFrame other = frame("IMG_2.jpg", {code}, "class 5c");
    plan = frame(frame_name, {code}, "Class 5C");
    start({plan, other});
    // Keys are held in lower case. An album that is neither bound nor in this set gives the
    // AlbumGone halt and is not made.
    run->unmade.lock()->insert("class 5c");

    // The album is made once, then the frame asks for its listing.
    EXPECT_EQ(steps(plan), std::pair(O(O::ListAlbum{provider::AlbumId{12}, true, false}), 2));
    EXPECT_EQ(creations(), 1u);
    EXPECT_EQ(fake.studio().albums.back().name, "Class 5C");
    EXPECT_EQ(run->album_of(plan), provider::AlbumId{12});
    EXPECT_EQ(run->album_of(other), provider::AlbumId{12});  // the same key, bound once
    EXPECT_FALSE(run->unmade.lock()->contains("class 5c"));

    // Preparing the album takes its listing and names both frames planned for it.
    auto prepared = prepare_album(*run, of->albums(), provider::AlbumId{12}, true, true);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(*prepared, albums::AlbumPrepared{});
    // With sending not allowed, the frame answers WouldSend, which shows that nothing but the send
    // is left to do. The two "named" rows come before any send and cover both frames planned for
    // the album.
    EXPECT_EQ(steps(plan, false), std::pair(O(O::WouldSend{}), 1));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"named", "named"}));
    // Answered is not MoveOn, so the helper stops at the first call and the record already holds
    // the photo read below.
    EXPECT_EQ(steps(plan), std::pair(O(O::Answered{}), 1));
    const provider::PhotoId photo = run->record()->frame(frame_name).photo->photo;
    EXPECT_EQ(steps(plan), std::pair(finished, 2));  // filed, then done
    EXPECT_EQ(run->record()->frame(frame_name).passwords, std::set<provider::PasswordId>{code});
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        EXPECT_EQ(s.filings[1], std::vector<std::string>{photo.text()});
    });
    EXPECT_EQ(fake.studio().photos.size(), 1u);  // sent once
    EXPECT_EQ(creations(), 1u);
}

// Two threads ask for the same album at once. The one that gets there first makes it and binds its
// key; the other must find the key bound and not make a second album.
TEST_F(DeliveryRun, DeliveriesWaitingOnOneAlbumMakeItOnce) {
    write("IMG_2.jpg");
    const UploadFrame a = frame(frame_name, {}, "Class 6");
    const UploadFrame b = frame("IMG_2.jpg", {}, "Class 6");
    start({a, b});
    run->unmade.lock()->insert("class 6");
    // Each thread writes only its own outcome, and both are joined before the outcomes are read,
    // so these need no lock.
    O first = O::MoveOn{}, second = O::MoveOn{};
    std::thread one([&] { first = album_for(*of, a); });
    std::thread two([&] { second = album_for(*of, b); });
    one.join();
    two.join();
    EXPECT_EQ(first, O(O::MoveOn{}));
    EXPECT_EQ(second, O(O::MoveOn{}));
    EXPECT_EQ(creations(), 1u);
    EXPECT_EQ(run->album_of(a), run->album_of(b));

    // An album already on the platform is found and bound without being made.
    fake.edit([](zev::provider::testing::FakeStudio& s) {
        s.albums.push_back(zev::provider::testing::FakeAlbum{30, 7, "Class 7", false});
    });
    // The plan says "class 7" and the platform "Class 7". They still match, as names are compared
    // by their lower-case key.
    const UploadFrame c = frame(frame_name, {}, "class 7");
    start({c});
    run->unmade.lock()->insert("class 7");
    EXPECT_EQ(album_for(*of, c), O(O::MoveOn{}));
    EXPECT_EQ(run->album_of(c), provider::AlbumId{30});
    // Still the one creation from "Class 6" above: the request log was not cleared, and "Class 7"
    // added nothing to it.
    EXPECT_EQ(creations(), 1u);
}

// Whether the thread sleeps in a futex wait: blocked on a lock another holds.
bool waits_on_a_lock(pid_t thread) {
    // The first field of this Linux file is the number of the system call the thread is blocked
    // in. A running thread shows a word instead, so the reading fails and leaves 0, or -1 if the
    // file could not be opened. Neither is the futex call.
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_futex;
}

// The deliveries want two different albums, so what they share is the job's list of albums. The
// second one waits for the first one's listing and must use it instead of asking again.
TEST_F(DeliveryRun, DeliveriesWaitingForTheAlbumListShareOneListing) {
    write("IMG_2.jpg");
    const UploadFrame a = frame(frame_name, {}, "Class 6");
    const UploadFrame b = frame("IMG_2.jpg", {}, "Class 8");
    start({a, b});
    run->unmade.lock()->insert("class 6");
    run->unmade.lock()->insert("class 8");
    // The first listing is held at the platform until the second delivery
    // waits for the album-list permit.
    std::mutex mutex;
    // One condition variable serves both flags, arrived and released, so each change wakes all
    // waiters and each waiter tests its own flag.
    std::condition_variable changed;
    bool arrived = false, released = false;
    zev::provider::testing::Scripted held;
    // An empty list is answered, so neither album is found on the platform and both have to be
    // made.
    held.prefix = "/v4/jobs/7/galleries";
    held.method = "GET";
    held.body = "[]";
    // Runs before the scripted answer is given and keeps it back until released. The wait lets go
    // of the mutex, which is how the test can see arrived and later set released. It captures
    // locals of this test, so it must be let go before the test returns.
    held.before = [&] {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    fake.script(held);
    // The flag is set under the mutex, so a handler between its check and its wait cannot miss the
    // wake-up.
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };

    O first = O::MoveOn{}, second = O::MoveOn{};
    std::thread one([&] { first = album_for(*of, a); });
    {
        std::unique_lock lock(mutex);
        // On a timeout the order matters. The lock is dropped first because release takes the same
        // mutex, the listing is released so that the thread can end, and the thread is joined
        // because destroying a joinable std::thread ends the program.
        if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return arrived; })) {
            lock.unlock();
            release();
            one.join();
            FAIL() << "the first listing never reached the platform";
        }
    }
    // Zero means that the second thread has not yet stored its id, so the loop below does not look
    // for it under /proc too early.
    std::atomic<pid_t> second_thread{0};
    std::thread two([&] {
        second_thread = static_cast<pid_t>(::syscall(SYS_gettid));
        second = album_for(*of, b);
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until the second delivery is seen blocked, so that it is really waiting when the first
    // listing is answered. After 60 seconds the test goes on anyway and the counts below decide.
    while (!(second_thread != 0 && waits_on_a_lock(second_thread)) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    release();
    one.join();
    two.join();

    EXPECT_EQ(first, O(O::MoveOn{}));
    EXPECT_EQ(second, O(O::MoveOn{}));
    std::size_t lists = 0;
    const std::string listing = "/v4/jobs/7/galleries";
    // Counts the list itself, with or without a query: ".../galleries" and ".../galleries?page=2"
    // count, ".../galleries/12" does not. The length is tested before the next character is looked
    // at.
    for (const auto& r : fake.requests())
        lists += r.method == "GET" && r.target.starts_with(listing) &&
                 (r.target.size() == listing.size() || r.target[listing.size()] == '?');
    EXPECT_EQ(lists, 1u);
    EXPECT_EQ(creations(), 2u);
    EXPECT_NE(run->album_of(a), run->album_of(b));
}

// Goes through the outcomes that end a step before a send, changing the run a little each time.
// Since earlier settings stay in place, the order also shows which check comes first.
TEST_F(DeliveryRun, StepsThatEndWithoutSending) {
    // No album known and none to make: the missing-album halt.
    EXPECT_EQ(deliver(sender, *of, plan, true), O(O::Halted{Halt(Halt::AlbumGone{})}));

    // Bound, but never listed: the listing is asked for before a send.
    run->album_ids_by_key.lock()->insert_or_assign("class 4b", album);
    // The bound key gives the frame its album and the row gives it a name there. What is still
    // lacking is a listing of the album.
    ASSERT_EQ(run->append({Event::Named{frame_name, album, frame_name}}), std::nullopt);
    EXPECT_EQ(deliver(sender, *of, plan, true), O(O::ListAlbum{album, true, false}));
    // The listing is now held, but no time is set for it, so it counts as stale. The next part
    // sets the time.
    run->listings.lock()->read(*naming::AgreedListing::of(album, {}, {}));
    EXPECT_EQ(deliver(sender, *of, plan, true), O(O::ListingStale{album}));

    // Answered twice in this run and still to send: it does not settle.
    run->listed_at.lock()->insert_or_assign(album, run->clock.now());
    // These calls add to the run's count of answers and write no row, as the single "named" row at
    // the end shows. The frame's record therefore still has no photo, and the frame still looks
    // unsent.
    of->sends().answered(frame_name, *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e"), true);
    of->sends().answered(frame_name, *PhotoId::parse("1f8fad5b-d9cb-469f-a165-70867728950e"), true);
    EXPECT_EQ(deliver(sender, *of, plan, true),
              O(O::Finished{ledger::FailedWhy{ledger::FailedWhy::DidNotSettle{}}, std::nullopt, 0}));

    // An unsure frame and an unreadable file.
    run->waiting.lock()->insert(frame_name);
    // The two answers from above still count, yet the result is Unplaced, so a waiting frame is
    // recognised before the check for one that does not settle.
    EXPECT_EQ(deliver(sender, *of, plan, true),
              O(O::Finished{ledger::FailedWhy{ledger::FailedWhy::Unplaced{}}, std::nullopt, 0}));
    run->waiting.lock()->clear();
    std::filesystem::remove(f.photos() / frame_name);
    // The run keeps the state it read of a file. It is forgotten here so that the next step goes
    // back to the disk and finds the file gone.
    run->forget_now(frame_name);
    EXPECT_EQ(deliver(sender, *of, plan, true),
              O(O::Finished{ledger::FailedWhy{ledger::FailedWhy::Unreadable{}}, std::nullopt, 0}));
    EXPECT_EQ(requests_to("/v4/photos"), 0u);
    EXPECT_EQ(kinds(), std::vector<std::string>{"named"});
}

// The step budget counts calls of deliver for one item. A MoveOn uses up a step and goes on; any
// other outcome ends the item.
TEST_F(DeliveryRun, WorkingAnItemCountsStepsAndStopsOnAHalt) {
    write("IMG_2.jpg");
    start({plan, frame("IMG_2.jpg", {code}, "Class 6")});
    run->unmade.lock()->insert("class 6");

    // Making the album moves on; a budget of one step leaves it unsettled.
    Worked one = work_frame(sender, *of, engine::Work::at(1), 1, true);
    // The only step allowed made the album and moved on, so the budget ran out before the frame
    // came to an end.
    EXPECT_EQ(one.outcome, O(O::Finished{ledger::FailedWhy{ledger::FailedWhy::DidNotSettle{}}, std::nullopt, 0}));
    EXPECT_EQ(one.steps, 1u);
    // The album made by the call before is still bound, so the first step already asks for its
    // listing and the other fifteen are not used.
    Worked more = work_frame(sender, *of, engine::Work::at(1), 16, true);
    EXPECT_EQ(more.outcome, O(O::ListAlbum{*run->album_of(run->prepared.frames[1]), true, false}));
    EXPECT_EQ(more.steps, 1u);

    // A frame no longer delivered that holds nothing is finished.
    Worked gone = work_frame(sender, *of, engine::Work::named("old.jpg"), 16, true);
    EXPECT_EQ(gone.outcome, finished);
    EXPECT_EQ(gone.steps, 1u);

    // The halt is noticed before the first step, which is why no step is counted.
    run->halt(Halt(Halt::AlbumGone{}));
    Worked halted = work_frame(sender, *of, engine::Work::at(0), 16, true);
    EXPECT_TRUE(halted.run_halted);
    EXPECT_EQ(halted.steps, 0u);
}

TEST_F(DeliveryRun, AnUnsendableFileIsRefusedOnce) {
    // A run without a cutter reads every file as still holding its code.
    of.reset();
    // Built by hand and not through start, which always passes a cutter. The view was reset first
    // for the same reason as there.
    run = f.run(f.plan({plan}));
    of = std::make_unique<RunOf>(*run, RunOf::Means{platform, requests, *tokens, spending, embed::embed_cut(), rules});
    run->album_ids_by_key.lock()->insert_or_assign("class 4b", album);
    const O refused = O::Finished{ledger::FailedWhy{ledger::FailedWhy::NotSent{ledger::Refusal::code_remains}},
                                  ledger::Refusal::code_remains, 0};
    // The second delivery gives the same answer but writes nothing more: the ledger holds one
    // "refused" row, however often the frame comes round.
    EXPECT_EQ(deliver(sender, *of, plan, true), refused);
    EXPECT_EQ(deliver(sender, *of, plan, true), refused);
    EXPECT_EQ(kinds(), std::vector<std::string>{"refused"});
    EXPECT_EQ(requests_to("/v4/photos"), 0u);
}

TEST_F(DeliveryRun, AFrameThatKeepsLosingItsAnswersGivesUpInsteadOfSendingAgain) {
    run->album_ids_by_key.lock()->insert_or_assign("class 4b", album);
    std::vector<Event> seed{Event::Named{frame_name, album, frame_name}};
    // Three names lost within the hour (each overtaken by the next send), the
    // last attempt failed.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        seed.emplace_back(
            Event::Sending{frame_name, album, name, "d", {10, 11}, {12, 13}, std::nullopt, std::nullopt, std::nullopt});
    // The three earlier names are lost because a later send overtook them. Nothing follows the
    // last one, so this row closes it.
    seed.emplace_back(Event::Failed{frame_name});
    ASSERT_EQ(run->append(seed), std::nullopt);
    // The status kept here is the one the outcome reports. With none recorded, there would be no
    // 504 to name.
    run->lost.record(frame_name, 504);
    // The listing is empty and fresh, so the step neither asks for a listing nor finds the photo
    // in the album, and goes on to weigh the lost names.
    run->listings.lock()->read(*naming::AgreedListing::of(album, {}, {}));
    run->listed_at.lock()->insert_or_assign(album, run->clock.now());
    EXPECT_EQ(deliver(sender, *of, plan, true),
              O(O::Finished{ledger::FailedWhy{ledger::FailedWhy::NeverAnswered{504}}, std::nullopt, 504}));
    EXPECT_EQ(requests_to("/v4/photos"), 0u);
}

TEST_F(DeliveryRun, ACopyListedInAnotherAlbumIsAdoptedInsteadOfSent) {
    // Puts whatever frame is asked about in album 11, so the copy in album 30 is outside the
    // planned album.
    const auto always = [](const provider::UploadFrame&) {
        return naming::PlannedAlbum{naming::PlannedAlbum::Kind::album, album};
    };
    ASSERT_EQ(albums::adopt_elsewhere(*run, always), std::nullopt);  // no kept listing: nothing
    EXPECT_TRUE(kinds().empty());

    const naming::FrameNow now = *run->now_of(frame_name);
    const PhotoId copy = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    // The copy carries the frame's name and the size and checksum of the bytes that would be sent.
    // Its id is what the record must hold afterwards.
    provider::AlbumPhoto listed{
        copy, frame_name, now.sent.bytes()->size, now.sent.bytes()->crc, provider::ListedKind::individual, false};
    // Adoption looks only in the listings kept on the run, which is why the call before this line
    // found nothing.
    run->album_listings.lock()->push_back(naming::AlbumListing{{listed}, provider::AlbumId{30}});
    ASSERT_EQ(albums::adopt_elsewhere(*run, always), std::nullopt);
    const ledger::FrameRecord held = run->record()->frame(frame_name);
    ASSERT_TRUE(held.photo);
    EXPECT_EQ(held.photo->photo, copy);

    // Skipped frames are left alone.
    start({frame("IMG_2.jpg", {code}, "Class 4B")});
    write("IMG_2.jpg");
    // The restart made a new run without kept listings, so the copy is listed again. Otherwise the
    // frame would be left alone merely for lack of a listing.
    run->album_listings.lock()->push_back(naming::AlbumListing{{listed}, provider::AlbumId{30}});
    // A default PlannedAlbum names no album, which marks the frame as skipped.
    ASSERT_EQ(albums::adopt_elsewhere(*run, [](const provider::UploadFrame&) { return naming::PlannedAlbum{}; }),
              std::nullopt);
    EXPECT_FALSE(run->record()->frame("IMG_2.jpg").photo);
}

}  // namespace
}  // namespace zev::upload::send
