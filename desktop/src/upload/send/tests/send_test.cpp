/*
 * Puts one photo at a time through send() against a fake platform and compares three records of
 * the same send: the outcome returned, the events in the run's ledger and the requests that
 * reached the platform. A test usually writes bytes with put(), lets now() read the frame's state
 * from disk, calls go() and then inspects event() and uploads(). fresh_run() replaces only the run
 * and its ledger directory; the platform, the request pacing and the posting tables live for the
 * whole test, so their state carries over between runs. The last tests check the merging of needs,
 * the answer deadline and the posting counts without any platform.
 */
#include "desktop/src/upload/send/send.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

#include "desktop/src/upload/send/tests/support/send_run.hpp"
#include "desktop/tests/support/embed_fixtures.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "net/tests/support/closed_port.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumPhoto;
using ::zev::provider::ListedKind;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using ledger::Event;
using O = DeliverOutcome;

constexpr provider::AlbumId album{11};
const std::string frame_name = "day/IMG_1.jpg";

zev::testing::Bytes coded_jpeg() {
    zev::testing::Exif exif;
    exif.ifd0_extra.push_back(zev::testing::TiffField::ascii(0x8298, "CODE=ab12"));
    return zev::testing::make_jpeg({.exif = exif, .xmp = zev::testing::xmp_packet("CODE=ab12")});
}

zev::testing::Bytes plain_jpeg() {
    zev::testing::Exif exif;
    exif.make = "Camera";
    return zev::testing::make_jpeg({.exif = exif});
}

zev::testing::Bytes coded_png() {
    zev::testing::Exif exif;
    exif.ifd0_extra.push_back(zev::testing::TiffField::ascii(0x8298, "CODE=ab12"));
    return zev::testing::make_png({.exif = exif, .xmp = zev::testing::xmp_packet("Studio CODE=ab12")});
}

// Looks for the prefix alone, so a code that was only partly removed still counts as long as
// "CODE=" is left.
bool says_code(std::string_view text) { return text.find("CODE=") != std::string_view::npos; }

class SendOne : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests running side by side out of each other's
        // files.
        dir =
            std::filesystem::temp_directory_path() / ("zev-send-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "photos");
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            // Both tokens are accepted by the platform, so a send that has been renewed from the
            // first to "tok2" can succeed.
            s.access_tokens = {"tok", "tok2"};
            // Album 11 of job 7 has to agree with the album constant and with the JobId{7} given
            // to the run. Its name, "Class 4B", is what the sending event is later expected to
            // carry.
            s.albums.push_back(zev::provider::testing::FakeAlbum{11, 7, "Class 4B", false});
        });
        fresh_run();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Starts an empty ledger while leaving the photos directory alone, so a file written once with
    // put() serves several runs. The old run is destroyed before its directory is removed, so it
    // is never left working on deleted files.
    void fresh_run() {
        run.reset();
        std::filesystem::remove_all(dir / "scan");
        std::filesystem::create_directories(dir / "scan");
        run = std::make_unique<testing::SendRunFake>(dir / "scan", JobId{7}, cut);
        // put() and now() find the file through this entry. The frame's name has a "day/" folder
        // that the path on disk does not, so the two cannot be used for each other.
        run->sources[frame_name] = dir / "photos" / "IMG_1.jpg";
    }

    void put(const zev::testing::Bytes& bytes) { zev::testing::write_file(run->sources[frame_name], bytes); }
    // Reads the file anew on each call and dereferences the result unchecked, so the file must
    // exist. Tests without a file pass their own state to go().
    naming::FrameNow now() { return read_frame(run->sources[frame_name], "CODE=", cut)->now(); }
    // With no state given, the state matches the disk at the moment of the call. Passing an older
    // one plays the case where the file changed after the step was chosen.
    O go(const std::optional<provider::PhotoId>& replacing = std::nullopt,
         std::optional<naming::FrameNow> state = std::nullopt) {
        return send(sender, *run, frame, "IMG_1.jpg", state ? *state : now(), album, replacing);
    }
    // The prefix matches new posts as well as "/v4/photos/<id>/replace", and requests that were
    // answered with an error are included too.
    std::vector<zev::provider::testing::Received> uploads() const {
        std::vector<zev::provider::testing::Received> out;
        for (auto& r : fake.requests())
            if (r.target.starts_with("/v4/photos")) out.push_back(r);
        return out;
    }
    // Both at() and std::get throw, so a missing event or one of another kind fails the test
    // instead of giving a wrong value.
    template <class E>
    E event(std::size_t i) {
        return std::get<E>(run->events().at(i).value);
    }

    // The order of these members matters: platform is built from fake's address, requests from
    // transport and clock, and sender from all of them. Members are built top down and destroyed
    // bottom up, so whatever is referred to outlives its user.
    zev::provider::testing::FakePlatform fake;
    std::filesystem::path dir;
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    provider::GotPhoto platform = provider::GotPhoto::at(fake.base());
    net::SystemClock clock;
    net::Requests requests{transport, clock, [] {}, {}, [](net::Clock::Instant) {}};
    PostingTable postings;
    PostsOnWire posts;
    Sender sender{transport, platform, requests, clock, postings, posts, {}};
    const embed::CodeCut& cut = embed::embed_cut();
    std::unique_ptr<testing::SendRunFake> run;
    // The closing 3 is the frame's order, which comes back both in the sending event and in the
    // "order" field of the posted form.
    provider::UploadFrame frame{
        frame_name, std::nullopt, provider::PhotoKind::individual, provider::PhotoFormat::jpeg, {}, 3};
};

