/*
 * Turns a loaded job into the numbers the page shows before a commit. `commit_plan` gathers login,
 * key and phones, `readiness` loads the job, and `reading` compares the plan with what the files
 * carry. A refusal at any stage is returned as a `Reading`, beside the committed count where one
 * can be had. Totals are narrowed to 32 bits through `sat::u32` on the way out.
 */
#include "desktop/src/commit/reading.hpp"

#include <exception>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>

#include "desktop/src/commit/written.hpp"
#include "desktop/src/scan/assign.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "provider/gotphoto.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::commit {

Limits platform_limits() {
    const auto caps = provider::GotPhoto().commit_capabilities();
    return Limits{caps.embed.code_limit, caps.upload.max_subjects};
}

namespace {

using Standing = std::map<std::string_view, const scan::Decision*>;

// None means no decision stands for the photo, which leaves staleness to the subjects alone.
std::optional<std::int64_t> decided_at(const Standing& standing, const std::string& photo) {
    const auto it = standing.find(photo);
    if (it == standing.end()) return std::nullopt;
    return it->second->at_ms;
}

// Gives 1 or 0 so that callers can sum it: a file never written counts, a written one only when
// its subjects or a decision have made it stale.
std::uint32_t to_write_of(const Written* written, const std::set<SubjectId>& subjects,
                          std::optional<std::int64_t> decided) {
    if (written == nullptr) return 1;
    return written->stale(subjects, decided) ? 1 : 0;
}

const Written* find(const WrittenState& state, const std::string& name) {
    const auto it = state.find(name);
    return it == state.end() ? nullptr : &it->second;
}

}  // namespace

// Works with or without a plan: a refused one yields blockers, an accepted one the counts. Where
// the catalog has sources, the file counts are then made per source file, since one photo may lie
// in several files.
CommitReadinessDto reading(const Loaded& loaded) {
    CommitReadinessDto out;
    out.devices = sat::u32(loaded.devices);
    out.committed = sat::u32(loaded.committed);
    out.codes = loaded.codes;
    const Standing standing = scan::assign::standing(loaded.decisions);
    // Counted per source file where the job has a catalog with sources.
    std::optional<scan::Catalog> read_here;
    // A failed or empty read is not an error here; the counts then stay per photo.
    if (!loaded.catalog)
        if (auto read = scan::Catalog::read(loaded.scan_dir); read && *read) read_here = std::move(**read);
    const scan::Catalog* catalog = loaded.catalog ? &*loaded.catalog : (read_here ? &*read_here : nullptr);
    const bool per_source = catalog != nullptr && !catalog->sources.empty();
    DeliveredTo delivered;

    if (!loaded.plans) {
        for (const auto& b : loaded.plans.error().blockers) out.blockers.push_back(blocker_dto(b));
        out.informational = sat::u32(loaded.plans.error().findings.size());
    } else {
        const matching::AssignmentPlan& plan = loaded.plans->adjudicated;
        // What the write would deliver: the plan's frames but those over the
        // code limit, as `coded` leaves them.
        delivered = delivered_to(plan);
        // Taken before the next line removes the frames over the limit. With 10 delivered frames
        // and 2 over it, `frames` is 10 while `codeFrames` starts as 8.
        const std::size_t frames = delivered.size();
        const OverLimit over = take_over_limit(delivered, loaded.limits.code_limit);
        // With sources these are counted per source file below instead.
        if (!per_source) {
            std::uint64_t to_write = 0;
            for (const auto& [name, subjects] : delivered) {
                to_write += to_write_of(find(loaded.written, name), subjects, decided_at(standing, name));
            }
            out.toWrite = sat::u32(to_write);
            std::uint64_t to_reset = 0;
            for (const auto& [name, w] : loaded.written) {
                // Written earlier but no longer in `delivered`, so its codes have to come off
                // again.
                if (!delivered.contains(name)) ++to_reset;
            }
            out.toReset = sat::u32(to_reset);
        }
        // Only counted: no order needed.
        std::unordered_set<std::int64_t> subjects;
        subjects.reserve(plan.deliveries.size());
        std::uint64_t adjudicated = 0;
        for (const auto& d : plan.deliveries) {
            // The set makes subjects distinct: one subject in three frames adds 3 to `deliveries`
            // and 1 to `subjects`.
            subjects.insert(d.subject.value);
            if (std::holds_alternative<matching::Basis::Decision>(d.basis.value)) ++adjudicated;
        }
        out.frames = sat::u32(frames);
        out.deliveries = sat::u32(plan.deliveries.size());
        out.subjects = sat::u32(subjects.size());
        out.adjudicated = sat::u32(adjudicated);
        out.codeFrames = sat::u32(delivered.size());
        if (auto over_dto = over_code_limit(over, loaded.limits, loaded.written)) {
            out.overCodeLimit = std::move(*over_dto);
        }
        out.notJpeg = not_jpeg(delivered, loaded.logical.visible);
        out.informational = sat::u32(plan.findings.size());
    }

    if (!per_source) return out;
    const scan::Catalog& cat = *catalog;
    std::uint64_t code_frames = 0;
    std::uint64_t to_write = 0;
    std::uint64_t to_reset = 0;
    for (const auto& [key, source] : cat.sources) {
        // Sources that are not listed take no part in any of the three counts.
        if (!listed(cat, source)) continue;
        // Two different keys are in play: `written` is looked up by the file's path relative to
        // the folder, `delivered` by the photo's name. Mixing them up would make written files
        // look new.
        const std::string written_key = relative_text(source.path, loaded.folder);
        const Written* w = find(loaded.written, written_key);
        const auto photo = delivered.find(source.photo);
        if (photo != delivered.end()) {
            // Counts files, not photos: a delivered photo with two listed sources adds 2.
            ++code_frames;
            to_write += to_write_of(w, photo->second, decided_at(standing, source.photo));
        } else if (w != nullptr) {
            ++to_reset;
        }
    }
    // Replaces the per-photo value set above.
    out.codeFrames = sat::u32(code_frames);
    out.toWrite = sat::u32(to_write);
    out.toReset = sat::u32(to_reset);
    return out;
}

