/*
 * Opens, repairs and extends a device's append-only journal. Opening takes the lock, replays the
 * file, settles the next sequence number from every trace of spent ones, upgrades old framing,
 * cuts a torn tail and only then hands out a Journal. Appending spends a number on disk before
 * writing the record that uses it, and adds the event to memory after the record is written. The
 * order of these steps is what lets a later opening recover from a crash between them. Once a
 * write or its sync fails, the Journal refuses further records.
 */
#include "store/journal/journal.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/event/flags.hpp"
#include "core/event/integrity.hpp"
#include "core/event/merge.hpp"
#include "store/journal/high_water.hpp"
#include "core/support/try.hpp"

namespace zev::store::journal {

namespace {

constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();

std::unexpected<StoreError> io_error(int code) {
    return std::unexpected(StoreError::io(fs::IoError::from_errno(code)));
}

// Reads from explicit offsets until a read returns nothing, so the descriptor's own position stays
// where it was; opened() moves it to the end before writing.
std::expected<std::string, StoreError> read_all(int fd) {
    std::string bytes;
    char buffer[64 * 1024];
    std::uint64_t offset = 0;
    while (true) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error(errno);
        }
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

// A failed lookup counts as not existing.
bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

std::string optional_version(const std::optional<::zev::journal::FramingClaim>& claim) {
    return claim ? fmt::format("Some({})", claim->version) : std::string("None");
}

// The bytes a tear cuts off are set aside beside the journal, never deleted:
// temporary, sync, rename, directory sync, under a name no earlier cut holds.
std::expected<void, StoreError> set_aside(const std::filesystem::path& journal_path, std::string_view tail) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::filesystem::path target;
    // The time is only a starting point for the name: if .cut-1700 is taken, .cut-1701 is tried,
    // and so on until a name is free.
    do {
        target = journal_path;
        target += fmt::format(".cut-{}", ms++);
    } while (path_exists(target));
    if (auto written = fs::atomic_write(target, tail, 0644); !written)
        return std::unexpected(StoreError::io(written.error()));
    return {};
}

constexpr std::string_view cut_prefix = "journal.jsonl.cut-";

// The largest sequence number any cut tail beside the journal mentions. A cut
// file left half-written by a crash during the set-aside ("….writing") is
// removed: the bytes it was taking are still in the journal. Files are read
// in pieces that overlap by more than one `"seq": <20 digits>`.
std::expected<std::optional<std::uint64_t>, StoreError> spent_in_cut_files(const std::filesystem::path& directory) {
    std::optional<std::uint64_t> largest;
    std::error_code ec;
    std::vector<std::filesystem::path> cuts;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(cut_prefix)) continue;
        if (name.ends_with(".writing"))
            fs::remove_temporary(it->path());
        else
            cuts.push_back(it->path());
    }
    // An error also ends the loop above, so it has to be checked here; otherwise a listing cut
    // short would pass for a complete one and spent numbers could be missed.
    if (ec) return std::unexpected(StoreError{StoreError::Io{ec.message()}});
    constexpr std::size_t piece = 1 << 20;
    constexpr std::size_t overlap = 64;
    // Room for one full read behind the bytes carried over from the piece before.
    std::string buffer(piece + overlap, '\0');
    for (const auto& cut : cuts) {
        fs::Fd fd(::open(cut.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return io_error(errno);
        std::size_t kept = 0;
        std::uint64_t offset = 0;
        while (true) {
            ssize_t n = ::pread(fd.get(), buffer.data() + kept, piece, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                return io_error(errno);
            }
            if (n == 0) break;
            const std::size_t held = kept + static_cast<std::size_t>(n);
            if (auto seen = ::zev::journal::largest_seq_mentioned(std::string_view(buffer.data(), held)))
                largest = std::max(largest.value_or(0), *seen);
            offset += static_cast<std::uint64_t>(n);
            // Carrying the last 64 bytes over lets a number split between two reads be seen whole
            // in the next round. If 12345 is first seen as 123, the shorter number is smaller and
            // cannot raise the maximum wrongly. Text scanned twice does no harm to a maximum
            // either.
            kept = std::min(held, overlap);
            // The ranges can overlap after a short read: with 100 bytes held, bytes 36 to 99 move
            // to 0 to 63, which memcpy does not allow.
            std::memmove(buffer.data(), buffer.data() + held - kept, kept);
        }
    }
    return largest;
}

// A journal ending in one blank line replays cleanly, but an append after it
// would turn that blank line into the first bad line of the next replay.
bool ends_in_blank_line(std::string_view bytes) {
    // True for a lone line feed and for text ending in two; false for empty text and for a
    // normally ended last line.
    if (bytes.empty() || bytes.back() != '\n') return false;
    return bytes.size() == 1 || bytes[bytes.size() - 2] == '\n';
}

}  // namespace

