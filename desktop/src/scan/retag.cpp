/*
 * Judges the stored tags of an index against what the current `Tagging` can resolve, and reads
 * again from the photo files those that need it. The first functions only count or select rows,
 * and share `standing_of` so that they agree on what a tag is worth. Re-reading runs from
 * `retag_owed` through `retag` and `reread_job` down to `reread_with`. `retag` keeps the list of
 * owed jobs and the job slot in step, while `reread_with` changes rows in memory and writes the
 * index at most once, at its end.
 */
#include "desktop/src/scan/retag.hpp"

#include <sys/stat.h>

#include <limits>

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan {

using ledger::ScanLedger;

using scan_dir::FileStamp;
using scan_dir::ScanDir;

namespace {

// A row without a tag stands as not read, since a not-read tag is never written to the line.
photo::TagStanding standing_of(const PhotoRow& row, const photo::Tagging& tagging) {
    return standing(row.tag.value_or(photo::TagState::not_read()), tagging);
}

}  // namespace

CodeReadinessDto readiness(const Index& photos, const photo::Tagging& tagging) {
    CodeReadinessDto out;
    for (const auto& [id, row] : photos) {
        // `meta` holds either the metadata or the reason there is none; a photo without metadata
        // is left out of the counts, as it is from `while_stale` and `frame_tags`.
        if (!row.meta) continue;
        switch (standing_of(row, tagging).is) {
            case photo::TagStanding::Is::NotRead:
                out.notRead = sat::next(out.notRead);
                break;
            case photo::TagStanding::Is::NotOnThisMachine:
                out.unresolved = sat::next(out.unresolved);
                break;
            case photo::TagStanding::Is::Stale:
            // A tag that lacks its key is counted with the stale ones, so this figure can exceed
            // the sizes of the `while_stale` sets together.
            case photo::TagStanding::Is::NoKey:
                out.stale = sat::next(out.stale);
                break;
            case photo::TagStanding::Is::Unreadable:
                out.unreadable = sat::next(out.unreadable);
                break;
            case photo::TagStanding::Is::Untagged:
            case photo::TagStanding::Is::Current:
                break;
        }
    }
    return out;
}

std::set<std::string> while_stale(const Index& photos, const photo::Tagging& tagging, photo::WhileStale which) {
    std::set<std::string> out;
    for (const auto& [id, row] : photos) {
        if (!row.meta) continue;
        // Compares the whole standing, reason included, so a tag stale for another reason is not
        // selected.
        if (standing_of(row, tagging) == photo::TagStanding::stale(which)) out.insert(id);
    }
    return out;
}

// An untagged photo yields no frame at all, whereas a photo whose tag cannot be used yields a
// frame without subjects. `naming_nobody` depends on that difference.
std::vector<FrameTag> frame_tags(const Index& photos, const photo::Tagging& tagging) {
    std::vector<FrameTag> out;
    for (const auto& [id, row] : photos) {
        if (!row.meta) continue;
        const photo::TagStanding stands = standing_of(row, tagging);
        if (stands.is == photo::TagStanding::Is::Untagged) continue;
        FrameTag frame{id, std::nullopt};
        // Stored subjects are still trusted when the tag is current or stale only with the reason
        // `Checking`. With other stale reasons the frame is kept but its names are withheld.
        const bool names = row.tag && row.tag->is == photo::TagState::Is::Subjects &&
                           (stands.is == photo::TagStanding::Is::Current ||
                            stands == photo::TagStanding::stale(photo::WhileStale::Checking));
        if (names) {
            std::vector<SubjectRef> refs(row.tag->subjects.begin(), row.tag->subjects.end());
            // If no valid set can be made of the stored subjects, the frame stays without any and
            // counts as naming nobody.
            if (auto set = SubjectSet::make(std::move(refs))) frame.subjects = std::move(*set);
        }
        out.push_back(std::move(frame));
    }
    return out;
}

// Ids without a frame are not counted. Given a, b and c, where a is untagged, b is not read and c
// is current with a valid subject set, the answer is 1, for b.
std::uint32_t naming_nobody(const Index& photos, const photo::Tagging& tagging, const std::set<std::string>& ids) {
    std::uint32_t count = 0;
    for (const FrameTag& frame : frame_tags(photos, tagging))
        if (!frame.subjects && ids.contains(frame.photo)) count = sat::next(count);
    return count;
}

std::expected<photo::TagInputs, std::string> tag_inputs(const Scans& scans, std::string_view account, JobId job,
                                                        const SealingKeyOf& key) {
    if (!scans.holds_codes(account, job)) return photo::TagInputs::of_the_provider(std::nullopt);
    auto sealing = ZEV_TRY(key());
    return photo::TagInputs::of_the_provider(std::move(sealing));
}

namespace {

// `reread_tags` with the directory's catalog as it was read.
DiskResult<std::uint32_t> reread_with(const ScanDir& dir, const ScanFile& file,
                                      const DiskResult<std::optional<Catalog>>& catalog, const Readers& readers,
                                      const photo::Tagging& tagging, const photo::Provenance& provenance) {
    auto rows = ZEV_TRY(disk::read_physical_index(dir));
    const photo::HeaderReader header = [&readers](const std::filesystem::path& p, photo::Container c) {
        return readers.read_header(p, c);
    };
    std::uint32_t count = 0;
    for (auto& [id, row] : rows) {
        if (!needs_reading(row.tag.value_or(photo::TagState::not_read()), tagging)) continue;
        std::filesystem::path path = file.folder / id;
        // The catalog's path for an id wins over the scan folder joined with the id. A catalog
        // that failed to read, or is absent, is no error here: the folder path is used.
        if (catalog && *catalog) {
            if (auto source = (*catalog)->sources.find(id); source != (*catalog)->sources.end())
                path = source->second.path;
        }
        struct stat status{};
        // A file that cannot be reached is passed over and its row keeps the tag it had, so one
        // missing photo does not stop the rest.
        if (::stat(path.c_str(), &status) != 0) continue;
        // Size and mtime are compared first because they come from the status already at hand. A
        // row of 100 bytes whose file now has 120 is left alone: a tag read now would be attached
        // to metadata of other content.
        if (static_cast<std::uint64_t>(status.st_size) != row.size || walk::millis_of(status.st_mtim) != row.mtime_ms)
            continue;
        if (!row.stamp || !row.stamp->matches(FileStamp::read(path, status))) continue;
        // When no tag results, the row is left as it was and not counted.
        if (auto tag =
                tagged(header, tagging, provenance, photo::TagCandidate{path, row.size, row.mtime_ms}, row.container)) {
            row.tag = std::move(*tag);
            // Counts tags read, without comparing the new one to the old.
            count = sat::next(count);
        }
    }
    // One rewrite after the loop covers all the rows. If it fails, the new tags are lost with
    // `rows` and the error is returned in place of the count.
    if (count > 0) {
        ZEV_TRY(disk::compact(dir, rows));
    }
    return count;
}

}  // namespace

DiskResult<std::uint32_t> reread_tags(const ScanDir& dir, const ScanFile& file, const Readers& readers,
                                      const photo::Tagging& tagging, const photo::Provenance& provenance) {
    return reread_with(dir, file, Catalog::read(dir), readers, tagging, provenance);
}

Retagged reread_job(const ScanDir& dir, const Readers& readers, const photo::Tagging& tagging, ScanLedger& ledger) {
    const auto file = disk::read_scan_file(dir);
    if (!file) return Retagged{Retagged::NoScan{}};
    // The ledger is told whether the catalog is there, as a scan tells it:
    // otherwise its snapshot parses the whole catalog again to learn that.
    const auto catalog = Catalog::read(dir);
    if (catalog) (void)ledger.load(catalog->has_value());
    // Taken after the ledger is loaded, since it is built from the ledger, and used for both the
    // current and the held scan.
    const photo::Provenance provenance = photo::Provenance::of(ledger);
    auto count = reread_with(dir, *file, catalog, readers, tagging, provenance);
    if (!count) return Retagged{Retagged::Failed{count.error().message()}};
    // Reached only once the current scan has succeeded. A failure here makes the whole outcome
    // `Failed`, although the current scan's new tags are already written.
    if (auto aside = last_scan::held_for(dir, *file)) {
        const ScanDir held = ScanDir::at(*aside);
        if (auto held_file = disk::read_scan_file(held)) {
            if (auto again = reread_tags(held, *held_file, readers, tagging, provenance); !again)
                return Retagged{Retagged::Failed{again.error().message()}};
        }
    }
    return Retagged{Retagged::Reread{*count}};
}

Retagged retag(Scans& scans, std::string_view account, JobId job, const photo::TagInputs& inputs,
               const OpenTagging& open_tagging, const JobRecords& records) {
    // Recorded before trying for the slot, so that a job finding it held has already left its debt
    // behind.
    scans.owe(account, job, inputs);
    auto taken = scans.take_or_holder(job, kind::tag_reread);
    if (!taken) return Retagged{Retagged::Held{}};
    // The debt is cleared only with the slot in hand. `NoScan` does not bring it back; a failure
    // below does.
    scans.forgive(account, job);
    Retagged outcome = [&]() -> Retagged {
        const auto dir = ScanDir::of(scans.where().scans, account, job);
        if (!dir) return Retagged{Retagged::NoScan{}};
        // Exceptions from opening the tagging or the ledger, or from the re-read, become a
        // `Failed` outcome, so control still reaches the code below that owes the job again and
        // frees the slot.
        try {
            const photo::Tagging tagging = open_tagging(account, job, inputs);
            auto ledger = records.ledger(*dir);
            return reread_job(*dir, scans.readers(), tagging, *ledger);
        } catch (...) {
            return Retagged{Retagged::Failed{panic_text(std::current_exception())}};
        }
    }();
    if (const auto* failed = std::get_if<Retagged::Failed>(&outcome.value)) {
        scans.note_fault(failed->text);
        // Owed again while the slot is still held, so whoever acts on its release already finds
        // the debt.
        scans.owe(account, job, inputs);
    }
    taken->slot.release();
    return outcome;
}

bool retag_owed(Scans& scans, const OpenTagging& open_tagging, const JobRecords& records) {
    bool wrote = false;
    // The list is taken once before the loop. A job that owes itself again during the pass waits
    // for a later call, so a held slot cannot make this loop forever.
    for (const Owed& owed : scans.take_owed()) {
        const Retagged outcome = retag(scans, owed.account, owed.job, owed.inputs, open_tagging, records);
        if (const auto* reread = std::get_if<Retagged::Reread>(&outcome.value); reread && reread->count > 0)
            wrote = true;
    }
    return wrote;
}

}  // namespace zev::scan
