/*
 * Puts a job's photos back to what they held before their first commit. `restore_job` takes the
 * job's slot and runs `restore` on another thread, waiting for it before letting the slot go.
 * `restore` loads the scan file, ledger and catalog, clears leftovers, lists the photos, then
 * prepares and finishes them batch by batch. Trouble with the job's own records refuses the whole
 * run before a photo is touched, while trouble with one photo is noted against it and the rest go
 * on.
 */
#include "desktop/src/commit/restore.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/src/commit/rules.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/ledger/leftovers.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/sources.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"
#include "wire/records.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::commit {

wire::RestoreOutcome to_wire(const RestoreOutcome& outcome) {
    using U = wire::RestoreOutcome;
    if (const auto* r = std::get_if<RestoredDto>(&outcome.value)) return U::restored({.detail = *r});
    return U::refused({.detail = to_wire(std::get<CommitRefusal>(outcome.value))});
}

json::Out write_json(const RestoreOutcome& outcome) { return wire::to_json(to_wire(outcome)); }

// The tests on the row and catalog come first, and the ledger is asked about the file only for
// rows that pass them. Without a catalog no row is dropped for being unlisted, but a catalog that
// lists nothing yields an empty result.
std::vector<std::filesystem::path> to_put_back(const ledger::Ledger& ledger,
                                               const std::map<std::filesystem::path, ledger::LedgerRow>& latest,
                                               const scan::Catalog* catalog) {
    // The catalog's listed paths, gathered once: each row is then one look-up,
    // not a walk of every source.
    std::set<std::filesystem::path> listed_paths;
    if (catalog) {
        for (const auto& [key, source] : catalog->sources)
            if (listed(*catalog, source)) listed_paths.insert(source.path);
    }
    // The map orders paths component by component.
    std::vector<std::filesystem::path> frames;
    for (const auto& [path, row] : latest) {
        if (catalog && !listed_paths.contains(path)) continue;
        if (row.kind == ledger::RowKind::rebased) continue;
        if (!ledger.carries_write(path, row)) continue;
        frames.push_back(path);
    }
    return frames;
}

// Finds copies by content: if a.jpg was written with codes and left digest D, and the catalog
// lists b.jpg with digest D and no row of its own, b.jpg is returned as long as its file still has
// digest D.
std::vector<std::filesystem::path> coded_copies(const ledger::Ledger& ledger,
                                                const std::vector<ledger::LedgerRow>& rows,
                                                const std::map<std::filesystem::path, ledger::LedgerRow>& latest,
                                                const scan::Catalog& catalog) {
    std::vector<const scan::Source*> unrowed;
    std::set<std::filesystem::path> taken;
    // The keys are views of the digests held by the catalog's sources, so the catalog must stay
    // unchanged while this map is in use.
    std::unordered_map<std::string_view, const ledger::LedgerRow*> coded;
    for (const auto& [key, source] : catalog.sources) {
        // The insert stands last so that only sources passing the other tests claim a path; a
        // second source with the same path is then skipped.
        if (!listed(catalog, source) || latest.contains(source.path) || !taken.insert(source.path).second) continue;
        unrowed.push_back(&source);
        coded.emplace(source.digest, nullptr);
    }
    // Fills in the row for each digest that a write of codes left; those still null afterwards
    // match no such write. One pass over the rows thus serves all the sources.
    ledger::Ledger::coded_among(rows, coded);
    std::vector<std::filesystem::path> copies;
    for (const scan::Source* source : unrowed) {
        // The look-up needs no end check because every source in `unrowed` had its digest entered
        // above.
        if (coded.find(source->digest)->second == nullptr) continue;
        // The catalog's digest dates from the scan, so the file is checked again. One that has
        // changed since, or gives no digest, is left out without a refusal.
        const auto digest = ledger.current_digest(source->path);
        if (!digest || *digest != source->digest) continue;
        copies.push_back(source->path);
    }
    return copies;
}

