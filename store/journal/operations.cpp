/*
 * Reads, probes, extends and erases the journal directory of one job. The reading paths replay
 * "journal.jsonl" from its bytes and take no writer lock here, while the appending paths go
 * through `Journal::opened` and hold the journal only for one call. Events of peers count only
 * from the vouched part of their journals and are merged with this device's own. `probe_journal`
 * sorts a journal file into absent, unusable or replayed, and `journal_probe` sets that against
 * "sequence.high" to judge damage; binding a subject depends on that verdict before it opens
 * anything.
 */
#include "store/journal/operations.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>

#include "store/journal/high_water.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::store::journal {

namespace {

using K = event::LogEventKind;

// A journal is read whole; this bounds what one damaged file can cost.
constexpr std::uint64_t journal_limit = 1024ull * 1024 * 1024;
constexpr std::int64_t first_instant_of_2020 = 1577836800000;

// A record of a kind not tested here answers 0. `journal_probe` therefore skips headers before
// asking, or a journal holding only its header would report `has_records` with a time of 0.
std::int64_t time_of(const ::zev::journal::Record& r) {
    if (const auto* e = r.get<event::LogEvent>()) return e->wall_ms;
    if (const auto* s = r.get<clock::ClockSample>()) return s->at_ms;
    if (const auto* m = r.get<clock::CalibrationMark>()) return m->at_ms;
    if (const auto* l = r.get<::zev::journal::RosterLoad>()) return l->at_ms;
    if (const auto* s = r.get<::zev::journal::StudioResolution>()) return s->at_ms;
    return 0;
}

// The list includes `SubjectBound`, which `journal_probe` leaves out of `events`, so `work` can be
// larger than `events`: one tap and one binding give work 2 and events 1.
bool is_work(const event::LogEventKind& k) {
    return k.get<K::Tap>() || k.get<K::GroupTap>() || k.get<K::Correction>() || k.get<K::Void>() ||
           k.get<K::SubjectBound>() || k.get<K::SessionEnd>() || k.get<K::Resume>();
}

// Existence as erasing judges it: a test that fails other than with
// "not found" counts as existing.
bool present(const std::filesystem::path& path) {
    // `lstat` looks at the link itself, so a dangling symbolic link still counts as existing and
    // gets unlinked.
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// A directory that cannot be listed ends the loop through `ec` instead of throwing, and the tails
// found so far are returned. The sort is there because directory order is unspecified.
std::vector<std::filesystem::path> cut_tails(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("journal.jsonl.cut-")) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Only the vouched bytes are replayed, and an event naming a device other than the journal's own
// is dropped, so one peer's file cannot speak for another device.
std::vector<event::LogEvent> peer_events(const peers::PeerJournal& peer) {
    std::vector<event::LogEvent> out;
    const ::zev::journal::Replay replayed = ::zev::journal::replay(peer.vouched_bytes());
    for (const auto& r : replayed.records)
        if (const auto* e = r.get<event::LogEvent>(); e && e->device_id == peer.device) out.push_back(*e);
    return out;
}

// `vouched` is set even if no event passes the filter; `merged_with` needs to tell a vouched but
// empty peer from no peer at all.
void PeerEvents::add(const peers::PeerJournal& peer) {
    if (peer.vouched > 0) vouched = true;
    auto theirs = peer_events(peer);
    events.insert(events.end(), std::make_move_iterator(theirs.begin()), std::make_move_iterator(theirs.end()));
}

// Gives the same events as the other overload but reuses a replay of the whole file that the
// caller already has, stopping at the last record inside the vouched prefix.
void PeerEvents::add(const peers::PeerJournal& peer, const ::zev::journal::Replay& whole) {
    if (peer.vouched > 0) vouched = true;
    // The vouched prefix's records are the first of the whole file's.
    const std::size_t within = ::zev::journal::records_within(whole, peer.bytes, peer.vouched);
    for (std::size_t i = 0; i < within; ++i)
        if (const auto* e = whole.records[i].get<event::LogEvent>(); e && e->device_id == peer.device)
            events.push_back(*e);
}

std::optional<event::MergedLog> merged_with(const std::optional<std::vector<event::LogEvent>>& own, PeerEvents theirs) {
    // Nothing is answered only when there is neither an own journal nor a vouched peer. An own
    // journal without events is an empty vector, not nullopt, and still yields a merged log.
    if (!own && !theirs.vouched) return std::nullopt;
    std::vector<event::LogEvent> all = own.value_or(std::vector<event::LogEvent>{});
    all.insert(all.end(), std::make_move_iterator(theirs.events.begin()), std::make_move_iterator(theirs.events.end()));
    return event::merge(all);
}

std::optional<event::MergedLog> merged_with_peers(const std::optional<std::vector<event::LogEvent>>& own,
                                                  std::span<const peers::PeerJournal> peers) {
    PeerEvents theirs;
    for (const peers::PeerJournal& peer : peers) theirs.add(peer);
    return merged_with(own, std::move(theirs));
}

namespace {

// The colleagues' events, their journals read one at a time.
std::expected<PeerEvents, StoreError> their_events(const std::filesystem::path& directory) {
    PeerEvents out;
    ZEV_TRY(peers::each_peer_journal(directory, [&out](const peers::PeerJournal& peer) { out.add(peer); }));
    return out;
}

}  // namespace

std::expected<JobReading, StoreError> job_reading(const std::filesystem::path& directory, JobId job,
                                                  const DeviceId& device) {
    std::optional<std::vector<event::LogEvent>> own;
    auto bytes = fs::read_whole(directory / "journal.jsonl", journal_limit);
    if (bytes) {
        const ::zev::journal::Replay replayed = ::zev::journal::replay(*bytes);
        // The claimed format and version are checked before the header, so a foreign framing is
        // reported as such and not as another job's journal.
        if (replayed.claim && !::zev::journal::readable_claim(*replayed.claim))
            return std::unexpected(
                StoreError{StoreError::ForeignFraming{replayed.claim->format, replayed.claim->version}});
        if (replayed.header && (replayed.header->job_id != job || replayed.header->device_id != device)) {
            ::zev::journal::Header expected = *replayed.header;
            // `expected` starts as a copy of the header found, so the two headers in the error
            // differ only in the fields set here.
            expected.format = std::string(::zev::journal::journal_format);
            expected.version = ::zev::journal::written_framing_version;
            expected.job_id = job;
            expected.device_id = device;
            return std::unexpected(StoreError{StoreError::AnotherJournal{*replayed.header, expected}});
        }
        own = replayed.events();
    } else if (bytes.error().fault == fs::ReadFault::too_large || !bytes.error().io.not_found()) {
        // A missing file is not an error: `own` stays empty and the peers alone make the reading.
        // A file over the limit or any other read failure ends it.
        return std::unexpected(StoreError{StoreError::Io{bytes.error().message()}});
    }
    auto theirs = ZEV_TRY(their_events(directory));
    JobReading reading;
    reading.vouched_peers = theirs.vouched;
    reading.log = merged_with(own, std::move(theirs));
    return reading;
}

std::expected<FlagAppended, StoreError> append_flags(const JournalSite& site, bool skip_sync, const SubjectRef& subject,
                                                     event::FlagKind flag, event::FlagState state,
                                                     const EventStamp& stamp) {
    // Peers are read before the own journal is opened, so a failure there returns without creating
    // or changing anything in it. The same events then serve the clamping and the tally.
    auto gathered = ZEV_TRY(their_events(site.directory));
    const std::vector<event::LogEvent> theirs = std::move(gathered.events);
    auto journal =
        ZEV_TRY(Journal::opened(site.directory, site.job, site.studio, site.device, site.actor, skip_sync, stamp));
    // The sample carries the same stamp as the flag and goes first. If writing it fails no flag is
    // appended; if the flag fails the sample stays.
    clock::ClockSample sample{site.device, stamp.wall_ms, stamp.wall_offset_minutes, stamp.monotonic_ms, stamp.boot_id};
    ZEV_TRY(journal.write(sample));
    auto appended = ZEV_TRY(
        journal.append_clamped(event::LogEventKind::SubjectFlag{subject, flag, state, std::nullopt}, theirs, stamp));
    return FlagAppended{appended, journal.job_tally(theirs)};
}

std::expected<Appended, StoreError> bind_subject(const JournalSite& site, bool skip_sync,
                                                 const ProvisionalRef& provisional, SubjectId subject,
                                                 const EventStamp& stamp) {
    // Opening a damaged journal would cut its tail and record a resume.
    if (journal_probe(site.directory).damaged) return std::unexpected(StoreError{StoreError::Damaged{site.directory}});
    auto journal =
        ZEV_TRY(Journal::opened(site.directory, site.job, site.studio, site.device, site.actor, skip_sync, stamp));
    return journal.append(event::LogEventKind::SubjectBound{provisional, subject}, stamp);
}

Discharged discharge_walk_up_bindings(const AnnexReader& annex, const std::filesystem::path& roster_cache,
                                      std::span<const std::uint8_t> roster_key, std::string_view account,
                                      const JournalSite& site, bool skip_sync, const EventStamp& stamp) {
    const auto opened = annex.read(roster_cache, roster_key, account, site.job);
    if (!opened) return {};
    const JournalProbe probe = journal_probe(site.directory);
    // `high_seq` is 0 when there is no journal or no number was handed out. Stopping here keeps
    // `bind_subject` from creating a journal just to hold bindings.
    if (probe.damaged || probe.high_seq == 0) return {};
    // References already bound are skipped, so a repeated run carries on where an earlier one
    // failed instead of binding them again.
    const auto already = bound_references(site.directory);
    const std::set<ProvisionalRef> bound(already.begin(), already.end());
    Discharged out;
    for (const auto& walk_up : opened->walk_ups) {
        const auto subject = walk_up.created_subject();
        if (!subject || !walk_up.provisional || bound.contains(*walk_up.provisional)) continue;
        if (!bind_subject(site, skip_sync, *walk_up.provisional, *subject, stamp)) {
            // The first failure ends the run; `bindings` still counts those appended before it.
            out.failed = true;
            return out;
        }
        out.bindings = sat::next(out.bindings);
    }
    return out;
}

std::vector<ProvisionalRef> bound_references(const std::filesystem::path& directory) {
    std::set<ProvisionalRef> refs;
    const ProbeOutcome probe = probe_journal(directory / "journal.jsonl");
    if (probe.state == ProbeOutcome::State::Replayed) {
        for (const auto& r : probe.replayed.records)
            if (const auto* e = r.get<event::LogEvent>())
                if (const auto* b = e->kind.get<K::SubjectBound>()) refs.insert(b->provisional);
    }
    return {refs.begin(), refs.end()};
}

ProbeOutcome probe_journal(const std::filesystem::path& journal_path) {
    auto bytes = fs::read_whole(journal_path, journal_limit);
    if (!bytes) {
        struct stat info{};
        // The failed read does not say why, so a second look decides: only ENOENT means absent,
        // and a file that is there but unreadable is unusable.
        if (::stat(journal_path.c_str(), &info) != 0 && errno == ENOENT)
            return ProbeOutcome{ProbeOutcome::State::Absent, {}};
        return ProbeOutcome{ProbeOutcome::State::Unusable, {}};
    }
    ::zev::journal::Replay replayed = ::zev::journal::replay(*bytes);
    const auto hw = replayed.high_water;
    // A high water of `seq_max` is refused, so `journal_probe` never adds 1 to it. Without a high
    // water, or with 0, at least one record must have been replayed.
    const bool usable = (hw && *hw != 0 && *hw != seq_max) || ((!hw || *hw == 0) && !replayed.records.empty());
    if (!usable) return ProbeOutcome{ProbeOutcome::State::Unusable, {}};
    return ProbeOutcome{ProbeOutcome::State::Replayed, std::move(replayed)};
}

JournalProbe journal_probe(const std::filesystem::path& directory) {
    auto read = read_high_water(directory / "sequence.high");
    const HighWater high_water = read ? *read : HighWater{HighWater::State::Unreadable, 0};
    const ProbeOutcome probe = probe_journal(directory / "journal.jsonl");
    JournalProbe out;
    // Without a journal file the default probe is returned, whatever "sequence.high" holds.
    if (probe.state == ProbeOutcome::State::Absent) return out;

    std::uint64_t next = 1;
    std::size_t records = 0;
    bool torn = false;
    if (probe.state == ProbeOutcome::State::Replayed) {
        const auto& replayed = probe.replayed;
        next = replayed.high_water ? *replayed.high_water + 1 : 1;
        records = replayed.records.size();
        torn = replayed.tear.has_value();
        std::optional<std::int64_t> newest, activity;
        for (const auto& r : replayed.records) {
            if (r.get<::zev::journal::Header>()) continue;
            const std::int64_t at = time_of(r);
            newest = std::max(newest.value_or(at), at);
            const auto* e = r.get<event::LogEvent>();
            const bool binding = e && e->kind.get<K::SubjectBound>();
            // Bindings move `newest` but not `activity`, so a journal that gained only a binding
            // does not look freshly used.
            if (!binding) activity = std::max(activity.value_or(at), at);
            if (e && !binding) out.events = sat::next(out.events);
            if (e && is_work(e->kind)) out.work = sat::next(out.work);
        }
        out.has_records = newest.has_value();
        out.newest_at_ms = newest.value_or(0);
        out.has_activity = activity.has_value();
        out.activity_at_ms = activity.value_or(0);
    }
    // Both sides are the next number to hand out, and the larger wins. With a replayed high water
    // of 7, `next` is 8; if "sequence.high" reads 10, `handed_out` is 10 and `high_seq` is 9.
    const std::uint64_t handed_out =
        high_water.state == HighWater::State::Read ? std::max(high_water.value, next) : next;
    out.high_seq = handed_out == 0 ? 0 : handed_out - 1;
    // In that example 9 is greater than 7, so numbers were taken that the journal does not show,
    // and it counts as damaged. A "sequence.high" of 8 gives 7, which is not.
    out.damaged = torn || high_water.state == HighWater::State::Unreadable || out.high_seq > next - 1 ||
                  probe.state == ProbeOutcome::State::Unusable;
    // Nothing is owed until a number was handed out. Damage adds one for what cannot be counted: 5
    // records owe 5, or 6 when damaged.
    if (handed_out >= 2) out.owed = records + (out.damaged ? 1 : 0);
    return out;
}

PeerActivity peer_activity(const std::filesystem::path& directory, std::int64_t now_ms) {
    PeerActivity out;
    auto listed = peers::each_peer_journal(directory, [&out, now_ms](const peers::PeerJournal& peer) {
        for (const auto& e : peer_events(peer)) {
            if (e.kind.get<K::SubjectBound>()) continue;
            out.events = sat::next(out.events);
            // An event stamped before 2020 is still counted above but does not set a time.
            if (e.wall_ms < first_instant_of_2020) continue;
            // A stamp later than `now_ms` is lowered to the start of 2020, so a peer with a fast
            // clock cannot hide the real newest time, yet its event still leaves `newest_ms` set.
            const std::int64_t candidate = e.wall_ms > now_ms ? first_instant_of_2020 : e.wall_ms;
            out.newest_ms = std::max(out.newest_ms.value_or(candidate), candidate);
        }
    });
    // A failed listing discards the partial counts and answers as if there were no activity.
    if (!listed) return PeerActivity{};
    return out;
}

JournalErase erase_own_journal(const std::filesystem::path& directory) {
    const std::filesystem::path files[] = {directory / "drain.state", directory / "session.open",
                                           directory / "sequence.high", directory / "journal.jsonl"};
    // The lock file is not among those tested, so a directory already erased answers `NothingHere`
    // even if that file remains.
    const bool any = std::any_of(std::begin(files), std::end(files), present) || !cut_tails(directory).empty();
    if (!any) return JournalErase{JournalErase::State::NothingHere, {}};
    auto lock = fs::hold_journal_lock(files[3]);
    if (!lock) return JournalErase{JournalErase::State::Failed, lock.error().message()};
    // An error and an empty result differ: empty means another holder has the lock, and nothing
    // has been removed yet.
    if (!*lock) return JournalErase{JournalErase::State::Held, {}};
    // Tails are listed again now that the lock is held, because a writer may have cut one since
    // the first look.
    std::vector<std::filesystem::path> doomed(std::begin(files), std::end(files));
    // Tails a tear cut off go with the journal they came from.
    for (auto& tail : cut_tails(directory)) doomed.push_back(std::move(tail));
    // A file already gone is passed over, so an erase that failed part way can be run again to
    // remove the rest.
    for (const auto& path : doomed) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return JournalErase{JournalErase::State::Failed, fs::IoError::from_errno(errno).message()};
    }
    return JournalErase{JournalErase::State::Erased, {}};
}

}  // namespace zev::store::journal
