#pragma once

// The job-level operations of the journal store: what the rest of the
// application asks of a job's own journal and its colleagues' journals.
// Reading operations take no lock and never repair; every writing operation
// goes through `Journal::opened` and holds the writer lock while it runs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/annex/walk_up.hpp"
#include "core/event/merge.hpp"
#include "core/journal/replay.hpp"
#include "store/journal/journal.hpp"
#include "store/peers/peer_journals.hpp"

namespace zev::store::journal {

// Where and as whom a job's own journal is written.
struct JournalSite {
    std::filesystem::path directory;
    JobId job;
    StudioId studio;
    DeviceId device;
    PersonId actor;
};

struct JobReading {
    std::optional<event::MergedLog> log;  // absent with no own journal and no vouched peer bytes
    bool vouched_peers = false;           // some peer journal has vouched bytes
};

struct ProbeOutcome {
    enum class State : std::uint8_t { Absent, Replayed, Unusable };
    State state = State::Absent;
    ::zev::journal::Replay replayed;  // for Replayed
};

struct JournalProbe {
    bool has_records = false;
    std::int64_t newest_at_ms = 0;
    bool has_activity = false;
    std::int64_t activity_at_ms = 0;
    std::uint64_t high_seq = 0;
    std::uint64_t events = 0;
    std::uint64_t work = 0;
    std::uint64_t owed = 0;
    bool damaged = false;
    friend bool operator==(const JournalProbe&, const JournalProbe&) = default;
};

struct PeerActivity {
    std::uint64_t events = 0;
    std::optional<std::int64_t> newest_ms;
    friend bool operator==(const PeerActivity&, const PeerActivity&) = default;
};

struct JournalErase {
    enum class State : std::uint8_t { Erased, NothingHere, Held, Failed };
    State state = State::Erased;
    std::string error;  // for Failed
};

struct FlagAppended {
    Appended appended;
    tally::JobTally tally;  // already holds the new flag
};

struct Discharged {
    std::uint64_t bindings = 0;
    bool failed = false;
    friend bool operator==(const Discharged&, const Discharged&) = default;
};

// How the store reads a job's walk-up annex: the sealed annex beside the
// roster cache, opened with the roster key. Any fault is "nothing to bind".
class AnnexReader {
public:
    virtual ~AnnexReader() = default;
    virtual std::optional<annex::Annex> read(const std::filesystem::path& roster_cache,
                                             std::span<const std::uint8_t> roster_key, std::string_view account,
                                             JobId job) const = 0;
};

// Own and peers' events merged. Refuses another format, framing, job or device.
std::expected<JobReading, StoreError> job_reading(const std::filesystem::path& directory, JobId job,
                                                  const DeviceId& device);
// The colleagues' own events gathered one journal at a time, in the order
// added, and whether any journal has a vouched prefix.
struct PeerEvents {
    std::vector<event::LogEvent> events;
    bool vouched = false;

    void add(const peers::PeerJournal& peer);
    // The same from the replay of the peer's whole journal file.
    void add(const peers::PeerJournal& peer, const ::zev::journal::Replay& whole);
};
// Own and the colleagues' events merged; none when there are no own events
// and no colleague's journal is vouched.
std::optional<event::MergedLog> merged_with(const std::optional<std::vector<event::LogEvent>>& own, PeerEvents theirs);
// The same over peers already read.
std::optional<event::MergedLog> merged_with_peers(const std::optional<std::vector<event::LogEvent>>& own,
                                                  std::span<const peers::PeerJournal> peers);
// The peer device's own events in the replay of its vouched prefix, in file order.
std::vector<event::LogEvent> peer_events(const peers::PeerJournal& peer);

// Writes a clock sample from the stamp, then the flag over the mark that stands.
std::expected<FlagAppended, StoreError> append_flags(const JournalSite& site, bool skip_sync, const SubjectRef& subject,
                                                     event::FlagKind flag, event::FlagState state,
                                                     const EventStamp& stamp);
// Never opens a damaged journal.
std::expected<Appended, StoreError> bind_subject(const JournalSite& site, bool skip_sync,
                                                 const ProvisionalRef& provisional, SubjectId subject,
                                                 const EventStamp& stamp);
Discharged discharge_walk_up_bindings(const AnnexReader& annex, const std::filesystem::path& roster_cache,
                                      std::span<const std::uint8_t> roster_key, std::string_view account,
                                      const JournalSite& site, bool skip_sync, const EventStamp& stamp);
// The walk-ups the own journal already binds, ascending, no repeats.
std::vector<ProvisionalRef> bound_references(const std::filesystem::path& directory);

ProbeOutcome probe_journal(const std::filesystem::path& journal_path);
JournalProbe journal_probe(const std::filesystem::path& directory);
PeerActivity peer_activity(const std::filesystem::path& directory, std::int64_t now_ms);
// Removes the own journal's files under its writer lock; the directory, the
// lock file and the peer store stay.
JournalErase erase_own_journal(const std::filesystem::path& directory);

}  // namespace zev::store::journal
