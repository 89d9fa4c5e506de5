/*
 * Works out whom each tap of one job stands for. resolve first indexes the job's events by id, by
 * the event they supersede and by walk-up binding, then follows the supersessions of each tap to
 * their end and replaces walk-ups last. The indexes must be complete before any chain is walked: a
 * correction from device A of a tap on device B sorts ahead of that tap.
 */
#include "core/event/resolution.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace zev::event {

namespace {

using K = LogEventKind;

// At most 31 supersessions are followed; the 32nd makes the tap undecided.
constexpr std::size_t chain_limit = 32;

using Bindings = std::map<ProvisionalRef, std::set<SubjectId>>;

TapSubject bind_walk_ups(const SubjectSet& subjects, const Bindings& bindings) {
    std::vector<SubjectRef> refs;
    refs.reserve(subjects.size());
    for (const auto& ref : subjects) {
        const auto* walk_up = ref.provisional();
        if (!walk_up) {
            refs.push_back(ref);
            continue;
        }
        // A walk-up without a binding stays as it is, and one bound to a single subject becomes
        // that subject. Two different subjects for one walk-up make the whole tap Undecided, even
        // if its other references are clear.
        auto bound = bindings.find(*walk_up);
        if (bound == bindings.end()) {
            refs.push_back(ref);
        } else if (bound->second.size() == 1) {
            refs.push_back(SubjectRef(*bound->second.begin()));
        } else {
            return TapSubject::Undecided{};
        }
    }
    // Replacement can name one subject twice, as when a walk-up bound to 5 stands beside issued 5.
    // A list that make refuses gives Undecided.
    auto set = SubjectSet::make(std::move(refs));
    if (!set) return TapSubject::Undecided{};
    return TapSubject::People{std::move(*set)};
}

}  // namespace

Tap tombstone(const LogEvent& event, TapSubject subject) {
    return Tap{event.id(),         event.device_id,    event.boot_id, event.wall_ms,
               event.monotonic_ms, std::move(subject), std::nullopt,  0};
}

std::vector<ProvisionalRef> TapTimeline::unbound() const {
    std::vector<ProvisionalRef> out;
    for (const auto& tap : taps) {
        if (const auto* people = tap.subject.get<TapSubject::People>()) {
            for (const auto& ref : people->subjects)
                if (const auto* walk_up = ref.provisional()) out.push_back(*walk_up);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

TapTimeline resolve(const MergedLog& log, JobId job) {
    std::map<EventId, std::vector<const LogEvent*>> identities;
    std::map<EventId, std::vector<EventId>> superseded_by;
    Bindings bindings;
    for (const auto& e : log.events) {
        if (e.job_id != job) continue;
        // A merged log holds no exact copies, so two holders of one id are events that differ in
        // content.
        identities[e.id()].push_back(&e);
        if (const auto* c = e.kind.get<K::Correction>()) superseded_by[c->supersedes].push_back(e.id());
        if (const auto* v = e.kind.get<K::Void>()) superseded_by[v->supersedes].push_back(e.id());
        if (const auto* b = e.kind.get<K::SubjectBound>()) {
            // A binding counts only when it comes from the device named in the walk-up reference.
            // The set absorbs repeats of the same subject, so a size above 1 means a real
            // conflict.
            if (b->provisional.device == e.device_id) bindings[b->provisional].insert(b->subject_id);
        }
    }

    TapTimeline timeline;
    timeline.job = job;
    for (const auto& [id, holders] : identities) {
        const LogEvent& event = *holders.front();
        // An id with differing holders gives an Undecided entry whatever their kinds, with the
        // times of the first holder in log order.
        if (holders.size() >= 2) {
            timeline.taps.push_back(tombstone(event, TapSubject::Undecided{}));
            continue;
        }
        std::optional<TapSubject> subject;
        if (const auto* tap = event.kind.get<K::Tap>())
            subject.emplace(TapSubject::People{tap->subjects});
        else if (const auto* group = event.kind.get<K::GroupTap>())
            subject.emplace(TapSubject::Group{group->field, group->anchor});
        else
            continue;

        // Walk the supersession chain.
        EventId cur = id;
        std::set<EventId> seen{cur};
        std::uint32_t revisions = 0;
        std::optional<std::int64_t> revised_at;
        while (true) {
            auto next_of = superseded_by.find(cur);
            if (next_of == superseded_by.end()) break;
            if (next_of->second.size() >= 2) {
                subject.emplace(TapSubject::Undecided{});
                break;
            }
            const EventId& next = next_of->second.front();
            // A failed insert means the chain has come back to an id it already passed. seen
            // starts with the tap itself, so after 31 supersessions it holds 32 ids and passes,
            // and the next makes 33 and stops.
            if (!seen.insert(next).second || seen.size() > chain_limit) {
                subject.emplace(TapSubject::Undecided{});
                break;
            }
            auto holding = identities.find(next);
            if (holding == identities.end() || holding->second.size() != 1) {
                subject.emplace(TapSubject::Undecided{});
                break;
            }
            const LogEvent& step = *holding->second.front();
            if (step.kind.get<K::Void>()) {
                subject.emplace(TapSubject::Voided{});
            } else if (const auto* correction = step.kind.get<K::Correction>()) {
                if (subject->get<TapSubject::Voided>()) {
                    subject.emplace(TapSubject::Undecided{});  // a voided tap cannot be corrected
                    break;
                }
                // The new people replace the old subject outright, so a corrected group tap
                // becomes a People tap.
                subject.emplace(TapSubject::People{correction->subjects});
            } else {
                subject.emplace(TapSubject::Undecided{});
                break;
            }
            // Reached only by steps that were applied: a void followed by a correction leaves
            // revisions at 1 and revised_at at the void's time, though the subject is Undecided.
            ++revisions;
            revised_at = step.wall_ms;
            cur = next;
        }
        if (auto ending = superseded_by.find(cur); ending != superseded_by.end() && ending->second.size() >= 2)
            subject.emplace(TapSubject::Undecided{});

        // Done once the chain has ended, because a correction can bring in walk-ups of its own.
        if (const auto* people = subject->get<TapSubject::People>())
            subject.emplace(bind_walk_ups(people->subjects, bindings));

        Tap made = tombstone(event, std::move(*subject));
        made.revisions = revisions;
        made.revised_at_ms = revised_at;
        timeline.taps.push_back(std::move(made));
    }
    // The id settles equal times, which std::sort alone would leave in no fixed order.
    std::sort(timeline.taps.begin(), timeline.taps.end(), [](const Tap& a, const Tap& b) {
        if (a.wall_ms != b.wall_ms) return a.wall_ms < b.wall_ms;
        return a.id < b.id;
    });
    for (const auto& [walk_up, subjects] : bindings) {
        if (subjects.size() == 1) timeline.bindings.push_back(SubjectBinding{walk_up, *subjects.begin()});
    }
    return timeline;
}

}  // namespace zev::event
