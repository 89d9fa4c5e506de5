#pragma once

// The peer files readout for the diagnostics screen: what this machine holds
// of the other cameras' journals, counted afresh off the disk on every call,
// beside what the mailbox passes run since launch came to. It sends nothing,
// spends no credential and reads only the public half of the device key.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/jobs/journals.hpp"
#include "desktop/src/jobs/rosters.hpp"

namespace zev::jobs {

struct PeerCounts {
    std::uint32_t jobs = 0;
    std::uint32_t peers = 0;
    std::uint32_t frozen = 0;
    bool state_was_lost = false;
    friend bool operator==(const PeerCounts&, const PeerCounts&) = default;
};

// Whether this machine could be asked what it holds, and what it answered.
struct PeerHoldings {
    struct NoKey {
        friend bool operator==(const NoKey&, const NoKey&) = default;
    };
    struct CouldNotBeRead {
        friend bool operator==(const CouldNotBeRead&, const CouldNotBeRead&) = default;
    };
    std::variant<PeerCounts, NoKey, CouldNotBeRead> value;
    friend bool operator==(const PeerHoldings&, const PeerHoldings&) = default;
};

struct StrandedInJob {
    JobId job;
    std::string device_id;
    std::uint64_t batch_index = 0;
    friend bool operator==(const StrandedInJob&, const StrandedInJob&) = default;
};

// The passes run since launch, as one reading.
struct LastPass {
    bool resumed_whole = true;
    bool ended_at_the_page_ceiling = false;
    std::vector<StrandedInJob> stranded;
    std::int64_t observed_at_ms = 0;
    friend bool operator==(const LastPass&, const LastPass&) = default;
};

struct UnopenedMailbox {
    JobId job;
    WhyNotOpened why;
    std::int64_t observed_at_ms = 0;
    friend bool operator==(const UnopenedMailbox&, const UnopenedMailbox&) = default;
};

// The last mailbox this machine could not open, where there has been one.
struct Unopenable {
    struct NoPassSinceLaunch {
        friend bool operator==(const NoPassSinceLaunch&, const NoPassSinceLaunch&) = default;
    };
    struct EveryOneOpened {
        friend bool operator==(const EveryOneOpened&, const EveryOneOpened&) = default;
    };
    std::variant<NoPassSinceLaunch, EveryOneOpened, UnopenedMailbox> value;
    friend bool operator==(const Unopenable&, const Unopenable&) = default;
};

struct PeersReadout {
    PeerHoldings held;
    std::optional<LastPass> last_pass;
    Unopenable unopenable;
};
// {"held":{"state":"counted","detail":{"jobs","peers","frozen","stateWasLost"}}
//   | {"state":"this-machine-has-no-key"} | {"state":"could-not-be-read"},
//  "lastPass":{"resumedWhole","endedAtThePageCeiling","stranded":[{"job","deviceId","batchIndex"}],
//   "observedAtMs"} or null,
//  "unopenable":{"state":"no-pass-since-launch"} | {"state":"every-one-opened"}
//   | {"state":"would-not-open","detail":{"job","why","observedAtMs"}}}
wire::PeersReadout to_wire(const PeersReadout& readout);
json::Out to_json(const PeersReadout& readout);

// The memory folded over its "read" entries, in job order; none without one.
std::optional<LastPass> folded(const ObservedMap& observed);
// The latest mailbox that did not open (ties to the higher job id).
Unopenable last_unopened(const ObservedMap& observed);
// One listing of a directory, entry by entry. `next` answers the next
// entry (its type unread when it would not read), the end, or a failure to
// read the next entry, after which the listing may still go on.
class DirectoryWalk {
public:
    struct Entry {
        std::filesystem::path path;
        std::optional<std::filesystem::file_type> type;  // not following a link
    };
    struct End {};
    struct Failed {};
    using Step = std::variant<Entry, End, Failed>;
    virtual ~DirectoryWalk() = default;
    virtual Step next() = 0;
};

// The system's listing of `dir`, or the system's text when it will not
// open (`missing` set when it does not exist). Eight failures in a row end
// the listing, so a directory that keeps failing does not hold the walk.
std::expected<std::unique_ptr<DirectoryWalk>, std::string> walk_of(const std::filesystem::path& dir, bool& missing);

// The walk of one device's journal root: job directories, their peer files
// and frozen files. A root that does not exist counts zero; one that will
// not list is refused with the system's text. An entry that will not read
// sets `state_was_lost` and the walk goes on. Blocking.
std::expected<PeerCounts, std::string> counted(const std::filesystem::path& journal_root);
// The same count over a listing of the root already open.
PeerCounts counted(DirectoryWalk& root);

// The command body: the key read once, the memory folded under one hold of
// its lock, then the disk counted.
PeersReadout peer_files(const Rosters& rosters, MachineKeys& keys);

}  // namespace zev::jobs