RestoreOutcome restore(const scan_dir::ScanDir& dir, Telling& telling, std::int64_t at_ms) {
    const auto file = scan::disk::read_scan_file(dir);
    if (!file) return RestoreOutcome{CommitRefusal{CommitRefusal::NoFolder{}}};
    const auto could_not = RestoreOutcome{CommitRefusal{CommitRefusal::CouldNotBeRead{}}};
    const auto ledger = ledger::Ledger::of(dir);
    const auto latest = ledger.latest_rows();
    if (!latest) return could_not;
    // Two levels of result: a failed read refuses the job, while a successful read may still hold
    // no catalog, and the run then goes by the ledger alone.
    auto read_catalog = scan::Catalog::read(dir);
    if (!read_catalog) return could_not;
    const std::optional<scan::Catalog> catalog = std::move(*read_catalog);
    // What a write killed part-way left goes first.
    if (catalog) {
        (void)ledger::remove_leftovers(dir.path(), catalog->roots);
    } else {
        (void)ledger::remove_leftovers(dir.path(), std::span(&file->folder, 1));
    }

    std::vector<std::filesystem::path> frames = to_put_back(ledger, *latest, catalog ? &*catalog : nullptr);

    // One snapshot serves every photo put back: the ledger is read once a job.
    const auto snapshot = ledger.snapshot(catalog.has_value());
    // Leftovers may already be gone at this point, but no photo has been changed.
    if (!snapshot) return could_not;
    // Then the coded photos renamed or copied since their write.
    if (catalog) {
        // No path can be listed twice: `coded_copies` skips paths with a latest row, and `frames`
        // so far holds nothing else.
        const auto copies = coded_copies(ledger, snapshot->rows, *latest, *catalog);
        frames.insert(frames.end(), copies.begin(), copies.end());
    }

    // In batches: each photo is read and staged, then the batch is put in
    // place with one sync of the ledger and of each folder (`Ledger::finish`).
    RestoredDto out;
    std::uint64_t restored = 0;
    const std::uint32_t of = sat::u32(frames.size());
    ledger::Scratch scratch;
    for (std::size_t start = 0; start < frames.size(); start += ledger::batch_size) {
        const std::size_t end = std::min(frames.size(), start + ledger::batch_size);
        std::vector<std::optional<FrameWhyDto>> why(end - start);
        std::vector<ledger::Prepared> batch;
        // Maps a place in the batch to its index in `frames`, since a photo refused while being
        // prepared takes no place. With photos 0, 1 and 2 and photo 1 refused, `at` is {0, 2}, so
        // a failure of `done[1]` is noted against photo 2.
        std::vector<std::size_t> at;
        // A photo with nothing to restore is counted neither as restored nor as refused, so the
        // two numbers may add up to less than the total.
        const auto refusal = [&](std::size_t j, const ledger::FrameRefusal& refused) {
            if (refused.arm() != ledger::FrameRefusal::Arm::NothingToRestore) why[j - start] = why_of(refused);
        };
        for (std::size_t j = start; j < end; ++j) {
            // With a catalog, a path that is not direct is reported as changed and never reaches
            // the ledger.
            if (catalog && !scan::sources::direct_path(frames[j])) {
                why[j - start] = FrameWhyDto::changed_since;
            } else if (auto prepared = ledger.prepare_restore(*snapshot, frames[j], at_ms, scratch)) {
                batch.push_back(std::move(*prepared));
                at.push_back(j);
            } else {
                refusal(j, prepared.error());
            }
        }
        const auto done = ledger.finish(batch, scratch);
        for (std::size_t k = 0; k < done.size(); ++k) {
            if (done[k])
                ++restored;
            else
                refusal(at[k], done[k].error());
        }
        // Runs after `finish`, when both kinds of refusal are known, which keeps the refused list
        // in visiting order. The steps of a batch therefore arrive together, counting from 1 up to
        // `of`.
        for (std::size_t j = start; j < end; ++j) {
            if (why[j - start]) out.refused.push_back({relative_text(frames[j], file->folder), {*why[j - start]}});
            telling.step(CommitStep{CommitStep::PutBack{sat::u32(j + 1), of}});
        }
    }
    (void)ledger.keep_versions();
    out.restored = sat::u32(restored);
    return RestoreOutcome{std::move(out)};
}

RestoreOutcome restore_job(scan::Scans& scans, const std::optional<std::string>& login, JobId job, Telling& telling,
                           std::int64_t at_ms) {
    if (!login) return RestoreOutcome{CommitRefusal{CommitRefusal::NoLogin{}}};
    // Comes before the slot is asked for; a slot still held then gives `AScanIsRunning`, and
    // nothing is queued.
    scans.settled();
    auto taken = scans.take_or_holder(job, scan::kind::codes);
    if (!taken) return RestoreOutcome{CommitRefusal{CommitRefusal::AScanIsRunning{}}};
    // What a cache write killed part-way left beside the job's roster goes
    // while the job is held.
    if (fs::is_safe_component(*login))
        (void)store::cache::roster_cache::sweep_temporaries(
            store::cache::roster_cache::roster_path(scans.where().rosters / *login, job));
    const auto dir = scan_dir::ScanDir::of(scans.where().scans, *login, job);
    std::optional<RestoreOutcome> answer;
    if (dir) {
        try {
            // `get` waits for the thread, which keeps the captured references valid, and rethrows
            // here whatever the run threw.
            answer = std::async(std::launch::async, [&] { return restore(*dir, telling, at_ms); }).get();
        } catch (const std::exception&) {
            // An empty answer becomes `CouldNotBeRead` below. Photos from batches already finished
            // stay put back.
            answer.reset();
        }
    } else {
        answer = RestoreOutcome{CommitRefusal{CommitRefusal::NoFolder{}}};
    }
    // Released once the run has ended, whether it answered, threw a standard exception or had no
    // directory to work in.
    taken->slot.release();
    if (!answer) return RestoreOutcome{CommitRefusal{CommitRefusal::CouldNotBeRead{}}};
    return std::move(*answer);
}

}  // namespace zev::commit