TEST_F(SendOne, PhotosWithCodesLeaveCutAndTheAttemptIsRecordedFirst) {
    for (bool png : {false, true}) {
        SCOPED_TRACE(png);
        // The new ledger makes events 0 and 1 belong to this pass, and forgetting the requests
        // lets uploads() hold exactly one. The platform's stored photos are not cleared, which is
        // why the newest is taken with back().
        fresh_run();
        fake.forget_requests();
        zev::testing::Bytes file = png ? coded_png() : coded_jpeg();
        put(file);
        naming::FrameNow state = now();
        // Makes sure the file really needed a cut; otherwise the later checks that no code was
        // sent would pass without proving anything.
        ASSERT_TRUE(state.cut());
        EXPECT_EQ(go(std::nullopt, state), O(O::Answered{}));
        // "sending" is synced before any byte goes; the answer is written
        // without its own sync (the next "sending" makes it durable), and it
        // is in the file for every reader at once.
        EXPECT_EQ(run->kinds_with_sync(), (std::vector<std::string>{"sending", "answered+later"}));
        auto on_disk = run->ledger.read();
        ASSERT_TRUE(on_disk.has_value());
        EXPECT_EQ(on_disk->rows, 2u);

        auto sending = event<Event::Sending>(0);
        EXPECT_EQ(sending.frame, frame_name);
        EXPECT_EQ(sending.album, album);
        EXPECT_EQ(sending.name, "IMG_1.jpg");
        EXPECT_EQ(sending.sha256, state.sha256);
        // "sent" describes the bytes after the cut and "original" the file on disk. They differ
        // for a coded photo, and the platform's stored CRC must equal the first.
        EXPECT_EQ(sending.sent, *state.sent.bytes());
        EXPECT_EQ(sending.original, state.original);
        EXPECT_EQ(sending.order, 3u);
        EXPECT_EQ(sending.album_name, "Class 4B");
        EXPECT_FALSE(sending.replacing);

        auto sent = uploads();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(says_code(sent[0].file_content));
        EXPECT_FALSE(says_code(sent[0].body));
        EXPECT_EQ(sent[0].file_content.size(), sending.sent.size);
        EXPECT_EQ(sent[0].file_name, "IMG_1.jpg");
        EXPECT_EQ(sent[0].form,
                  (std::map<std::string, std::string>{{"gallery_id", "11"}, {"order", "3"}, {"type", "individual"}}));
        auto stored = fake.studio().photos;
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back().crc, sending.sent.crc);
        EXPECT_EQ(stored.back().type, "individual");
        EXPECT_EQ(event<Event::Answered>(1).photo.text(), stored.back().id);

        EXPECT_EQ(run->room().available(), run->room().size());  // the held bytes' permits came back
        EXPECT_TRUE(run->remembered.contains(frame_name));
        EXPECT_EQ(run->new_answers[frame_name], 1);
        EXPECT_EQ(run->first_sends.load(), 1);
        EXPECT_TRUE(postings.empty());
        // The allowance stands at 10 after an answered send; the test with an unreachable platform
        // finds it at 5.
        EXPECT_EQ(run->in_flight_allowed(), 10u);
    }
}

