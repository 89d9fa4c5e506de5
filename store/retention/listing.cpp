/*
 * Reads one account folder into one listing per job and gauges what colleagues' journals hold. A
 * scan first sorts file names into per-job flags, and only then opens preambles, so each job is
 * judged on the set of files seen in that one walk. A device scan builds on it, pairing each job
 * with a probe of its own journal and a reading of its peers store. No lock is held, so a file may
 * vanish between being listed and being read.
 */
#include "store/retention/listing.hpp"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <system_error>

#include "core/text/utf8.hpp"
#include "core/journal/framing.hpp"
#include "core/journal/replay.hpp"
#include "core/sealed/roster_cache.hpp"
#include "store/peers/peer_journals.hpp"
#include "core/support/try.hpp"

namespace zev::store::retention {

namespace {

constexpr std::string_view roster_word = ".roster";
constexpr std::string_view writing_word = ".writing";

// Accepts one optional sign and then only ASCII digits, so "+12" and "12" both give 12, "-12"
// gives -12, and "+-12", "12a", "+" and "" give nothing.
std::optional<std::int64_t> job_number(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes a "-" but not a "+".
    std::string_view parsed = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    // A number beyond the signed 64-bit range, such as 9223372036854775808, passes the digit check
    // and is turned away here.
    if (ec != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
    return value;
}

// A suffix that is `word` alone, or `word` directly followed by ".writing...".
bool is_or_writes(std::string_view suffix, std::string_view word) {
    // With the word ".annex", ".annex" and ".annex.writing.3" pass, while ".annexes" leaves "es"
    // after the word and fails.
    if (!suffix.starts_with(word)) return false;
    suffix.remove_prefix(word.size());
    return suffix.empty() || suffix.starts_with(writing_word);
}

fs::IoError io_error(const std::error_code& ec) { return fs::IoError::from_errno(ec.value()); }

struct ReadOutcome {
    bool failed = false;  // a file system error other than the file not existing
    std::optional<zev::sealed::roster_cache::Preamble> preamble;
};

// Separates a failed read from a file that yields no preamble. Only the first sets the flag that
// makes the whole job unreadable in scan; other refusals and an unparsed preamble just leave the
// optional empty.
ReadOutcome read_preamble(const std::filesystem::path& path) {
    auto bytes = cache::roster_cache::read_bounded(path);
    if (!bytes) return ReadOutcome{bytes.error().kind() == RosterCacheFault::Kind::could_not_be_read, std::nullopt};
    return ReadOutcome{false, zev::sealed::roster_cache::preamble(*bytes)};
}

bool is_peer_work(const event::LogEventKind& kind) {
    return !kind.get<event::LogEventKind::ClockSync>() && !kind.get<event::LogEventKind::Coverage>() &&
           !kind.get<event::LogEventKind::SubjectFlag>();
}

}  // namespace

// Splits at the first ".roster", so "-7.roster.codes.writing.2" is job -7 with the codes part,
// while "7.roster.lock" has a valid job but no part and gives nothing.
std::optional<NamedPart> job_and_part(std::string_view name) {
    const std::size_t at = name.find(roster_word);
    if (at == std::string_view::npos) return std::nullopt;
    const auto job = job_number(name.substr(0, at));
    if (!job) return std::nullopt;
    const std::string_view suffix = name.substr(at + roster_word.size());
    std::optional<FilePart> part;
    if (suffix.empty())
        part = FilePart::roster;
    else if (suffix.starts_with(writing_word))
        part = FilePart::roster_temporary;
    else if (suffix == ".closing")
        part = FilePart::closing_marker;
    else if (is_or_writes(suffix, ".annex"))
        part = FilePart::annex;
    else if (is_or_writes(suffix, ".codes"))
        part = FilePart::codes;
    if (!part) return std::nullopt;
    return NamedPart{JobId{*job}, *part};
}

zev::sweep::ListedJob RosterListing::listed() const {
    return zev::sweep::ListedJob{roster_pulled_at_ms, pulled_at_ms, job, holds_names, state};
}

std::expected<std::vector<RosterListing>, RosterCacheFault> scan(const std::filesystem::path& account_folder) {
    // Directory order is arbitrary, so a job's files are gathered by id before any is judged; the
    // ordered map also gives the listing its ascending order.
    std::map<std::int64_t, JobFiles> jobs;
    std::error_code ec;
    std::filesystem::directory_iterator it(account_folder, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return std::vector<RosterListing>{};
        return std::unexpected(RosterCacheFault::could_not_be_read(io_error(ec).message()));
    }
    // A failed increment turns the iterator into the end one, so the loop simply stops; the error
    // code checked after it tells a cut-short walk from a finished one.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!text::utf8::valid(name)) continue;
        const auto named = job_and_part(name);
        if (!named) continue;
        // The first part seen creates the job's entry. A job with nothing but a closing marker is
        // therefore still listed, with no names held.
        JobFiles& files = jobs[named->job.value];
        switch (named->part) {
            case FilePart::roster:
                files.roster = true;
                break;
            case FilePart::closing_marker:
                files.closing = true;
                break;
            case FilePart::annex:
                files.annex = true;
                break;
            case FilePart::codes:
                files.codes = true;
                break;
            case FilePart::roster_temporary:
                if (!files.temporary || *files.temporary > name) files.temporary = name;
                break;
        }
    }
    if (ec) return std::unexpected(RosterCacheFault::could_not_be_read(io_error(ec).message()));

