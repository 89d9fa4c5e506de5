/*
 * Answers three questions about stored scans by reading job folders: where one job's scan stands,
 * what each job under a login counts, and which files given photos came from. The `state_of`
 * overloads run into one another: the first reads the logical view, the second splits it into
 * indexed and visible rows, and the third joins those rows with the scan file into the answer.
 * `scan_counts` and `originals` do their own reading. A piece that will not read leaves its part
 * of the answer empty.
 */
#include "desktop/src/scan/state.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/sources.hpp"
#include "core/text/utf8.hpp"
#include "desktop/src/scan/walk.hpp"
#include "wire/records.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan {

using scan_dir::ScanDir;

namespace {

// `of` where it is known: not 0 and not below `done`.
std::optional<std::uint32_t> known_total(std::uint32_t done, std::uint32_t of) {
    // A stored total can lag behind the rows, and a page told "40 of 30" would be misled: 40 with
    // 30 gives none, 30 with 30 gives 30.
    if (of == 0 || of < done) return std::nullopt;
    return of;
}

// Rows whose thumbnail is in another state hold no `Made`, so `get_if` gives null and they count
// for nothing.
std::uint32_t full_decode_tiles(const Index& rows) {
    return sat::u32(static_cast<std::size_t>(std::ranges::count_if(rows, [](const auto& entry) {
        const auto* made = std::get_if<ThumbState::Made>(&entry.second.thumb.value);
        return made && made->from == TileSource::full_decode;
    })));
}

}  // namespace

ScanStateDto state_of(const ScanDir& dir, bool scanning) {
    Logical logical;
    // On failure `logical` stays empty, and the phase is still told from the scan file, with zero
    // rows.
    if (auto folded = disk::read_logical(dir)) logical = std::move(*folded);
    return state_of(dir, scanning, logical);
}

ScanStateDto state_of(const ScanDir& dir, bool scanning, const Logical& logical) {
    return state_of(dir, scanning, logical.index, logical.visible);
}

// `indexed` feeds the body list and the progress, `shown` the finished counts, the unreadable list
// and the decode count. With 10 rows indexed and 2 of them hidden, a finished scan tells 8 photos,
// while `bodies` still counts the hidden ones.
ScanStateDto state_of(const ScanDir& dir, bool scanning, const Index& indexed, const Index& shown) {
    ScanStateDto out;
    out.state = ScanPhaseDto::no_folder();
    const auto file = disk::read_scan_file(dir);
    if (!file) return out;

    out.bodies = bodies_of(indexed);

    // A finished scan asks for no restore plan, so `restorable` stays true and `takes_off` 0. In
    // the other states a missing plan means there is nothing to go back to.
    bool restorable = true;
    std::uint32_t takes_off = 0;
    if (!file->state.scanned()) {
        auto plan = last_scan::restore(dir, *file);
        restorable = plan.has_value();
        if (plan) takes_off = plan->folders_added;
    }

    const std::uint32_t rows = sat::u32(indexed.size());
    // The caller's word goes before the stored state.
    if (scanning) {
        out.state = ScanPhaseDto::scanning({.detail = {.done = rows, .of = known_total(rows, file->counts.photos)}});
    } else {
        std::visit(
            [&](const auto& arm) {
                using T = std::decay_t<decltype(arm)>;
                if constexpr (std::is_same_v<T, Persisted::Bound>) {
                    out.state = ScanPhaseDto::bound();
                } else if constexpr (std::is_same_v<T, Persisted::Scanning>) {
                    // Stored as scanning while the caller found no scan running: the run ended
                    // without recording an end. Progress is then the rows that reached the index,
                    // not a stored figure.
                    out.state = ScanPhaseDto::interrupted(
                        {.detail = {.done = rows, .of = known_total(rows, file->counts.photos)}});
                } else if constexpr (std::is_same_v<T, Persisted::Paused>) {
                    out.state =
                        ScanPhaseDto::paused({.detail = {.done = arm.done, .of = known_total(arm.done, arm.of)}});
                } else {
                    out.state = ScanPhaseDto::scanned({.detail = {.photos = sat::u32(shown.size()),
                                                                  .bodies = sat::u32(bodies_of(shown).size()),
                                                                  .finishedAtMs = arm.finished_at_ms}});
                }
            },
            file->state.value);
    }

    out.folder = text::utf8::lossy(file->folder.native());
    out.unreadable = unreadable_of(shown);
    out.skippedBackups = file->counts.skipped_backups;
    out.skippedOther = file->counts.skipped_other;
    out.unreadableDirs = file->counts.unreadable_dirs;
    out.tilesFromFullDecode = full_decode_tiles(shown);
    out.kept = file->first_scanned_at_ms.has_value();
    // A first scan can be cancelled without a plan, as no earlier result has to come back. A later
    // one needs both an earlier finished scan and a plan to restore it.
    out.cancelable = file->first_scan || (out.kept && restorable);
    out.cancelTakesOff = restorable ? takes_off : 0;
    return out;
}