TEST_F(SendOne, AFileWithoutCodesIsStreamedFromDiskAsItIs) {
    zev::testing::Bytes file = plain_jpeg();
    put(file);
    ASSERT_EQ(go(), O(O::Answered{}));
    auto sending = event<Event::Sending>(0);
    // Nothing was cut, so one size and checksum describe both the file and what was sent.
    EXPECT_EQ(sending.sent, sending.original);
    auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].file_content, std::string(file.begin(), file.end()));
    // The search is for a Content-Type that does not have the expected multipart boundary;
    // reaching the end means there is none.
    EXPECT_EQ(sent[0].headers.end(), std::find_if(sent[0].headers.begin(), sent[0].headers.end(), [](auto& h) {
                  return h.first == "Content-Type" && !h.second.starts_with("multipart/form-data; boundary=zev-");
              }));
}

// The state is taken from the plain file, then the file is swapped. send() notices the mismatch
// before it records anything, so the ledger stays empty, not even holding a "sending".
TEST_F(SendOne, AFileChangedSinceTheStepWasChosenMovesOnWithNothingSent) {
    put(plain_jpeg());
    naming::FrameNow chosen = now();
    put(coded_jpeg());
    EXPECT_EQ(go(std::nullopt, chosen), O(O::MoveOn{}));
    EXPECT_TRUE(run->events().empty());
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(run->remembered.at(frame_name).second.sha256, now().sha256);  // the new state is remembered
}

TEST_F(SendOne, AFileRewrittenWhileItIsSentIsCaughtBeforeItsBytesLeave) {
    zev::testing::Bytes plain = plain_jpeg();
    put(plain);
    // This hook runs once the file has been read, which places the rewrite between the check and
    // the upload.
    run->after_read = [&](const std::string&) {
        zev::testing::Bytes rewritten = coded_jpeg();
        // Bringing the new content to the old length means the size cannot give the change away;
        // the content itself has to be compared.
        rewritten.resize(plain.size(), 0);
        put(rewritten);
    };
    EXPECT_EQ(go(), O(O::MoveOn{}));
    // "sending" was already on record when the change was noticed, so the attempt has to be closed
    // with "failed".
    EXPECT_EQ(run->kinds(), (std::vector<std::string>{"sending", "failed"}));
    EXPECT_EQ(run->forgotten, std::vector<std::string>{frame_name});
    EXPECT_TRUE(fake.studio().photos.empty());
    // A broken-off request may or may not have reached the platform, so the loop judges whatever
    // arrived and expects no particular number.
    for (const auto& r : uploads()) {
        EXPECT_FALSE(says_code(r.body));
        EXPECT_FALSE(says_code(r.file_content));
    }
    EXPECT_EQ(run->room().available(), run->room().size());
}