// Counts the blocks open to unprivileged processes. No value means the space is unknown, either
// because the query failed or because the product does not fit 64 bits.
std::optional<std::uint64_t> system_free_space(const std::filesystem::path& directory) {
    struct statvfs info{};
    if (::statvfs(directory.c_str(), &info) != 0) return std::nullopt;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(info.f_bavail), static_cast<std::uint64_t>(info.f_frsize),
                               &bytes))
        return std::nullopt;
    return bytes;
}

// Rewrites the journal in the current framing, and replaces the file only after the rewrite,
// replayed from memory, has proved to say the same as the original. Each refusal before the
// replacement leaves the file untouched. The new bytes are returned, so the caller can replay them
// without reading the file again.
std::expected<std::string, StoreError> upgrade_framing_at(const std::filesystem::path& journal_path,
                                                          std::string_view bytes,
                                                          const ::zev::journal::Replay& replayed, bool skip_sync,
                                                          FreeSpace free_space) {
    std::filesystem::path parent = journal_path.parent_path();
    // A bare file name has an empty parent, which can be neither measured nor synced as a
    // directory.
    if (parent.empty()) parent = ".";
    // The old file stays until the rename, so the new copy needs room beside it; the old size
    // serves as the estimate. Unknown free space does not block the upgrade.
    if (auto free = free_space(parent); free && *free < bytes.size())
        return std::unexpected(StoreError{StoreError::NoRoomToUpgrade{bytes.size(), *free}});

    const std::uint32_t claimed = replayed.claim ? replayed.claim->version : 0;
    auto refuse = [claimed](std::string reason) {
        return std::unexpected(StoreError{StoreError::NotUpgraded{claimed, std::move(reason)}});
    };
    auto rewritten = ::zev::journal::upgrade_framing(bytes);
    if (!rewritten) return refuse(rewritten.error().message());

    const ::zev::journal::Replay after = ::zev::journal::replay(*rewritten);
    if (!after.claim || after.claim->version != ::zev::journal::written_framing_version)
        return refuse(fmt::format("the rewritten first line claims framing {}, not version {}",
                                  optional_version(after.claim), ::zev::journal::written_framing_version));
    if (!after.header || !replayed.header) return refuse("the rewritten first line is not a header that decodes");
    ::zev::journal::Header expected = *replayed.header;
    expected.version = ::zev::journal::written_framing_version;
    if (*after.header != expected) return refuse("the rewritten header says something line one did not");
    bool same_records = after.records.size() == replayed.records.size();
    // Starts at 1 because the first record is left to the header comparison above, where the
    // version is expected to differ.
    for (std::size_t i = 1; same_records && i < after.records.size(); ++i)
        same_records = after.records[i] == replayed.records[i];
    if (!same_records) return refuse("the rewrite does not replay to the records it was taken from");
    if (after.high_water != replayed.high_water) return refuse("the rewrite moves the sequence ceiling");
    // Tears are compared by fault and line number and not by byte offset, since rewriting earlier
    // lines can shift the bytes.
    const bool same_tear =
        (!after.tear && !replayed.tear) || (after.tear && replayed.tear && after.tear->fault == replayed.tear->fault &&
                                            after.tear->line == replayed.tear->line);
    if (!same_tear) return refuse("the rewrite tears where the file it was taken from does not");

    // Temporary, full sync, rename, directory sync: a crash leaves the old
    // journal or the new one, never a mix. A failure up to the rename leaves
    // the old journal and is a refusal; the directory sync comes after it.
    if (auto written = fs::atomic_write(journal_path, *rewritten, fs::AtomicWrite{0666, skip_sync, {}, false});
        !written)
        return refuse(written.error().message());
    if (!skip_sync) {
        // By now the new journal is in place, so a failure here is reported as an I/O error and
        // not as a refusal that left the old one.
        if (auto flushed = fs::sync_directory(parent); !flushed)
            return std::unexpected(StoreError::io(flushed.error()));
    }
    return std::move(*rewritten);
}