std::optional<std::int64_t> job_number(std::string_view name) {
    if (!text::utf8::valid(name)) return std::nullopt;
    bool negative = false;
    if (!name.empty() && (name.front() == '+' || name.front() == '-')) {
        negative = name.front() == '-';
        name.remove_prefix(1);
    }
    // "+12" gives 12 and "007" gives 7; "-", "12a" and the empty name give none. The plus sign is
    // dropped for good because `from_chars` does not accept one.
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // Parsed as text with its sign so the smallest value still fits.
    std::string text;
    if (negative) text.push_back('-');
    text.append(name);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only digits are left by now, so this catches numbers out of range, such as
    // 9223372036854775808.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<ScanCountsDto> scan_counts(const std::filesystem::path& login_scans, const ReviewMs& review_ms) {
    std::vector<std::int64_t> jobs;
    std::error_code error;
    std::filesystem::directory_iterator entries(login_scans, error);
    if (error) return {};
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        // A listing that fails partway still reports the jobs found so far.
        if (error) break;
        if (auto number = job_number(it->path().filename().native())) jobs.push_back(*number);
    }
    // Directory order is unspecified, and sorting numbers instead of names puts 9 before 10.
    std::ranges::sort(jobs);
    std::vector<ScanCountsDto> out;
    for (std::int64_t number : jobs) {
        const ScanDir dir = ScanDir::at(login_scans / std::to_string(number));
        const auto file = disk::read_scan_file(dir);
        if (!file) continue;
        ScanCountsDto counts;
        counts.job = number;
        // Without a readable index the job keeps its entry, with the walk's skipped counts from
        // the scan file.
        if (auto shown = disk::read_index(dir)) {
            counts.photos = sat::u32(shown->size());
            counts.unreadable = sat::u32(static_cast<std::size_t>(
                std::ranges::count_if(*shown, [](const auto& entry) { return !entry.second.meta; })));
            counts.tilesFromFullDecode = full_decode_tiles(*shown);
        }
        counts.skippedBackups = file->counts.skipped_backups;
        counts.skippedOther = file->counts.skipped_other;
        counts.unreadableDirs = file->counts.unreadable_dirs;
        // An empty `std::function` throws when called, so it is asked first.
        if (review_ms) counts.reviewMs = review_ms(dir);
        out.push_back(std::move(counts));
    }
    return out;
}

std::vector<std::filesystem::path> originals(const ScanDir& dir, const std::vector<std::string>& ids) {
    const auto file = disk::read_scan_file(dir);
    if (!file) return {};
    Index indexed;
    // The whole index is used here, since `disk::read_index` leaves the hidden photos out.
    if (auto logical = disk::read_logical(dir)) indexed = std::move(logical->index);
    std::vector<std::filesystem::path> out;
    // One catalog reading serves all the ids.
    auto paths = sources::Paths::read(dir, *file);
    if (!paths) return out;
    for (const std::string& id : ids) {
        if (!indexed.contains(id)) continue;
        if (auto path = paths->path(id)) out.push_back(std::move(*path));
    }
    return out;
}

}  // namespace zev::scan
