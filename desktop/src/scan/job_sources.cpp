/*
 * Builds the matcher's input for one job by flattening the photo index, the phones' logs, the
 * clock calibration and the tagging into one value. The shorter overload unpacks a logical index
 * and passes it to the longer one, which does the work. The result points into the phones' log and
 * the calibration, so both must outlive it.
 */
#include "desktop/src/scan/job_sources.hpp"

#include <optional>
#include <variant>

#include "desktop/src/scan/retag.hpp"

namespace zev::scan {

namespace {

// A log in neither of the two tested states leaves `state` at its default, so a third state stays
// distinct from an unreadable one.
matching::Journals journals_of(const clock::Phones& phones) {
    matching::Journals out;
    if (const auto* log = std::get_if<event::MergedLog>(&phones.log.value)) {
        out.state = matching::JournalsRead{log};
    } else if (std::holds_alternative<clock::Journals::Unreadable>(phones.log.value)) {
        out.state = matching::JournalsUnreadable{};
    }
    return out;
}

// A tag that was read but not settled counts as a code too; a photo without a tag does not.
bool carries_code(const std::optional<photo::TagState>& tag) {
    return tag && (tag->is == photo::TagState::Is::Subjects || tag->is == photo::TagState::Is::Unknown ||
                   tag->is == photo::TagState::Is::Unresolved);
}

}  // namespace

matching::JobSources job_sources(JobId job, const Index& index, const Index& visible,
                                 const std::set<std::string>& hidden_ids, const clock::Phones& phones,
                                 const clock::Calibrated& calibrated, const photo::Tagging& tagging) {
    matching::JobSources out;
    out.job = job;
    out.journals = journals_of(phones);
    if (calibrated.calibration) {
        out.calibration = &*calibrated.calibration;
    } else {
        out.calibration = matching::BodyOnTwoPhones{calibrated.calibration.error().body.text};
    }
    out.index.reserve(index.size());
    // The hidden ids walked beside the index: both ascend by id.
    auto next_hidden = hidden_ids.begin();
    // With hidden ids b and d, row c moves the cursor past b to d, finds no match and is visible.
    for (const auto& [id, row] : index) {
        while (next_hidden != hidden_ids.end() && *next_hidden < id) ++next_hidden;
        const bool hidden = next_hidden != hidden_ids.end() && *next_hidden == id;
        std::optional<matching::Reading> reading;
        // A row without metadata still enters the index, with no reading.
        if (row.meta) reading = matching::Reading{BodyKey{row.meta->body}, row.meta->shot_at_ms};
        out.index.push_back(matching::IndexedPhoto{id, reading, hidden, carries_code(row.tag)});
        if (calibrated.is_calibration_photo(id) || calibrated.unheard.screens.contains(id)) {
            out.screen_photos.insert(id);
        }
    }
    // The tags and the photos under a re-reading follow the one rule every
    // reader of the job's codes uses.
    for (const FrameTag& frame : frame_tags(visible, tagging)) {
        // A frame without subjects is passed on as unknown, not dropped.
        if (frame.subjects) {
            out.tags.push_back(
                {frame.photo, matching::Tagged::subjects({frame.subjects->begin(), frame.subjects->end()})});
        } else {
            out.tags.push_back({frame.photo, matching::Tagged::unknown()});
        }
    }
    out.stale_codes = while_stale(visible, tagging, photo::WhileStale::Checking);
    // Bodies are pooled over the sessions; neither session nor earliest time is passed on.
    for (const auto& [session, bodies] : calibrated.unheard.holds) {
        for (const auto& [body, earliest] : bodies) out.unheard_bodies.insert(body);
    }
    return out;
}

matching::JobSources job_sources(JobId job, const Logical& logical, const clock::Phones& phones,
                                 const clock::Calibrated& calibrated, const photo::Tagging& tagging) {
    return job_sources(job, logical.index, logical.visible, logical.hidden_ids, phones, calibrated, tagging);
}

}  // namespace zev::scan
