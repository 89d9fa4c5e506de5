/*
 * Runs prepare_rest and freshen against a scripted album reader, so that no platform is needed.
 * The fixture builds a run whose record already holds frame "a" as answered with a photo in album
 * 1. A test then sets which albums exist, what they list and how comparisons come out, and calls
 * one of the two functions. Results are judged by the reads made, the rows in the record, the sets
 * kept on the run and the sleeps asked of the test clock.
 */
#include "desktop/src/upload/engine/album_tasks.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "desktop/src/upload/engine/tests/support/run_fixture.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::ListedKind;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using testing::frame;
using testing::RunFixture;

// P is the photo the record holds for frame "a". Q is in no event, so a listing with Q shows a
// photo the record does not know.
const PhotoId P = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const PhotoId Q = *PhotoId::parse("1f8fad5b-d9cb-469f-a165-70867728950e");

// The platform's albums, as album planning would read them.
struct FakeReads final : AlbumReads {
    std::vector<AlbumId> albums;
    std::map<AlbumId, std::vector<AlbumPhoto>> photos;
    std::set<AlbumId> unreadable;
    std::vector<Beside> comparisons;  // answered in turn, the last one repeated
    int reads = 0;
    int lists = 0;
    // Stays empty until adopt_elsewhere is called, which tells a call with no names apart from no
    // call.
    std::optional<std::set<std::string>> adopted;

    std::expected<AlbumId, ledger::Halt> make_album(JobRun&, const std::string&) override { return AlbumId{1}; }
    std::expected<AlbumPrepared, ledger::Halt> prepare_album(JobRun&, AlbumId, bool, bool) override {
        return AlbumPrepared{};
    }
    std::expected<std::vector<AlbumId>, ledger::Halt> album_list(JobRun&) override {
        ++lists;
        return albums;
    }
    std::expected<naming::AgreedListing, ledger::Halt> listing_of(JobRun&, AlbumId album) override {
        ++reads;
        // The same photos go in as both reads, so the two agree and the result can be
        // dereferenced.
        return *naming::AgreedListing::of(album, photos[album], photos[album]);
    }
    std::expected<std::vector<AlbumPhoto>, ledger::Halt> album_photos(JobRun&, AlbumId album) override {
        ++reads;
        // The read was counted before this check, so a listing that fails counts too.
        if (unreadable.contains(album))
            return std::unexpected(ledger::Halt::job(ledger::JobStop::AlbumWillNotList{album}));
        return photos[album];
    }
    std::optional<ledger::Halt> adopt_elsewhere(JobRun&, const std::set<std::string>& names) override {
        adopted = names;
        return std::nullopt;
    }
    Beside beside(JobRun&, AlbumId, const std::vector<AlbumPhoto>&, const std::vector<AlbumPhoto>&,
                  const std::set<std::string>&) override {
        // front() needs an entry, so a test that gets as far as a comparison must fill comparisons
        // first. With {disagree, as_held} the first call answers disagree and later ones as_held.
        Beside answer = comparisons.front();
        if (comparisons.size() > 1) comparisons.erase(comparisons.begin());
        return answer;
    }
};

struct AlbumFixture : RunFixture {
    std::shared_ptr<ledger::Ledgers> ledgers = std::make_shared<ledger::Ledgers>();
    // Takes the fixture's own clock, the one whose sleeps and instants the freshen tests check.
    Uploads engine{jobs::Where::under("/nowhere"), nullptr, nullptr, ledgers, clock};
    FakeReads reads;
    std::unique_ptr<JobRun> run;

    AlbumFixture() {
        run = RunFixture::run(plan({frame("a", {}, "Class"), frame("b", {}, "Class")}));
        run->album_ids_by_key.lock()->emplace("class", AlbumId{1});
        // append returns a halt on failure, so false means the rows were written. The three events
        // leave "a" held as P in album 1, while "b" has no event at all.
        EXPECT_FALSE(run->append({Event::Begun{2}, sending("a", AlbumId{1}), Event::Answered{"a", P}}));
    }
    // Just the frame name and the album vary; the other fields are fillers.
    static Event sending(std::string name, AlbumId album) {
        return Event::Sending{std::move(name), album,        "a.jpg",      "d",         {1, 1},
                              {1, 1},          std::nullopt, std::nullopt, std::nullopt};
    }
    std::uint64_t rows() { return run->record()->rows; }
};

TEST(EngineEndOfAlbums, NothingHeldReadsNothing) {
    AlbumFixture f;
    const auto before = f.rows();
    // The empty fourth argument means no held frame has to be looked for, so not even the album
    // list is fetched. The names in the sixth still reach adopt_elsewhere.
    EXPECT_FALSE(prepare_rest(f.engine, *f.run, f.reads, {}, {}, {"b"}, false));
    EXPECT_EQ(f.reads.lists, 0);
    EXPECT_EQ(f.reads.reads, 0);
    EXPECT_EQ(f.rows(), before);
    EXPECT_EQ(f.reads.adopted, std::set<std::string>{"b"});
}