// The cases fall into two groups. A 401, 404, 418 or 429 is a clear refusal and closes the attempt
// with "failed". After a 503 or an unreadable 200 the photo may have been stored all the same, so
// "sending" stays open, the status goes to the lost answer and the album is to be listed.
TEST_F(SendOne, EveryAnswerIsRecordedAsTheOutcomeTableSays) {
    using Kinds = std::vector<std::string>;
    struct Case {
        const char* what;
        std::function<void(zev::provider::testing::FakePlatform&)> script;
        O outcome;
        Kinds kinds;
        std::optional<std::uint16_t> lost;  // the status handed to the lost answer
    };
    const Case cases[] = {
        {"401", [](auto& f) { f.answer_status(401, 1, "/v4/photos"); }, O::MoveOn{}, Kinds{"sending", "failed"}, {}},
        {"404 for a new photo",
         [](auto& f) { f.answer_status(404, 1, "/v4/photos"); },
         O::Halted{ledger::Halt(ledger::Halt::AlbumGone{})},
         Kinds{"sending", "failed"},
         {}},
        {"418",
         [](auto& f) { f.answer_status(418, 1, "/v4/photos"); },
         O::Finished{ledger::FailedWhy{ledger::FailedWhy::Refused{418}}, std::nullopt, 418},
         Kinds{"sending", "failed"},
         {}},
        {"503", [](auto& f) { f.answer_status(503, 1, "/v4/photos"); }, O::ListAlbum{album, true, true},
         Kinds{"sending"}, 503},
        {"a 200 that does not read", [](auto& f) { f.answer_garbage(1, "/v4/photos"); },
         O::ListAlbum{album, true, true}, Kinds{"sending"}, 200},
        // Last: every later send waits until its Retry-After has run out.
        {"429",
         [](auto& f) { f.answer_rate_limited("30", 1, "/v4/photos"); },
         O::MoveOn{},
         Kinds{"sending", "failed"},
         {}},
    };
    put(plain_jpeg());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_run();
        // Belongs to the run, so it is set again after each fresh_run(); the 401 case needs a
        // token to renew to.
        run->spending.next_tokens = {"tok2"};
        // Each script applies to one request only, so no case leaves an answer behind for the
        // next.
        c.script(fake);
        EXPECT_EQ(go(), c.outcome);
        EXPECT_EQ(run->kinds(), c.kinds);
        if (c.lost)
            EXPECT_EQ(run->lost_answers, (std::vector<std::pair<std::string, std::uint16_t>>{{frame_name, *c.lost}}));
        else
            EXPECT_TRUE(run->lost_answers.empty());
        EXPECT_TRUE(postings.empty());
    }
    EXPECT_TRUE(requests.deadline());  // the 429 asked every later send to wait
}

TEST_F(SendOne, ARefusedTokenIsRenewedOnce) {
    put(plain_jpeg());
    run->spending.next_tokens = {"tok2"};
    fake.answer_status(401, 1, "/v4/photos");
    // The refused send does not post again by itself. It records "failed" and moves on, and the
    // second go() makes the new attempt.
    EXPECT_EQ(go(), O(O::MoveOn{}));
    EXPECT_EQ(run->spending.renewals, 1);
    EXPECT_EQ(go(), O(O::Answered{}));  // with the renewed token
    // "failed" has no "+later", so unlike the answer it is synced on its own.
    EXPECT_EQ(run->kinds_with_sync(), (std::vector<std::string>{"sending", "failed", "sending", "answered+later"}));
}

// A refused connection proves that no byte went out, so the attempt can be closed with "failed"
// and no lost answer has to be looked for.
TEST_F(SendOne, NothingWentWhenThePlatformCannotBeReached) {
    put(plain_jpeg());
    provider::GotPhoto nowhere =
        provider::GotPhoto::at("http://127.0.0.1:" + std::to_string(zev::net::testing::closed_port()) + "/v4");
    // Only the platform address differs; the request pacing and the tables are shared with the
    // fixture's sender.
    Sender elsewhere{transport, nowhere, requests, clock, postings, posts, {}};
    EXPECT_EQ(send(elsewhere, *run, frame, "IMG_1.jpg", now(), album, std::nullopt), O(O::NothingWent{album}));
    EXPECT_EQ(run->kinds(), (std::vector<std::string>{"sending", "failed"}));
    EXPECT_EQ(run->in_flight_allowed(), 5u);
}