    std::vector<RosterListing> listing;
    listing.reserve(jobs.size());
    for (const auto& [id, files] : jobs) {
        const JobId job{id};
        const std::filesystem::path roster = cache::roster_cache::roster_path(account_folder, job);
        RosterListing out;
        out.job = job;
        // The marker and the names flag are filled in before any preamble is read, so a job that
        // turns out unreadable still carries both. Callers that protect jobs holding names depend
        // on this.
        if (files.closing) out.closing = cache::roster_cache::closing(roster);
        out.holds_names = files.roster || files.temporary || files.annex || files.codes;
        ReadOutcome of_roster, of_temporary;
        if (files.roster) of_roster = read_preamble(roster);
        if (files.temporary) of_temporary = read_preamble(account_folder / *files.temporary);
        if (of_roster.failed || of_temporary.failed) {
            out.state = ListingState::unreadable;
            listing.push_back(std::move(out));
            continue;
        }
        // The temporary stands in for the pull time only when the roster gave no preamble. It
        // never fills the roster's own time or the subject count.
        if (of_roster.preamble) {
            out.roster_pulled_at_ms = of_roster.preamble->pulled_at_ms;
            out.pulled_at_ms = of_roster.preamble->pulled_at_ms;
            out.subjects = of_roster.preamble->subjects;
        } else if (of_temporary.preamble) {
            out.pulled_at_ms = of_temporary.preamble->pulled_at_ms;
        }
        // The marker's presence alone decides this, even if its contents did not read back. Ended
        // outranks held, but an unreadable roster or temporary has already outranked both.
        out.state = files.closing        ? ListingState::ended
                    : of_roster.preamble ? ListingState::held
                                         : ListingState::no_roster;
        listing.push_back(std::move(out));
    }
    return listing;
}

std::uint8_t peer_work(const std::filesystem::path& job_directory) {
    bool doubtful = false;
    bool worked = false;
    auto listed = peers::each_peer_journal(job_directory, [&](const peers::PeerJournal& peer) {
        // The callback cannot stop the walk, so once work is found the remaining journals are
        // passed over without being replayed.
        if (worked) return;
        if (peer.unreadable) doubtful = true;
        // Records replayed ahead of a tear are still examined, so a torn journal can prove work;
        // the tear matters only if none is found.
        const ::zev::journal::Replay replayed = ::zev::journal::replay(peer.vouched_bytes());
        if (replayed.tear) doubtful = true;
        for (const auto& record : replayed.records) {
            // Events that name another device are not counted as this colleague's work.
            const auto* event = record.get<event::LogEvent>();
            if (event && event->device_id == peer.device && is_peer_work(event->kind)) worked = true;
        }
    });
    if (!listed) return 2;
    // Proven work outweighs doubt: one readable work event and one torn journal give 1, a torn
    // journal alone gives 2.
    if (worked) return 1;
    return doubtful ? 2 : 0;
}

std::filesystem::path journal_directory(const std::filesystem::path& journal_root, JobId job) {
    return journal_root / fmt::format("{}", job.value);
}

std::expected<std::vector<DeviceHolding>, RosterCacheFault> scan_device(const std::filesystem::path& account_folder,
                                                                        const std::filesystem::path& journal_root) {
    auto listing = ZEV_TRY(scan(account_folder));
    std::vector<DeviceHolding> holdings;
    holdings.reserve(listing.size());
    for (auto& job : listing) {
        // Worked out before the listing is moved into the holding, since it needs the job id. The
        // probe and the peers reading share this directory.
        const std::filesystem::path directory = journal_directory(journal_root, job.job);
        holdings.push_back(
            DeviceHolding{std::move(job), store::journal::journal_probe(directory), peer_work(directory)});
    }
    return holdings;
}

}  // namespace zev::store::retention