// Everything that can refuse the journal for its identity or framing comes before the first change
// to its contents. After that the order matters: the sequence number is stored, then the framing
// is upgraded, then the tear is cut, and last a missing header and a Resume record are written.
// The lock is held throughout and passes to the returned Journal.
std::expected<Journal, StoreError> Journal::opened(const std::filesystem::path& directory, JobId job, StudioId studio,
                                                   const DeviceId& device, const PersonId& actor, bool skip_sync,
                                                   const EventStamp& stamp, FreeSpace free_space) {
    // Checked before anything is created, so a refused actor leaves no directory or lock behind.
    if (actor.is_local()) return std::unexpected(StoreError{StoreError::UnissuedActor{actor}});

    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) return std::unexpected(StoreError{StoreError::Io{ec.message()}});

    const auto path = directory / "journal.jsonl";
    auto held = fs::hold_journal_lock(path);
    if (!held) return std::unexpected(StoreError::io(held.error()));
    if (!*held) return std::unexpected(StoreError{StoreError::Held{path}});

    // Leftover temporaries are removed only once the lock is held, when no other holder can be in
    // the middle of writing one.
    fs::remove_temporary(fs::temporary_beside(path, 0));
    // Must be asked before the open below, which creates the file.
    const bool existed = path_exists(path);

    fs::Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!file) return io_error(errno);
    auto bytes = ZEV_TRY(read_all(file.get()));
    ::zev::journal::Replay replayed = ::zev::journal::replay(bytes);

    if (replayed.claim && !::zev::journal::readable_claim(*replayed.claim))
        return std::unexpected(StoreError{StoreError::ForeignFraming{replayed.claim->format, replayed.claim->version}});
    const ::zev::journal::Header expected{std::string(::zev::journal::journal_format),
                                          ::zev::journal::written_framing_version,
                                          job,
                                          studio,
                                          device,
                                          actor};
    if (replayed.header) {
        // Only job and device decide whether this is the right journal. A different studio is let
        // through and reported in the recovery.
        if (replayed.header->job_id != job || replayed.header->device_id != device)
            return std::unexpected(StoreError{StoreError::AnotherJournal{*replayed.header, expected}});
        if (replayed.header->actor_id.is_local())
            return std::unexpected(StoreError{StoreError::UnissuedOpener{replayed.header->actor_id}});
    }

    // Checked before the addition below, which would wrap the largest value round to 0.
    if (replayed.high_water == seq_max) return std::unexpected(StoreError{StoreError::Exhausted{}});
    const std::uint64_t replay_next = replayed.high_water ? *replayed.high_water + 1 : 1;
    const auto high_water_path = directory / "sequence.high";
    fs::remove_temporary(fs::temporary_beside(high_water_path, 0));
    auto high_water = ZEV_TRY(read_high_water(high_water_path));
    std::uint64_t next_seq = replay_next;
    // The larger source wins: records ending at 41 give 42, but a stored 45 means that numbers up
    // to 44 may have been handed out, so 45 is next.
    if (high_water.state == HighWater::State::Read) next_seq = std::max(next_seq, high_water.value);
    // A number mentioned by the torn tail or by a tail cut off earlier was
    // spent, even when its line cannot be read and "sequence.high" was lost.
    auto spent = spent_in_cut_files(directory);
    if (!spent) return std::unexpected(std::move(spent).error());
    if (replayed.tear) {
        // The tail is scanned as raw text because its line may not decode. A 50 found there makes
        // 51 the lowest number still free.
        if (auto torn = ::zev::journal::largest_seq_mentioned(std::string_view(bytes).substr(replayed.tear->offset)))
            spent = std::max(spent->value_or(0), *torn);
    }
    if (*spent) {
        if (**spent == seq_max) return std::unexpected(StoreError{StoreError::Exhausted{}});
        next_seq = std::max(next_seq, **spent + 1);
    }
    // Replaced whole before the tear is cut: a crash at any step leaves a
    // readable number at least as high as every one spent.
    ZEV_TRY(write_high_water(high_water_path, next_seq, skip_sync));

    // The version claimed by the first line comes first, then the decoded header's, and 0 stands
    // for neither.
    const std::uint32_t claimed = replayed.claim    ? replayed.claim->version
                                  : replayed.header ? replayed.header->version
                                                    : 0;
    if (replayed.header && claimed != ::zev::journal::written_framing_version) {
        // The upgrade renames a new file over the path, and a descriptor kept from before would go
        // on writing to the replaced one. It is closed here and the path opened again afterwards.
        file = fs::Fd();
        auto upgraded = ZEV_TRY(upgrade_framing_at(path, bytes, replayed, skip_sync, free_space));
        bytes = std::move(upgraded);
        // The tear's offset must refer to the new bytes, because the cut below uses it.
        replayed = ::zev::journal::replay(bytes);
        file = fs::Fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!file) return io_error(errno);
    }

    if (replayed.tear) {
        const auto offset = replayed.tear->offset;
        // The tail is copied before the file is shortened. A crash between the two leaves it in
        // both places, and the next opening simply cuts it again.
        ZEV_TRY(set_aside(path, std::string_view(bytes).substr(offset)));
        if (::ftruncate(file.get(), static_cast<off_t>(offset)) != 0) return io_error(errno);
        if (auto s = fs::sync(file.get(), skip_sync); !s) return std::unexpected(StoreError::io(s.error()));
    } else if (ends_in_blank_line(bytes)) {
        // Drops just the last line feed, so the final record keeps its own.
        if (::ftruncate(file.get(), static_cast<off_t>(bytes.size() - 1)) != 0) return io_error(errno);
        if (auto s = fs::sync(file.get(), skip_sync); !s) return std::unexpected(StoreError::io(s.error()));
    }
    // The reads above left the position at the start and the file is not opened for appending, so
    // without this the next record would overwrite the first line.
    if (::lseek(file.get(), 0, SEEK_END) < 0) return io_error(errno);

    const bool session_open = path_exists(directory / "session.open");
    std::vector<event::LogEvent> events = replayed.events();
    const event::SessionKey key{job, device};
    const event::MergedLog own = event::merge(events);
    // The terminus is taken from this device's events alone; peers have no part in it.
    tally::Terminus terminus = tally::tally(own, key, std::nullopt).terminus;

    const bool only_studio_mismatches =
        std::all_of(replayed.issues.begin(), replayed.issues.end(), [](const ::zev::journal::JournalIssue& i) {
            return i.get<::zev::journal::JournalIssue::StudioMismatch>() != nullptr;
        });
    // A stored number above the one the records lead to means a number was spent on a record that
    // is gone: with records ending at 41, a stored 42 fits and 43 does not. A missing number file
    // is not held against the journal, an unreadable one is.
    const bool lost_nothing = high_water.state != HighWater::State::Unreadable && only_studio_mismatches &&
                              !(high_water.state == HighWater::State::Read && high_water.value > replay_next) &&
                              !replayed.tear && !event::owes_a_terminus(events, key);
    Loss loss = Loss::Clean;
    // With the session marker present, the outcome is Interrupted if nothing is missing and Lost
    // otherwise. Without it, only a tear counts as a loss, and the other doubts remain visible in
    // the recovery's issues.
    if (session_open)
        loss = lost_nothing ? Loss::Interrupted : Loss::Lost;
    else if (replayed.tear)
        loss = Loss::Lost;

    Journal j;
    // Describes the journal as found: the next number and the event count are taken before the
    // Resume record below is added. The count stops at the 32-bit maximum instead of wrapping.
    j.recovery_ = Recovery{replayed.header && replayed.header->studio_id != studio,
                           studio,
                           replayed.issues,
                           std::move(terminus),
                           replayed.tear,
                           next_seq,
                           events.size() > u32_max ? u32_max : static_cast<std::uint32_t>(events.size()),
                           loss};
    j.directory_ = directory;
    // An existing header stays as it was written, even if its studio or actor differ from this
    // opening's; new events carry the actor given now.
    j.header_ = replayed.header ? *replayed.header : expected;
    j.actor_ = actor;
    j.events_ = std::move(events);
    j.next_seq_ = next_seq;
    j.file_ = std::move(file);
    j.lock_ = std::move(**held);
    j.skip_sync_ = skip_sync;

    // A file that is new or replays without a header gets its header line first, so that a Resume
    // record never comes before it.
    if (!replayed.header || !existed) {
        ZEV_TRY(j.write(j.header_));
    }
    if (replayed.tear) {
        // Goes through the ordinary append, so the note about the tear uses up a sequence number
        // like any other event.
        auto resumed = j.append(event::LogEventKind::Resume{replayed.recovered_through(), replayed.tear->lines}, stamp);
        if (!resumed) return std::unexpected(std::move(resumed).error());
    }
    return j;
}

