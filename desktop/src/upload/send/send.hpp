#pragma once

// Sending one frame's photo to the platform, as a new photo into an album or
// as new bytes for a photo it holds. The file is read as it will be sent and
// checked against the state the step was chosen on; "sending" is recorded in
// the upload record before any byte leaves; the body is posted while a stall
// watch sees that its bytes keep moving; the answer is recorded and handed
// back as one `DeliverOutcome`. Nothing is retried here.
//
// `Posting` counts the posts of one job's press on the wire, so that stopping
// a job can wait until none is left.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "net/clock.hpp"
#include "net/halt.hpp"
#include "net/pace.hpp"
#include "net/requests.hpp"
#include "net/transport.hpp"
#include "provider/gotphoto.hpp"
#include "desktop/src/upload_record/stop.hpp"
#include "desktop/src/upload_record/record.hpp"
#include "desktop/src/upload/naming/frame_now.hpp"
#include "desktop/src/upload/send/multipart.hpp"
#include "desktop/src/upload/send/sent_bytes.hpp"

namespace zev::upload::engine {
class Uploads;
class Going;
class Posting;
}  // namespace zev::upload::engine

namespace zev::upload::send {

// What sending (or delivering) one frame came to, as the round sees it.
struct DeliverOutcome {
    // The platform answered with the photo id; everything is recorded.
    struct Answered {
        friend bool operator==(const Answered&, const Answered&) = default;
    };
    // This step is done; the frame may take its next step at once.
    struct MoveOn {
        friend bool operator==(const MoveOn&, const MoveOn&) = default;
    };
    // The frame is done for this upload; a `why` means it failed.
    struct Finished {
        std::optional<ledger::FailedWhy> why;
        std::optional<ledger::Refusal> refusal;
        std::uint16_t status = 0;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    // The post ended before a single byte reached the platform.
    struct NothingWent {
        provider::AlbumId album;
        friend bool operator==(const NothingWent&, const NothingWent&) = default;
    };
    // The album must be listed again before this frame goes on.
    struct ListAlbum {
        provider::AlbumId album;
        bool agreed = false;
        bool answer_lost = false;
        friend bool operator==(const ListAlbum&, const ListAlbum&) = default;
    };
    struct Halted {
        ledger::Halt halt;
        friend bool operator==(const Halted&, const Halted&) = default;
    };
    // Delivering only: the album's listing is missing or too old to send on.
    struct ListingStale {
        provider::AlbumId album;
        friend bool operator==(const ListingStale&, const ListingStale&) = default;
    };
    // Delivering only: the frame would be sent now, but sending is not allowed.
    struct WouldSend {
        friend bool operator==(const WouldSend&, const WouldSend&) = default;
    };
    // Delivering only: the frame's photo must be read back.
    struct ReadBack {
        std::string frame;
        friend bool operator==(const ReadBack&, const ReadBack&) = default;
    };
    using Arm =
        std::variant<Answered, MoveOn, Finished, NothingWent, ListAlbum, Halted, ListingStale, WouldSend, ReadBack>;
    Arm arm;

    template <class A>
    requires std::is_constructible_v<Arm, A&&> &&
             (!std::is_same_v<std::remove_cvref_t<A>, DeliverOutcome>)DeliverOutcome(A&& a)
        : arm(std::forward<A>(a)) {}
    template <class A>
    bool is() const {
        return std::holds_alternative<A>(arm);
    }
    friend bool operator==(const DeliverOutcome&, const DeliverOutcome&) = default;
};

// What a round's work items need listed: the albums (with whether two
// agreeing reads are wanted), and whether an answer was lost or nothing went.
struct Need {
    std::map<provider::AlbumId, bool> albums;  // album → two agreeing reads wanted
    bool answer_lost = false;
    bool nothing_went = false;

    // Takes in one outcome of a work item; an entry or flag once set stays set.
    void add(const DeliverOutcome& outcome);
    friend bool operator==(const Need&, const Need&) = default;
};

// A halt of the request path in the engine's terms; one the engine named
// itself is the halt recorded on the run (`recorded`), else the run stops
// as faulted.
ledger::Halt engine_halt(const ::zev::net::Halt& halt, const std::optional<ledger::Halt>& recorded);

// The engine's posting table: (job, press) → posts on the wire. Given the
// engine, each post is also counted where a stop of its press waits for the
// posts to end (`engine::Posting`).
class PostingTable {
public:
    explicit PostingTable(engine::Uploads* engine = nullptr) : engine_(engine) {}
    PostingTable(const PostingTable&) = delete;
    PostingTable& operator=(const PostingTable&) = delete;

    // Counts one post while it lives.
    class Posting {
    public:
        Posting(PostingTable& table, JobId job, std::uint32_t press);
        Posting(const Posting&) = delete;
        Posting& operator=(const Posting&) = delete;
        ~Posting();