CommitReading readiness(const Inputs& inputs, const clock::Phones& phones) {
    try {
        // A job that loads carries its committed count; only a refused one
        // has the ledger read for it alone.
        auto loaded = load(inputs, phones, false);
        if (!loaded) {
            // Without a scan folder there is no ledger to ask, so the count is 0.
            const std::uint32_t committed = inputs.scan_dir ? sat::u32(committed_under(*inputs.scan_dir)) : 0;
            return CommitReading{committed, Reading{std::move(loaded.error())}};
        }
        return CommitReading{sat::u32(loaded->committed), Reading{reading(*loaded)}};
    } catch (const std::exception&) {
        // The count is 0 here because the exception may have come from reading the ledger itself.
        return CommitReading{0, Reading{CommitRefusal{CommitRefusal::CouldNotBeRead{}}}};
    }
}

// Each missing answer ends the call before the next question is asked, so without a login the key
// is never requested. These early refusals report 0 committed, as no file has been read.
CommitReading commit_plan(const Commits& commits, const PlanAsks& asks, JobId job) {
    auto refused = [](auto arm) { return CommitReading{0, Reading{CommitRefusal{arm}}}; };
    const auto login = asks.whose();
    if (!login) return refused(CommitRefusal::NoLogin{});
    const auto key = asks.sealing_key();
    if (!key) return refused(CommitRefusal::NoKey{});
    const clock::Phones phones = asks.phones(job);
    const Inputs inputs = commits.inputs(*login, *key, job, platform_limits());
    // Asked after the phones have answered and right before the files are read, so a scan that
    // started in the meantime is still noticed.
    if (asks.running_for(job)) return refused(CommitRefusal::AScanIsRunning{});
    return readiness(inputs, phones);
}

}  // namespace zev::commit