// Encodes one record, writes it whole and syncs it unless syncs are skipped. A record that does
// not encode leaves the file untouched and the journal usable. After a failed write or sync it is
// unknown where the last complete line ends, so the message is kept and later calls are refused
// with it.
std::expected<void, StoreError> Journal::write(const ::zev::journal::Record& record) {
    if (broken_) return std::unexpected(StoreError{StoreError::BoundaryLost{*broken_}});
    auto line = ::zev::journal::encode(record);
    if (!line) return std::unexpected(StoreError{StoreError::Framing{std::move(line).error()}});
    auto written = fs::write_whole(file_.get(), *line);
    if (written) written = fs::sync(file_.get(), skip_sync_);
    if (!written) {
        broken_ = written.error().message();
        return std::unexpected(StoreError{StoreError::BoundaryLost{*broken_}});
    }
    return {};
}

std::expected<Appended, StoreError> Journal::append(event::LogEventKind kind, const EventStamp& stamp) {
    if (broken_) return std::unexpected(StoreError{StoreError::BoundaryLost{*broken_}});
    // An event can be voided once in this journal; a second attempt is refused with the id of the
    // earlier void and spends no number. Voids made by peers are not looked at.
    if (const auto* v = kind.get<event::LogEventKind::Void>()) {
        for (const auto& e : events_) {
            const auto* earlier = e.kind.get<event::LogEventKind::Void>();
            if (earlier && earlier->supersedes == v->supersedes)
                return std::unexpected(StoreError{StoreError::AlreadyVoided{v->supersedes, e.id()}});
        }
    }
    // The maximum is never given to a record: the last usable number is one below it, and using
    // that one brings the counter here.
    if (next_seq_ == seq_max) return std::unexpected(StoreError{StoreError::Exhausted{}});
    // For record 42 the file says 43 before the record is written. If a later step fails, 42 stays
    // unused and leaves a gap, which is preferred to handing it out twice.
    const std::uint64_t seq = next_seq_++;
    // The number is spent before its record is written: never reused.
    ZEV_TRY(write_high_water(directory_ / "sequence.high", next_seq_, true));
    event::LogEvent event{header_.job_id, header_.device_id,         seq,
                          stamp.wall_ms,  stamp.wall_offset_minutes, stamp.monotonic_ms,
                          stamp.boot_id,  std::move(kind),           actor_};
    ZEV_TRY(write(event));
    // Taken while the event is still intact, before it is moved into the list. Memory gains the
    // event only now that its record is written, so the two agree after a failure.
    Appended appended{event.id(), seq};
    events_.push_back(std::move(event));
    return appended;
}