    private:
        PostingTable& table_;
        JobId job_;
        std::uint32_t press_;
        std::unique_ptr<engine::Posting> engine_count_;
    };
    Posting of(JobId job, std::uint32_t press) { return Posting(*this, job, press); }
    // The posts of (job, press) on the wire now.
    std::uint32_t count(JobId job, std::uint32_t press) const;
    bool empty() const;

private:
    engine::Uploads* engine_;
    mutable std::mutex mutex_;
    std::map<std::pair<JobId, std::uint32_t>, std::uint32_t> counts_;
};

// The engine's list of posts on the wire, for the uploads board: with an
// engine, each post also stands in the engine's table of photos in flight
// (what the board reads) while it lives.
class PostsOnWire {
public:
    explicit PostsOnWire(engine::Uploads* engine = nullptr) : engine_(engine) {}
    PostsOnWire(const PostsOnWire&) = delete;
    PostsOnWire& operator=(const PostsOnWire&) = delete;
    struct Post {
        JobId job;
        std::string frame;
        std::shared_ptr<const Progress> progress;
        std::uint64_t length = 0;
    };
    // Removes its entry when the post ends.
    class Going {
    public:
        Going(PostsOnWire& posts, std::uint64_t number, std::unique_ptr<engine::Going> flight);
        Going(const Going&) = delete;
        Going& operator=(const Going&) = delete;
        ~Going();

    private:
        PostsOnWire& posts_;
        std::uint64_t number_;
        std::unique_ptr<engine::Going> flight_;
    };
    Going put(Post post);
    std::vector<Post> now() const;

private:
    engine::Uploads* engine_;
    std::atomic<std::uint64_t> counter_{0};
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Post> posts_;
};

// The fixed values a send runs by.
struct SendTuning {
    std::chrono::milliseconds stall{90'000};         // without progress while the body goes
    std::chrono::milliseconds answer_base{120'000};  // base of the answer deadline
    std::uint64_t answer_allowance = 16'384;         // bytes per second of answer allowance...
    std::uint64_t answer_counted = 4'939'776;        // ...counted for at most this many bytes
    std::chrono::milliseconds token_pause{60'000};
};

// 120 s plus min(length, 4939776) × 1000 / 16384 ms, rounded down.
std::chrono::milliseconds answer_deadline(std::uint64_t body_length, const SendTuning& tuning = {});

// What a send needs of the engine: the shared parts.
struct Sender {
    const net::Transport& transport;
    const provider::GotPhoto& platform;
    net::Requests& requests;
    net::Clock& clock;
    PostingTable& postings;
    PostsOnWire& posts;
    SendTuning tuning = {};
};

// What a send needs of one job's run. Calls may come from several sends at
// once; each takes what locks it needs for one step and never holds one
// across a wait.
class SendRun {
public:
    virtual ~SendRun() = default;
    virtual JobId job() const = 0;
    // The run's press number; 0 when it carries none.
    virtual std::uint32_t press() const = 0;
    // The confirmed upload's default album name.
    virtual std::string one_album() const = 0;

    // The frame's source file through the job's bound folders.
    virtual std::optional<std::filesystem::path> source_path(const std::string& frame) = 0;
    // `read_frame` under the run's file-read permit, with its code prefix.
    virtual fs::IoResult<Reading> read_file(const std::filesystem::path& path, const std::string& frame) = 0;
    virtual void remember_now(const std::string& frame, const confirm::FileTime& stamp,
                              const naming::FrameNow& now) = 0;
    virtual void forget_now(const std::string& frame) = 0;

    // Appends the events in one append and replays them; the halt when the
    // record cannot be written.
    virtual std::optional<ledger::Halt> append(std::vector<ledger::Event> events) = 0;
    // As `append`, for a send's answer: written without waiting for the disk,
    // made durable by the next synced append (the next photo's "sending").
    // A crash before then loses only the answer, which the record already
    // handles as an answer lost on the way. Syncs unless a run says otherwise.
    virtual std::optional<ledger::Halt> append_answer(std::vector<ledger::Event> events) {
        return append(std::move(events));
    }
    // The frame's replayed state, under the record lock.
    virtual ledger::FrameRecord frame_record(const std::string& frame) = 0;
    // Under the listings lock: whether this round's fresh listing of the
    // album holds the photo; and the answered photo added to it.
    virtual bool fresh_lists(provider::AlbumId album, const provider::PhotoId& photo) = 0;
    virtual void listed_answer(provider::AlbumId album, provider::AlbumPhoto photo) = 0;
    // The photo answered in this run (counted per frame when new).
    virtual void answered(const std::string& frame, const provider::PhotoId& photo, bool new_photo) = 0;

    // The stop, the discarded press, then the halt recorded on the run.
    virtual std::optional<ledger::Halt> interruption() = 0;
    // The answer to a post was lost (the album must be listed again).
    virtual DeliverOutcome lost(const std::string& frame, provider::AlbumId album, std::uint16_t status) = 0;
    // The run's first send of its press, into `album`: sets its first-upload
    // instant, notes when the run made that album, and publishes its timing;
    // nothing for a run that is not tied to a press or sent before.
    virtual void first_send(provider::AlbumId album) = 0;
    // Wakes the engine's change signal (the board is recomputed).
    virtual void changed() = 0;

    virtual Room& room() = 0;
    virtual net::Flying& flying() = 0;
    virtual net::RunRequests& requests() = 0;
    // The run's sent-bytes counter.
    virtual std::shared_ptr<std::atomic<std::uint64_t>> sent_bytes() = 0;
};

// Sends the frame under `name` into `album`, or as the new bytes of
// `replacing`; `now` is the file state the step was chosen on.
DeliverOutcome send(Sender& sender, SendRun& run, const provider::UploadFrame& frame, const std::string& name,
                    const naming::FrameNow& now, provider::AlbumId album,
                    const std::optional<provider::PhotoId>& replacing);

}  // namespace zev::upload::send