TEST_F(SendOne, AReplacementKeepsThePhotoIdAndOmitsOrderAndAlbumName) {
    put(plain_jpeg());
    ASSERT_EQ(go(), O(O::Answered{}));
    provider::PhotoId photo = event<Event::Answered>(1).photo;
    put(coded_jpeg());
    EXPECT_EQ(go(photo), O(O::Answered{}));
    EXPECT_EQ(run->kinds(), (std::vector<std::string>{"sending", "answered", "sending", "answered"}));
    // The run is not renewed between the sends, so the replacement's events are numbers 2 and 3.
    auto sending = event<Event::Sending>(2);
    EXPECT_EQ(sending.replacing, photo);
    EXPECT_FALSE(sending.order);
    EXPECT_FALSE(sending.album_name);
    EXPECT_EQ(event<Event::Answered>(3).photo, photo);
    // Still 1 after two answers: a replacement does not count as a new photo.
    EXPECT_EQ(run->new_answers[frame_name], 1);
    EXPECT_EQ(uploads().back().target, "/v4/photos/" + photo.text() + "/replace");
    EXPECT_FALSE(says_code(uploads().back().file_content));

    // A 404 here asks for the album to be listed, whereas a 404 for a new photo halts with
    // AlbumGone. With a replacement, it may be just the photo that is missing.
    fake.answer_status(404, 1, "/v4/photos");
    EXPECT_EQ(go(photo), O(O::ListAlbum{album, true, false}));
}

TEST_F(SendOne, ANewPhotoAlreadyInTheFreshListingIsDueForReadBack) {
    put(plain_jpeg());
    // The listing has to be in place before go(). It already shows the id that the platform is
    // about to give the new photo, under the name other.jpg, and that clash is what adds the third
    // event.
    PhotoId next = *PhotoId::parse("00000000-0000-4000-8000-000000000001");  // the fake's first id
    run->listings.read(
        naming::AlbumListing{{AlbumPhoto{next, "other.jpg", 1, 1, ListedKind::individual, false}}, album});
    EXPECT_EQ(go(), O(O::Answered{}));
    EXPECT_EQ(run->kinds_with_sync(), (std::vector<std::string>{"sending", "answered+later", "read-back-due+later"}));
    EXPECT_EQ(event<Event::ReadBackDue>(2), (Event::ReadBackDue{frame_name, next, false}));
}

TEST_F(SendOne, AnAnswerThatNeverComesIsHandedToTheLostAnswer) {
    // A coded photo is sent from a cut copy held in memory, so the run's room is lower while the
    // post is under way.
    put(coded_jpeg());
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    bool arrived = false;
    bool left = false;
    std::uint32_t posting_then = 0;
    std::size_t posts_then = 0;
    std::uint32_t free_then = 0;
    fake.script(zev::provider::testing::Scripted{"/v4/photos", 201, "{}", {}, {}, 1, [&] {
                                                     // Runs on the platform's thread in the middle of the
                                                     // post, the only time these counts are not back at
                                                     // rest. The values are written before "arrived" is
                                                     // set under the mutex, so the test thread can read
                                                     // them once it has seen that flag.
                                                     posting_then = postings.count(JobId{7}, 1);
                                                     posts_then = posts.now().size();
                                                     free_then = run->room().available();
                                                     std::unique_lock lock(mutex);
                                                     arrived = true;
                                                     released.notify_all();
                                                     released.wait(lock, [&] { return done; });
                                                     left = true;
                                                     released.notify_all();
                                                 }});
    // Long enough that the post is at the platform before the wait for its
    // answer ends, even on a loaded machine.
    sender.tuning.answer_base = std::chrono::seconds(2);
    sender.tuning.answer_allowance = std::uint64_t(1) << 40;
    EXPECT_EQ(go(), O(O::ListAlbum{album, true, true}));
    {
        // The platform's thread is let go and seen out before what it
        // reads and writes here goes out of scope.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(released.wait_for(lock, std::chrono::seconds(60), [&] { return arrived; }));
        done = true;
        released.notify_all();
        // Waiting releases the mutex, which the platform's thread needs in order to wake and set
        // "left". If the post never arrived there is nobody to wait for, and "!arrived" ends the
        // wait at once.
        released.wait_for(lock, std::chrono::seconds(60), [&] { return left || !arrived; });
    }
    EXPECT_EQ(run->kinds(), std::vector<std::string>{"sending"});
    // Status 0 stands for no answer at all, unlike the 503 and 200 handed over in the table of
    // answers.
    EXPECT_EQ(run->lost_answers, (std::vector<std::pair<std::string, std::uint16_t>>{{frame_name, 0}}));
    EXPECT_EQ(posting_then, 1u);
    EXPECT_EQ(posts_then, 1u);
    EXPECT_LT(free_then, run->room().size());
    EXPECT_TRUE(postings.empty());
    EXPECT_TRUE(posts.now().empty());
}