// Completes a flag with the effective time of the mark it follows, worked out from own and peer
// events together; other kinds go straight to append.
std::expected<Appended, StoreError> Journal::append_clamped(event::LogEventKind kind,
                                                            std::span<const event::LogEvent> peers,
                                                            const EventStamp& stamp) {
    if (const auto* flag = kind.get<event::LogEventKind::SubjectFlag>()) {
        std::vector<event::LogEvent> all = events_;
        all.insert(all.end(), peers.begin(), peers.end());
        const auto marks = event::flags(event::merge(all), event::SessionKey{header_.job_id, header_.device_id});
        event::LogEventKind::SubjectFlag completed = *flag;
        // The caller's value is discarded, so a flag with no matching earlier mark is stored
        // without one.
        completed.after_ms.reset();
        for (const auto& mark : marks)
            if (mark.subject == flag->subject && mark.flag == flag->flag) completed.after_ms = mark.effective_ms;
        return append(std::move(completed), stamp);
    }
    return append(std::move(kind), stamp);
}

// Merges copies of both sets afresh at each call and keeps nothing, so the result follows the
// peers passed in. The tally is made for the actor of this opening, not the one in the header.
tally::JobTally Journal::job_tally(std::span<const event::LogEvent> peers) const {
    std::vector<event::LogEvent> all = events_;
    all.insert(all.end(), peers.begin(), peers.end());
    return zev::tally::job_tally(event::merge(all), event::SessionKey{header_.job_id, header_.device_id}, actor_);
}

}  // namespace zev::store::journal
