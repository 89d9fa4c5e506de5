/*
 * Loads a job through `load` with the subject ceiling on and copies out what an upload needs. A
 * refused load or a refused plan comes back as a `Reading` instead, so the caller gets either a
 * whole picture or the reason there is none. The usage counts are made last and may be missing
 * without spoiling the rest.
 */
#include "desktop/src/commit/delivered.hpp"

#include <exception>

#include "desktop/src/commit/reading.hpp"
#include "desktop/src/commit/rules.hpp"
#include "desktop/src/usage/commit_hooks.hpp"

namespace zev::commit {

std::optional<usage::Counted> job_counts(const clock::Phones& phones, const MadePlans& plans, const scan::Index& rows,
                                         const std::set<std::string>& left_out, std::uint64_t roster_subjects,
                                         std::optional<StudioId> roster_studio) {
    // The phones' studio wins; the roster's is used only when the phones name none.
    const std::optional<StudioId> studio = phones.studio ? phones.studio : roster_studio;
    if (!studio) return std::nullopt;
    // Stands in when the phones hold neither a merged log nor an unreadable one: the counts are
    // then made over no events instead of being given up.
    event::MergedLog empty;
    const event::MergedLog* log = &empty;
    if (const auto* merged = std::get_if<event::MergedLog>(&phones.log.value)) {
        log = merged;
    } else if (std::holds_alternative<clock::Journals::Unreadable>(phones.log.value)) {
        return std::nullopt;
    }
    std::vector<usage::CountedFrame> frames;
    for (const auto& [id, row] : rows) {
        if (row.meta) frames.emplace_back(id, BodyKey{row.meta->body});
    }
    return usage::Counted{*studio,
                          usage::job_counts(*log, plans.matched, plans.adjudicated, frames, left_out, roster_subjects)};
}

std::variant<Delivered, Reading> delivered(const Commits& commits, const std::string& login,
                                           const sealed::SealingKey& key, JobId job, Limits limits,
                                           const clock::Phones& phones) {
    const Inputs inputs = commits.inputs(login, key, job, limits);
    try {
        auto loaded = load(inputs, phones, true);
        if (!loaded) return Reading{std::move(loaded.error())};
        // The load succeeded but the plan was refused, so the answer is the full reading with its
        // blockers, not a `CommitRefusal`.
        if (!loaded->plans) return Reading{reading(*loaded)};
        Delivered out;
        out.studio = loaded->studio;
        out.scan_dir = loaded->scan_dir;
        out.folder = loaded->folder;
        out.subjects = loaded->subjects;
        out.names = loaded->names;
        out.arrangement = loaded->arrangement;
        out.dimensions = loaded->dimensions;
        out.plan = loaded->plans->adjudicated;
        out.rows = loaded->logical.visible;
        try {
            // Counted over the whole index, not the visible rows copied above, with the raws
            // passed as the photos to leave out.
            out.counts = job_counts(phones, *loaded->plans, loaded->logical.index, raws(loaded->logical.index),
                                    loaded->subjects.size(), loaded->studio);
        } catch (const std::exception&) {
            // Caught here so that a failed count costs only the counts; the outer handler would
            // turn the whole picture into a refusal.
            out.counts = std::nullopt;
        }
        return out;
    } catch (const std::exception&) {
        return Reading{CommitRefusal{CommitRefusal::CouldNotBeRead{}}};
    }
}

}  // namespace zev::commit