// A stop is noticed before the attempt is recorded, so nothing has to be closed afterwards.
TEST_F(SendOne, AStoppedRunSendsAndRecordsNothing) {
    put(plain_jpeg());
    run->stopped = true;
    EXPECT_EQ(go(), O(O::Halted{ledger::Halt(ledger::Halt::Stopped{})}));
    EXPECT_TRUE(run->events().empty());
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(postings.empty());

    fresh_run();
    // Without a source there is no file to read, so a blank state is passed in place of now(). The
    // frame finishes as unreadable with status 0, since no request was made.
    run->sources.clear();
    EXPECT_EQ(go(std::nullopt, naming::FrameNow{}),
              O(O::Finished{ledger::FailedWhy{ledger::FailedWhy::Unreadable{}}, std::nullopt, 0}));
}

// Three asks for album 11 fold into one entry that is true, because a later false does not lower
// an earlier true. Album 12 starts as false, and Answered adds nothing. NothingWent then raises
// album 12 to true and sets the second round flag.
TEST(Need, KeepsTheStrongestAskPerAlbumAndTheRoundFlags) {
    Need need;
    need.add(DeliverOutcome::ListAlbum{album, false, false});
    need.add(DeliverOutcome::ListAlbum{album, true, false});
    need.add(DeliverOutcome::ListAlbum{album, false, true});
    need.add(DeliverOutcome::ListAlbum{provider::AlbumId{12}, false, false});
    need.add(DeliverOutcome::Answered{});
    EXPECT_EQ(need, (Need{{{album, true}, {provider::AlbumId{12}, false}}, true, false}));
    need.add(DeliverOutcome::NothingWent{provider::AlbumId{12}});
    EXPECT_EQ(need, (Need{{{album, true}, {provider::AlbumId{12}, true}}, true, true}));
}

TEST(AnswerDeadline, GrowsWithTheBodyUpToItsCap) {
    EXPECT_EQ(answer_deadline(4'939'776), std::chrono::milliseconds(421'500));
    EXPECT_EQ(answer_deadline(100'000'000), std::chrono::milliseconds(421'500));
    EXPECT_EQ(answer_deadline(16'384), std::chrono::milliseconds(121'000));
    EXPECT_EQ(answer_deadline(0), std::chrono::milliseconds(120'000));
}

TEST(Posting, CountsPostsPerJobAndPress) {
    PostingTable table;
    {
        // Each handle counts as one post for as long as it lives. When the block ends all three
        // go, and the table must drop the entries themselves, not just bring them to zero, for
        // empty() to hold.
        auto a = table.of(JobId{1}, 2);
        auto b = table.of(JobId{1}, 2);
        auto c = table.of(JobId{1}, 3);
        EXPECT_EQ(table.count(JobId{1}, 2), 2u);
        EXPECT_EQ(table.count(JobId{1}, 3), 1u);
    }
    EXPECT_EQ(table.count(JobId{1}, 2), 0u);
    EXPECT_TRUE(table.empty());
}

}  // namespace
}  // namespace zev::upload::send
