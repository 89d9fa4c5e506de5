/*
 * Gathers one job's borrowed records into a Matching, or refuses with a reason, and later turns
 * that Matching into the matcher's input or a plan. Refusals are checked journals first and
 * calibration second, so a job with both troubles reports the journals. Codes come last: a trial
 * match finds the photos filed by code alone whose body waits for a phone's log, and their tags
 * move to `awaiting`. The calibration and a log that was read stay borrowed, so both must outlive
 * the Matching.
 */
#include "core/match/matching.hpp"

#include <algorithm>

namespace zev::matching {

std::vector<Frame> frames(std::span<const IndexedPhoto> index) {
    std::vector<Frame> out;
    for (const auto& photo : index)
        if (photo.reading) out.push_back(Frame{photo.id, photo.reading->body, photo.reading->shot_at_ms});
    return out;
}

std::expected<Matching, NotMatched> matching(const JobSources& sources) {
    Matching m;
    m.job = sources.job;

    // Journals first: a job with nothing recorded and no code is NothingHere
    // even when its calibration holds a clock error.
    if (std::holds_alternative<NothingRecorded>(sources.journals.state)) {
        // A hidden photo's code does not count here: it is never planned, so it alone would give
        // the job nothing to file.
        const bool a_code = std::ranges::any_of(
            sources.index, [](const IndexedPhoto& p) { return !p.hidden && p.reading && p.code_found; });
        if (!a_code) return std::unexpected(NotMatched{NotMatched::NothingHere{}});
        m.log = event::MergedLog{};
    } else if (std::holds_alternative<JournalsUnreadable>(sources.journals.state)) {
        return std::unexpected(NotMatched{NotMatched::CouldNotBeRead{}});
    } else {
        m.log = std::get<JournalsRead>(sources.journals.state).log;
    }

    if (const auto* error = std::get_if<BodyOnTwoPhones>(&sources.calibration))
        return std::unexpected(NotMatched{NotMatched::BodyOnTwoDevices{error->body}});
    // Must not be null: input() and plan() dereference it without a check.
    m.calibration = std::get<const Calibration*>(sources.calibration);

    for (const auto& photo : sources.index) {
        if (!photo.reading || sources.screen_photos.contains(photo.id)) continue;
        // Either list keeps index order, as the loop runs once over the index and only appends.
        Frame f{photo.id, photo.reading->body, photo.reading->shot_at_ms};
        (photo.hidden ? m.set_apart : m.frames).push_back(std::move(f));
    }
    m.tags = sources.tags;
    m.stale_codes = sources.stale_codes;

    if (sources.unheard_bodies.empty()) return m;
    // Photos only their code files, shot by a body that photographed the
    // screen of a phone whose log is not here: their codes wait for that log.
    std::set<std::string, std::less<>> waiting;
    // The trial run still holds every tag, so Tagged marks exactly the photos that no tap could
    // place. A photo that taps did place keeps its tag, even when its body is unheard.
    for (const auto& a : assign(m.input()).assignments)
        if (a.status == FrameStatus::Tagged && sources.unheard_bodies.contains(a.body)) waiting.insert(a.frame);
    std::vector<FrameTag> kept;
    for (auto& tag : m.tags) {
        if (waiting.contains(tag.frame))
            m.awaiting.insert_or_assign(tag.frame, std::move(tag.tagged));
        else
            kept.push_back(std::move(tag));
    }
    m.tags = std::move(kept);
    return m;
}

const event::MergedLog& Matching::merged_log() const {
    if (const auto* borrowed = std::get_if<const event::MergedLog*>(&log)) return **borrowed;
    return std::get<event::MergedLog>(log);
}

MatchInput Matching::input() const {
    const auto& merged = merged_log();
    MatchInput in;
    in.timeline = event::resolve(merged, job);
    in.calibration = *calibration;
    in.frames = frames;
    in.frames.insert(in.frames.end(), set_apart.begin(), set_apart.end());
    in.findings = merged.report.findings;
    in.tags = tags;
    return in;
}

PlanOrRefusal Matching::plan(std::optional<std::uint32_t> ceiling) const {
    std::vector<FrameTag> planned_tags;
    planned_tags.reserve(tags.size() + stale_codes.size());
    for (const auto& tag : tags)
        if (!stale_codes.contains(tag.frame)) planned_tags.push_back(tag);
    // Stale ids are added whether or not they had a tag, so each one reaches the plan as unknown,
    // once.
    for (const auto& id : stale_codes) planned_tags.push_back(FrameTag{id, Tagged::unknown()});
    return plan_with_evidence(merged_log(), job, *calibration, frames, set_apart, planned_tags, ceiling);
}

}  // namespace zev::matching