TEST(EngineEndOfAlbums, AHeldPhotoListedNowhereIsGone) {
    AlbumFixture f;
    f.reads.albums = {AlbumId{1}, AlbumId{2}};
    EXPECT_FALSE(prepare_rest(f.engine, *f.run, f.reads, {"a"}, {}, {}, false));
    // Both albums must be read, and found without P, before the photo counts as gone.
    EXPECT_EQ(f.reads.reads, 2);
    EXPECT_FALSE(f.run->record()->frames.at("a").photo);  // replayed "gone"
    // read() replays the file, so equality shows that the change was written as an event and not
    // just made in memory.
    EXPECT_EQ(*f.run->record(), f.ledger->read().value());
}

TEST(EngineEndOfAlbums, AnUnreadableAlbumLeavesTheFrameWaiting) {
    AlbumFixture f;
    f.reads.albums = {AlbumId{1}, AlbumId{2}};
    // The photo could be in the album that will not list, so its absence from album 1 proves
    // nothing: no row is written and the frame waits.
    f.reads.unreadable = {AlbumId{2}};
    const auto before = f.rows();
    EXPECT_FALSE(prepare_rest(f.engine, *f.run, f.reads, {"a"}, {}, {}, false));
    EXPECT_EQ(f.rows(), before);
    EXPECT_EQ(f.run->waiting.copy(), std::set<std::string>{"a"});
}

TEST(EngineEndOfAlbums, AHeldPhotoFoundInAnotherAlbumMoved) {
    AlbumFixture f;
    f.reads.albums = {AlbumId{1}, AlbumId{2}};
    // The record has P in album 1 as "a.jpg". Here the same id turns up under another name, so the
    // match has to go by id.
    f.reads.photos[AlbumId{2}] = {AlbumPhoto{P, "moved.jpg", 1, 1, ListedKind::unknown}};
    // Marked beforehand so that the last check can see the mark taken away again.
    f.run->relisted.lock()->insert(AlbumId{2});
    EXPECT_FALSE(prepare_rest(f.engine, *f.run, f.reads, {"a"}, {}, {}, false));
    const auto& photo = f.run->record()->frames.at("a").photo;
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->album, AlbumId{2});
    EXPECT_EQ(photo->name, "moved.jpg");
    EXPECT_TRUE(photo->adopted);
    EXPECT_TRUE(f.run->relisted.lock()->empty());
}

TEST(EngineFreshen, OnlyAnAgreedListingIsReadAgain) {
    AlbumFixture f;
    // Handed over as a plain AlbumListing and not an AgreedListing, so freshen answers nullopt
    // without a read.
    f.run->listings.lock()->read(naming::AlbumListing{{}, AlbumId{1}});
    EXPECT_EQ(freshen(f.engine, *f.run, f.reads, AlbumId{1}, f.clock.now()), std::nullopt);
    EXPECT_EQ(f.reads.reads, 0);
}

TEST(EngineFreshen, ReadsThatKeepDisagreeingGiveUpAfterThreeRepeats) {
    AlbumFixture f;
    f.run->listings.lock()->read(*naming::AgreedListing::of(AlbumId{1}, {}, {}));
    f.reads.comparisons = {Beside::disagree};
    EXPECT_EQ(freshen(f.engine, *f.run, f.reads, AlbumId{1}, f.clock.now()), Rereading::disagreed);
    // One first read and three repeats, with a wait before each repeat that doubles: 2 s, 4 s and
    // 8 s.
    EXPECT_EQ(f.reads.reads, 4);
    EXPECT_EQ(f.clock.sleeps(), (std::vector<std::chrono::milliseconds>{2s, 4s, 8s}));
}

TEST(EngineFreshen, AnAlbumAsHeldRenewsItsListingInstant) {
    AlbumFixture f;
    const net::Clock::Instant listed = f.clock.now();
    f.run->listed_at.lock()->emplace(AlbumId{1}, listed);
    f.run->listings.lock()->read(*naming::AgreedListing::of(AlbumId{1}, {}, {}));
    // The first answer forces one wait and a second read. That moves the clock past `listed`;
    // otherwise the renewed instant could not be told from the old one.
    f.reads.comparisons = {Beside::disagree, Beside::as_held};
    f.reads.photos[AlbumId{1}] = {AlbumPhoto{Q, "x.jpg", 1, 1, ListedKind::unknown}};
    EXPECT_EQ(freshen(f.engine, *f.run, f.reads, AlbumId{1}, listed), Rereading::refreshed);
    EXPECT_EQ(f.run->listed_at.lock()->at(AlbumId{1}), f.clock.now());
    EXPECT_GT(f.clock.now(), listed);

    f.reads.comparisons = {Beside::others_changed};
    EXPECT_EQ(freshen(f.engine, *f.run, f.reads, AlbumId{1}, listed), Rereading::others_changed);
}

}  // namespace
}  // namespace zev::upload::engine
