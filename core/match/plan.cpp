/*
 * Matches one job's photos against its merged log and files the outcome, or refuses with the
 * blockers it gathered. plan_with_evidence resolves the log, runs the matcher once, collects
 * blockers and, where there are none, sorts each assignment into deliveries, group photos or
 * left-behind photos. adjudicated consumes such a plan and sends each photo with a standing
 * decision through placed, using the bindings the plan carries to turn walk-ups into issued
 * subjects. Both gather blockers to the end before refusing, so a refusal lists them together. No
 * state is kept between calls.
 */
#include "core/match/plan.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace zev::matching {

namespace {

using event::Finding;

// A photo aimed at people under any other status is left behind, even when its target names
// somebody.
bool files_a_subject(FrameStatus status) {
    return status == FrameStatus::Assigned || status == FrameStatus::Boundary || status == FrameStatus::Tagged;
}

// One walk-up among several people keeps the whole photo out of the deliveries, so it is never
// delivered to only some of them.
bool all_issued(const std::vector<SubjectRef>& refs) {
    return std::ranges::all_of(refs, [](const SubjectRef& r) { return r.is_issued(); });
}

// Kinds that say nothing about a session's recorded work.
bool is_note(const event::LogEventKind& kind) {
    return kind.get<event::LogEventKind::ClockSync>() || kind.get<event::LogEventKind::SubjectBound>() ||
           kind.get<event::LogEventKind::Coverage>() || kind.get<event::LogEventKind::SubjectFlag>();
}

// Whether the session recorded work after its end: a tap, group tap,
// correction, void, session end or resume with a greater seq.
bool worked_after_end(const event::MergedLog& log, JobId job, const Finding::EventsAfterSessionEnd& f) {
    return std::ranges::any_of(log.events, [&](const event::LogEvent& e) {
        // Seq is compared only within the finding's own device and job. With an end at seq 40, a
        // clock sync at 41 does not count, but a tap at 42 does.
        return e.job_id == job && e.device_id == f.session.device && e.seq > f.end_seq && !is_note(e.kind);
    });
}

template <class T>
void sort_unique(std::vector<T>& items) {
    std::ranges::sort(items);
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

// By body, then shutter instant, then photo id; equal entries keep their order.
template <class T>
void sort_by_photo(std::vector<T>& items) {
    const auto before = [](const T& a, const T& b) {
        if (a.body != b.body) return a.body < b.body;
        if (a.shot_at_ms != b.shot_at_ms) return a.shot_at_ms < b.shot_at_ms;
        return a.frame < b.frame;
    };
    // Items mostly come in this order already; a stable sort keeps them so.
    if (std::ranges::is_sorted(items, before)) return;
    // Deliveries of one photo to several subjects compare equal here, so stability is what keeps
    // them in their target's order.
    std::ranges::stable_sort(items, before);
}

// Takes a delivery, a left-behind photo or a group photo alike, and copies, leaving the entry
// intact. The initialiser is positional and must follow PlannedPhoto's field order.
PlannedPhoto photo_of(const auto& entry) {
    return PlannedPhoto{entry.corrected_at_ms, entry.frame, entry.body, entry.shot_at_ms};
}

LeftBehind left_behind_of(const FrameAssignment& a) {
    return LeftBehind{a.corrected_at_ms, a.frame, a.body, a.shot_at_ms, a.status};
}

}  // namespace

JobId job_of(const Finding& finding) {
    // A finding holds its job either inside a session or directly. A new kind with neither fails
    // to compile here.
    return std::visit(
        [](const auto& f) -> JobId {
            if constexpr (requires { f.session; })
                return f.session.job;
            else
                return f.job;
        },
        finding.value);
}

PlanOrRefusal plan_with_evidence(const event::MergedLog& log, JobId job, const Calibration& calibration,
                                 std::span<const Frame> frames, std::span<const Frame> set_apart,
                                 std::span<const FrameTag> tags, std::optional<std::uint32_t> ceiling) {
    MatchInput input;
    input.timeline = event::resolve(log, job);
    const auto unbound = input.timeline.unbound();
    // Kept for the plan, so that adjudicated can resolve walk-ups later without the log.
    std::vector<event::SubjectBinding> bindings = input.timeline.bindings;

    // Views into the caller's frames, used to drop these photos from the ceiling check and from
    // the plan after the matcher has seen them.
    std::set<std::string_view> apart;
    for (const auto& f : set_apart) apart.insert(f.id);

    input.calibration = calibration;
    input.frames.reserve(frames.size() + set_apart.size());
    input.frames.assign(frames.begin(), frames.end());
    input.frames.insert(input.frames.end(), set_apart.begin(), set_apart.end());
    // The matcher gets the findings of the whole log; the narrowing to this job happens further
    // down.
    input.findings = log.report.findings;
    input.tags.assign(tags.begin(), tags.end());
    const auto outcome = assign(input);

    std::vector<Blocker> blockers;
    std::vector<Finding> findings;
    // An unbound walk-up blocks whether or not a photo was filed under it.
    for (const auto& ref : unbound) blockers.push_back(Blocker{Blocker::UnboundWalkUp{ref.device, ref.seq}});
    for (const auto& finding : log.report.findings) {
        if (job_of(finding) != job) continue;
        // Findings block unless a case below says otherwise, so a newly added kind refuses the
        // plan until it is listed here.
        bool blocks = true;
        switch (event::kind_of(finding)) {
            case event::FindingKind::SupersessionAcrossActors:
            case event::FindingKind::ForeignBinding:
                blocks = false;
                break;
            case event::FindingKind::EventsAfterSessionEnd:
                blocks = worked_after_end(log, job, *finding.get<Finding::EventsAfterSessionEnd>());
                break;
            default:
                break;
        }
        if (blocks)
            blockers.push_back(Blocker{Blocker::Integrity{finding}});
        else
            findings.push_back(finding);
    }
    // With a ceiling of 3, a photo naming three people passes and one naming four blocks. Without
    // a ceiling nothing is checked.
    if (ceiling) {
        for (const auto& a : outcome.assignments) {
            if (apart.contains(a.frame) || !files_a_subject(a.status) || !a.target) continue;
            const auto* refs = a.target->refs();
            if (refs && refs->size() > *ceiling)
                blockers.push_back(Blocker{Blocker::OverSubjectCeiling{a.frame, refs->size(), *ceiling}});
        }
    }
    sort_unique(blockers);
    sort_unique(findings);
    if (!blockers.empty()) return std::unexpected(Refusal{std::move(blockers), std::move(findings), job});

    AssignmentPlan plan;
    for (const auto& a : outcome.assignments) {
        if (apart.contains(a.frame)) continue;
        // Groups are settled before people and whatever the status, which is recorded with the
        // photo. Without a tap there is no basis to give, so the photo is left behind.
        if (a.target && a.target->group()) {
            if (a.tap)
                plan.group_photos.push_back(GroupPhoto{a.corrected_at_ms, a.frame, a.body, *a.target->group(),
                                                       Basis{Basis::Tap{*a.tap}}, a.shot_at_ms, a.status});
            else
                plan.left_behind.push_back(left_behind_of(a));
            continue;
        }
        const auto* refs = a.target ? a.target->refs() : nullptr;
        // Stays empty when the photo cannot be delivered. A code needs neither a tap nor a
        // corrected time, while a tap basis needs both. A tagged photo naming a walk-up fails both
        // tests.
        std::optional<Basis> basis;
        if (refs && a.status == FrameStatus::Tagged && all_issued(*refs))
            basis = Basis{Basis::Code{}};
        else if (refs && a.corrected_at_ms && a.tap && files_a_subject(a.status) && all_issued(*refs))
            basis = Basis{Basis::Tap{*a.tap}};
        if (!basis) {
            plan.left_behind.push_back(left_behind_of(a));
            continue;
        }
        // A target of three people makes three adjacent deliveries that differ only in their
        // subject.
        for (const auto& ref : *refs)
            plan.deliveries.push_back(
                Delivery{a.corrected_at_ms, a.frame, a.body, *basis, a.shot_at_ms, *ref.issued()});
    }
    plan.findings = std::move(findings);
    plan.bindings = std::move(bindings);
    plan.job = job;
    return plan;
}

BoundWalkUps index_bindings(std::span<const event::SubjectBinding> bindings) {
    BoundWalkUps bound;
    // emplace keeps the first binding where a walk-up appears twice.
    for (const auto& b : bindings) bound.emplace(b.provisional, b.subject_id);
    return bound;
}

Placement placed(PlannedPhoto photo, const Destination& destination, const BoundWalkUps& bound) {
    if (const auto* group = std::get_if<GroupTarget>(&destination.value))
        return GroupPhoto{photo.corrected_at_ms,    std::move(photo.frame), std::move(photo.body), *group,
                          Basis{Basis::Decision{}}, photo.shot_at_ms,       std::nullopt};
    const auto& ref = std::get<SubjectRef>(destination.value);
    std::optional<SubjectId> subject;
    if (const auto* id = ref.issued()) {
        subject = *id;
    } else if (auto it = bound.find(*ref.provisional()); it != bound.end()) {
        subject = it->second;
    } else {
        // Handed back instead of reported, because the caller owns the blocker list.
        return *ref.provisional();
    }
    return Delivery{photo.corrected_at_ms,    std::move(photo.frame), std::move(photo.body),
                    Basis{Basis::Decision{}}, photo.shot_at_ms,       *subject};
}

PlanOrRefusal AssignmentPlan::adjudicated(std::span<const Adjudication> adjudications,
                                          std::optional<std::uint32_t> ceiling) && {
    // Borrows from the caller's decisions. Lookups start from the plan's own entries, so a
    // decision about a photo the plan does not hold has no effect.
    std::map<std::string_view, const Adjudication*> decided;
    for (const auto& a : adjudications) decided.insert_or_assign(a.frame, &a);
    const auto bound = index_bindings(bindings);

    std::vector<Delivery> new_deliveries;
    new_deliveries.reserve(deliveries.size());
    std::vector<LeftBehind> new_left_behind;
    std::vector<GroupPhoto> new_group_photos;
    std::vector<Blocker> blockers;
    std::set<std::string> placed_photos;

    auto collect = [&](Placement placement) {
        if (auto* d = std::get_if<Delivery>(&placement))
            new_deliveries.push_back(std::move(*d));
        else if (auto* g = std::get_if<GroupPhoto>(&placement))
            new_group_photos.push_back(std::move(*g));
        else {
            auto& ref = std::get<ProvisionalRef>(placement);
            blockers.push_back(Blocker{Blocker::UnboundWalkUp{std::move(ref.device), ref.seq}});
        }
    };
    auto decision_on = [&](const std::string& frame) -> const Adjudication* {
        auto it = decided.find(frame);
        return it == decided.end() ? nullptr : it->second;
    };

    for (auto& d : deliveries) {
        const Adjudication* a = decision_on(d.frame);
        if (!a) {
            new_deliveries.push_back(std::move(d));
            continue;
        }
        // A photo with several deliveries is placed once, at its first.
        if (!placed_photos.insert(d.frame).second || !a->destination) continue;
        // A photo delivered to A and B and moved to C yields one delivery to C; its second entry
        // is dropped.
        collect(placed(photo_of(d), *a->destination, bound));
    }
    // A decision without a destination removes the photo from the plan altogether, so it does not
    // appear among the left-behind photos either.
    for (auto& l : left_behind) {
        const Adjudication* a = decision_on(l.frame);
        if (!a)
            new_left_behind.push_back(std::move(l));
        else if (a->destination)
            collect(placed(photo_of(l), *a->destination, bound));
    }
    for (auto& g : group_photos) {
        const Adjudication* a = decision_on(g.frame);
        if (!a)
            new_group_photos.push_back(std::move(g));
        else if (a->destination)
            collect(placed(photo_of(g), *a->destination, bound));
    }

    // Moved photos were appended out of order, and the ceiling count below needs the deliveries of
    // one photo side by side. The left-behind list only loses entries, so it keeps its order.
    sort_by_photo(new_deliveries);
    sort_by_photo(new_group_photos);
    if (ceiling) {
        // Walks runs of equal frames. For P, P, P, Q and a ceiling of 2, the first run spans 0 to
        // 3 and blocks with 3 named; the next starts at 3 and passes.
        for (std::size_t start = 0; start < new_deliveries.size();) {
            std::size_t end = start + 1;
            while (end < new_deliveries.size() && new_deliveries[end].frame == new_deliveries[start].frame) ++end;
            if (end - start > *ceiling)
                blockers.push_back(
                    Blocker{Blocker::OverSubjectCeiling{new_deliveries[start].frame, end - start, *ceiling}});
            start = end;
        }
    }
    // Two photos moved to the same unbound walk-up give equal blockers, which become one here.
    sort_unique(blockers);
    if (!blockers.empty()) return std::unexpected(Refusal{std::move(blockers), std::move(findings), job});

    AssignmentPlan plan;
    plan.deliveries = std::move(new_deliveries);
    plan.left_behind = std::move(new_left_behind);
    plan.group_photos = std::move(new_group_photos);
    plan.findings = std::move(findings);
    // Carried over so the new plan can be adjudicated again.
    plan.bindings = std::move(bindings);
    plan.job = job;
    return plan;
}

}  // namespace zev::matching
