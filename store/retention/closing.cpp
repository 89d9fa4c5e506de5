/*
 * Ends a job's roster on this device and lets it be reopened. close_roster checks for work under
 * the roster's write lock, writes a closing marker, confirms that owed subjects were handed on and
 * that the annex is clear, then moves the erase counter and deletes the files. Early returns after
 * the marker leave it in place, and reopen takes it away under the same lock. The counter lives in
 * a ".generation" file beside the roster and has to advance before names are erased.
 */
#include "store/retention/closing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

#include "core/text/utf8.hpp"
#include "core/unicode/unicode.hpp"
#include "core/journal/framing.hpp"
#include "store/cache/annex.hpp"
#include "store/cache/closing_marker.hpp"
#include "store/cache/verified_write.hpp"
#include "store/journal/operations.hpp"
#include "store/retention/annex_standing.hpp"
#include "store/retention/listing.hpp"

namespace zev::store::retention {

using cache::roster_cache::CloseControl;
using store::journal::JournalProbe;

namespace {

// Appends to the whole file name instead of replacing an extension, so "x.roster" with ".codes"
// becomes "x.roster.codes".
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path out = path;
    out += std::string(suffix);
    return out;
}

// A bare file name has an empty parent, which cannot be opened for syncing, so "." stands in for
// it.
std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

// Accepts one optional plus sign and then digits alone: "+7" gives 7, while "", "-1", "++7", "7x"
// and a number beyond 64 bits give nullopt.
std::optional<std::uint64_t> parse_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::filesystem::path generation_beside(const std::filesystem::path& roster_path) {
    return with_suffix(roster_path, ".generation");
}

Generation generation(const std::filesystem::path& roster_path) {
    // The counter is a short number; the bound only keeps a hostile file cheap.
    auto bytes = fs::read_whole(generation_beside(roster_path), 4096);
    if (!bytes) {
        // A missing file is the one failure reported as a default Generation. Others become
        // unreadable, which stops bump_generation from restarting the count over a file it could
        // not read.
        if (bytes.error().fault == fs::ReadFault::io && bytes.error().io.not_found()) return Generation{};
        return Generation{Generation::Kind::unreadable, 0};
    }
    if (!text::utf8::valid(*bytes)) return Generation{Generation::Kind::unreadable, 0};
    const std::string_view text = *bytes;
    const std::string_view trimmed = unicode::trim_white_space(text);
    // Only trailing white space is forgiven.
    if (!trimmed.empty() && trimmed.data() != text.data()) return Generation{Generation::Kind::unreadable, 0};
    // "7\n" reads as 7, while " 7" was refused above. An empty or blank file reaches parse_count
    // as empty text and is unreadable, not zero.
    const auto count = parse_count(trimmed);
    if (!count) return Generation{Generation::Kind::unreadable, 0};
    return Generation{Generation::Kind::count, *count};
}

fs::IoResult<void> bump_generation(const std::filesystem::path& roster_path) {
    const Generation now = generation(roster_path);
    if (now.kind == Generation::Kind::unreadable)
        return std::unexpected(fs::IoError::other("the erase counter beside the roster cache could not be read"));
    // Adding one to the largest value would wrap to 0 and make the counter run backwards, so it is
    // refused.
    if (now.kind == Generation::Kind::count && now.count == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(fs::IoError::other("the erase counter beside the roster cache cannot be moved on"));
    // No file and a file holding 0 both lead to 1; a file holding 4 leads to 5.
    const std::uint64_t next = now.kind == Generation::Kind::absent ? 1 : now.count + 1;

    const std::filesystem::path counter = generation_beside(roster_path);
    // Temporary, fsync, rename, directory sync: the counter a crash leaves is
    // the old one or the new one, and the new one survives the erase after it.
    return fs::atomic_write(counter, std::to_string(next),
                            fs::AtomicWrite{0666, false, with_suffix(counter, ".counting")});
}

// The caller must already hold the roster's write lock. A file that cannot be removed is noted in
// refusals and the rest are still tried, so a failed erase leaves as little as possible and can be
// run again.
ErasedFiles erase_under_lock(const std::filesystem::path& roster_path) {
    ErasedFiles out;
    const auto remove = [&](const std::filesystem::path& path) {
        cache::roster_cache::unlink(path, out.erased, out.refusals);
    };
    remove(roster_path);
    for (std::uint32_t attempt = 0; attempt < cache::temporary_names; ++attempt)
        remove(fs::temporary_beside(roster_path, attempt));
    const std::filesystem::path refresh_held = cache::roster_cache::refresh_held_beside(roster_path);
    remove(refresh_held);
    remove(with_suffix(refresh_held, ".marking"));
    for (const auto& path : cache::annex::annex_paths(roster_path)) remove(path);
    const std::filesystem::path codes = with_suffix(roster_path, ".codes");
    for (std::uint32_t attempt = 0; attempt < cache::temporary_names; ++attempt)
        remove(fs::temporary_beside(codes, attempt));
    remove(codes);
    // The directory is synced once after the removals, and durable is true only if that sync
    // really took place. When nothing was erased there is nothing to flush.
    if (!out.erased.empty()) {
        auto flushed = fs::sync_directory(folder_of(roster_path));
        out.durable = flushed && *flushed == fs::DirectoryFlush::synced;
    }
    return out;
}

// Gives a count only when the drain state was read and has a route. Callers must treat nullopt as
// nothing handed on, as close_roster does with value_or(0).
std::optional<std::uint64_t> handed_on(const drain::DrainState& state) {
    if (state.state != drain::DrainState::State::Read || state.route == drain::DrainState::Route::None)
        return std::nullopt;
    return state.count;
}

RosterCacheRefusal generation_refusal(const std::filesystem::path& roster_path, const fs::IoError& error) {
    return RosterCacheRefusal{generation_beside(roster_path), error.message()};
}

CloseOutcome close_roster(const std::filesystem::path& roster_path, std::string_view account,
                          const sealed::SealingKey& key, const std::optional<std::filesystem::path>& journal_directory,
                          bool ignore_drain, bool done, std::int64_t at_ms, const PeerStores& peers) {
    if (!journal_directory) return CloseOutcome{CloseOutcome::NoJournal{}};
    if (!cache::create_parent(roster_path)) return CloseOutcome{CloseOutcome::NotLocked{}};
    // The lock is held until the function returns, so the checks, the marker and the erase form
    // one step for others that take it.
    auto lock = fs::hold_write_lock(roster_path);
    if (!lock) return CloseOutcome{CloseOutcome::NotLocked{}};

    const JournalProbe probe = store::journal::journal_probe(*journal_directory);
    // ignore_drain waives journal damage but not real work: peer work or a non-zero probe still
    // counts.
    const bool holds_work = peer_work(*journal_directory) != 0 || probe.work != 0 || (!ignore_drain && probe.damaged);
    // `done` is what the caller believed when choosing to close. If it passes false and the probe
    // now finds 2 pieces of work, the answer is Stale{true} and nothing has been changed yet.
    if (holds_work != done) return CloseOutcome{CloseOutcome::Stale{holds_work}};

    const CloseControl control = holds_work ? CloseControl::done : CloseControl::remove_from_device;
    if (auto marked = cache::roster_cache::write_closing_marker(roster_path, at_ms, control); !marked)
        return CloseOutcome{CloseOutcome::MarkerNotWritten{RosterCacheError::io(marked.error().message()).message()}};

    if (!ignore_drain) {
        // The journal is probed again after the marker is written, so work recorded since the
        // first probe is counted. With 3 owed and 2 handed on, the names stay; with no usable
        // drain state, only 0 owed lets the close go on.
        const JournalProbe again = store::journal::journal_probe(*journal_directory);
        const std::uint64_t handed = handed_on(drain::read_drain_state(*journal_directory)).value_or(0);
        if (again.damaged || handed < again.owed) return CloseOutcome{CloseOutcome::SubjectsStayForNow{again.owed}};
    }

    const std::vector<ProvisionalRef> bound = store::journal::bound_references(*journal_directory);
    // Sweeping comes before the standing is judged, because a temporary that remains is reported
    // as an interrupted write and would block the erase.
    cache::annex::sweep_temporaries_under_lock(roster_path);
    const AnnexStanding standing = annex_standing(roster_path, account, key, bound);
    if (auto reason = standing_reason(standing))
        return CloseOutcome{
            CloseOutcome::EndedButHolding{{RosterCacheRefusal{cache::annex::annex_path(roster_path), *reason}}}};

    // The counter moves on before any name goes, so names never disappear
    // without it.
    if (auto bumped = bump_generation(roster_path); !bumped)
        return CloseOutcome{CloseOutcome::EndedButHolding{{generation_refusal(roster_path, bumped.error())}}};
    ErasedFiles erased = erase_under_lock(roster_path);
    // With refusals the peers store is left alone. Once the roster files are gone, the result of
    // removing that store is dropped, so a store held by a pull does not turn a finished close
    // into a failure.
    if (!erased.refusals.empty()) return CloseOutcome{CloseOutcome::EndedButHolding{std::move(erased.refusals)}};
    (void)peers.remove_peers_store(*journal_directory);
    return CloseOutcome{CloseOutcome::Removed{}};
}

// Takes the same write lock as close_roster, so the marker cannot be removed in the middle of a
// close. It restores no erased files.
std::expected<void, RosterCacheError> reopen(const std::filesystem::path& roster_path) {
    auto folder = cache::create_parent(roster_path);
    if (!folder) return std::unexpected(RosterCacheError::io(folder.error().message()));
    auto lock = fs::hold_write_lock(roster_path);
    if (!lock) return std::unexpected(RosterCacheError::io(lock.error().message()));
    if (::unlink(cache::roster_cache::closing_path(roster_path).c_str()) != 0) {
        // A marker that is already absent counts as success, so reopening twice is harmless.
        if (errno == ENOENT) return {};
        return std::unexpected(RosterCacheError::io(fs::IoError::from_errno(errno).message()));
    }
    (void)fs::sync_directory(*folder);
    return {};
}

}  // namespace zev::store::retention
