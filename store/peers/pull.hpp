#pragma once

// The write side of a job's peer store: one pull of the job's relay mailbox
// at a time, under the lock file "peers.lock" beside the "peers" directory.
// The pull files each colleague's journal batches into "<device>.<generation>.journal"
// and records them in the sidecar "<device>.state" (the format the read side
// reads), and keeps how far it has read in "peers/pull.cursor":
//
//   {"epoch":"..","after":".."}
//
// A peer file is extended first and synced, then its sidecar is replaced,
// then the cursor: a crash leaves at most unrecorded bytes past a peer file's
// recorded boundary, which the next open cuts off. Device ids come from the
// relay: one that is not a safe single path component names no file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/strict.hpp"
#include "store/fs/files.hpp"

namespace zev::peers {

inline constexpr std::string_view cursor_name = "pull.cursor";

// Where the pull has read up to: the mailbox epoch and the opaque cursor the
// relay handed back; both empty before the first page.
struct PullState {
    std::string epoch;
    std::string after;
    friend bool operator==(const PullState&, const PullState&) = default;
};

// One row of a relay page: a batch of a colleague's journal, its bytes decoded.
struct PageRow {
    std::string device;
    std::uint64_t generation = 0;
    std::uint64_t batch = 0;
    std::uint64_t start = 0;
    std::string sha256;  // lowercase hex of the bytes
    std::string bytes;
};

struct Page {
    std::string epoch;
    std::string next;
    bool caught_up = false;
    std::vector<PageRow> rows;
};

// How a relay refusal is classed.
enum class RelayRefusal : std::uint8_t { worth_asking_again, refused_outright, the_app_must_be_updated };

struct ClockSkew {
    std::optional<std::int64_t> server_time_ms;
};

// What the relay answered, once read: a page, a clock-skew refusal, or another refusal.
struct RelayAnswer {
    std::variant<Page, ClockSkew, RelayRefusal> value;
};

struct PullNotOpened {
    enum class Kind : std::uint8_t { already_being_read, could_not_be_read, could_not_be_stored };
    Kind kind;
    std::string text;
};

struct StrandedPeer {
    std::string device_id;
    std::uint64_t batch_index = 0;
    friend bool operator==(const StrandedPeer&, const StrandedPeer&) = default;
};

// What one reply did.
struct Applied {
    std::vector<std::string> devices;  // whose peer files were extended or frozen
    std::uint32_t appended = 0;
    std::uint32_t frozen = 0;
    std::uint32_t rows = 0;
};

struct PageRecorded {
    bool caught_up = false;
    bool fruitless = false;  // no rows, or the epoch the cursor held changed over it
};
struct StoreFailed {
    std::string text;
};
using Turn = std::variant<PageRecorded, ClockSkew, RelayRefusal, StoreFailed>;

class MailboxPull;
struct Recorded;

class MailboxPull {
public:
    // Opens the pull of one job's journal directory; `own_device` is this
    // machine's device id, whose own batches are never filed.
    static std::expected<MailboxPull, PullNotOpened> open(const std::filesystem::path& job_directory,
                                                          std::string own_device);
    // Files one relay answer.
    static Recorded record(MailboxPull pull, const RelayAnswer& answer);

    const std::string& cursor() const { return state_.after; }
    const PullState& state() const { return state_; }
    bool resumed_whole() const { return resumed_whole_; }
    bool broken() const { return broken_; }
    bool finished() const { return finished_; }
    // The request in flight: the cursor it asks after and its sending instant.
    void note_request(std::string cursor, std::int64_t sent_at_ms) {
        in_flight_cursor_ = std::move(cursor);
        in_flight_sent_at_ms_ = sent_at_ms;
    }
    // Peers whose files wait on a batch that has not arrived.
    std::vector<StrandedPeer> waiting() const;

    struct Batch {
        std::uint64_t index = 0;
        std::uint64_t end = 0;
        std::string sha256;
    };
    struct Held {
        std::uint64_t start = 0;
        std::string sha256;
        std::string bytes;
    };
    struct Peer {
        std::string device;
        std::string file;
        std::uint64_t generation = 0;
        std::vector<Batch> batches;
        bool frozen = false;
        std::map<std::uint64_t, Held> held;  // batches that arrived ahead of their turn, this pull only
        std::uint64_t end() const { return batches.empty() ? 0 : batches.back().end; }
    };

private:
    MailboxPull() = default;
    std::filesystem::path store_;
    fs::Fd lock_;
    std::string own_device_;
    PullState state_;
    std::map<std::string, Peer> peers_;
    std::string in_flight_cursor_;
    std::int64_t in_flight_sent_at_ms_ = 0;
    bool resumed_whole_ = true;
    bool broken_ = false;
    bool finished_ = false;

    friend struct Recorder;
};

struct Recorded {
    MailboxPull pull;
    Turn turn;
    Applied applied;
};

// The pull cursor of a job journal directory: none without one, the state,
// or the reason it would not read.
std::expected<std::optional<PullState>, std::string> read_pull_state(const std::filesystem::path& job_directory);

struct PeersStatus {
    std::uint64_t peers = 0;       // sidecars that read
    std::uint64_t frozen = 0;      // of those, files set aside
    std::uint64_t unreadable = 0;  // sidecars or vouched files that would not read or open
};
// Counts the peer store; a missing store is all zero, one that will not list a failure.
std::expected<PeersStatus, std::string> peers_status(const std::filesystem::path& job_directory);

// One entry of a peer's "batches" list, in its sidecar or in the mailbox's
// state: exactly "index", "end" and "sha256".
json::Result<MailboxPull::Batch> read_peer_batch(const json::Value& v);

}  // namespace zev::peers
