/*
 * Builds one person's timeline on one job from a merged log. subject_timeline resolves the job's
 * taps and bindings, widens the given references to everything bound to the same person, then
 * walks the log twice: the first pass indexes events by identity and by what they supersede, the
 * second turns events about the person into entries. The second pass needs the finished indexes,
 * because it looks up superseded targets and later taps. Raw events tell what was written,
 * resolved taps tell what still holds, and a difference between the two marks a tap or correction
 * as undone.
 */
#include "core/event/timeline.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/event/flags.hpp"

namespace zev::event {

namespace {

using K = LogEventKind;
// Bounds the steps from a correction down to its tap, which also ends the walk if supersedes links
// form a loop.
constexpr int max_walk_down = 32;

// Calls `visit` for every walk-up reference the event mentions.
template <class F>
void for_each_mentioned_walk_up(const LogEvent& e, F&& visit) {
    auto refs = [&](const SubjectRef& ref) {
        if (const auto* w = ref.provisional()) visit(*w);
    };
    if (const auto* tap = e.kind.get<K::Tap>()) {
        for (const auto& r : tap->subjects) refs(r);
    } else if (const auto* c = e.kind.get<K::Correction>()) {
        for (const auto& r : c->subjects) refs(r);
    } else if (const auto* b = e.kind.get<K::SubjectBound>()) {
        visit(b->provisional);
    } else if (const auto* cov = e.kind.get<K::Coverage>()) {
        refs(cov->subject);
    } else if (const auto* f = e.kind.get<K::SubjectFlag>()) {
        refs(f->subject);
    }
}

// Subjects as the event itself wrote them, before resolution. Null for other kinds, so a void
// aimed at one of those yields no entry.
const SubjectSet* subjects_of(const LogEvent& e) {
    if (const auto* t = e.kind.get<K::Tap>()) return &t->subjects;
    if (const auto* c = e.kind.get<K::Correction>()) return &c->subjects;
    return nullptr;
}

struct Sorted {
    // The sort key. For a flag it is the effective instant, which can differ from the wall_ms
    // shown in entry.at_ms.
    std::int64_t instant;
    bool after;
    SubjectEntry entry;
    std::size_t order = 0;  // keeps equal keys in the order they were made
};

}  // namespace

std::set<EventId> mint_annotations(const MergedLog& log, JobId job) {
    std::set<EventId> mints;
    std::set<ProvisionalRef> seen;
    for (const auto& e : log.events) {
        if (e.job_id != job) continue;
        // This test must run before the event's own mention is recorded below, or each note would
        // find its walk-up already seen. Of two owed notes by the walk-up's own device, with no
        // earlier mention, the first is a mint and the second is not.
        if (const auto* cov = e.kind.get<K::Coverage>()) {
            const auto* walk_up = cov->subject.provisional();
            if (cov->state == CoverageState::owed && walk_up && walk_up->device == e.device_id &&
                !seen.contains(*walk_up))
                mints.insert(e.id());
        }
        for_each_mentioned_walk_up(e, [&](const ProvisionalRef& ref) {
            if (ref.device == e.device_id) seen.insert(ref);
        });
    }
    return mints;
}

std::vector<SubjectEntry> subject_timeline(const MergedLog& log, JobId job, std::span<const SubjectRef> references,
                                           const DeviceId* device) {
    const TapTimeline timeline = resolve(log, job);

    // Widening takes two steps: walk-ups among the references lead to issued ids, then those ids
    // lead back to every walk-up bound to them. With walk-ups A and B both bound to 7, asking for
    // A alone gives issued {7} and person {A, 7, B}.
    std::set<SubjectId> issued;
    for (const auto& ref : references)
        if (const auto* id = ref.issued()) issued.insert(*id);
    for (const auto& binding : timeline.bindings) {
        if (std::find(references.begin(), references.end(), SubjectRef(binding.provisional)) != references.end())
            issued.insert(binding.subject_id);
    }
    std::set<SubjectRef> person(references.begin(), references.end());
    for (const auto& id : issued) person.insert(SubjectRef(id));
    for (const auto& binding : timeline.bindings)
        if (issued.contains(binding.subject_id)) person.insert(SubjectRef(binding.provisional));

    auto names_person = [&](const SubjectSet& set) {
        return std::any_of(set.begin(), set.end(), [&](const SubjectRef& r) { return person.contains(r); });
    };
    // Asks the resolved tap, not the raw event, so a group, voided or undecided tap names nobody
    // here.
    auto people_naming = [&](const Tap& tap) {
        const auto* people = tap.subject.get<TapSubject::People>();
        return people && names_person(people->subjects);
    };

    std::map<EventId, std::size_t> tap_at;
    for (std::size_t i = 0; i < timeline.taps.size(); ++i) tap_at.emplace(timeline.taps[i].id, i);
    const std::set<EventId> mints = mint_annotations(log, job);

    // The person's walk-ups still waiting for their adding tap. The first tap by a walk-up's own
    // device erases it, so later taps naming it are not marked as added.
    std::set<ProvisionalRef> pending;
    for (const auto& ref : person)
        if (const auto* w = ref.provisional()) pending.insert(*w);

    std::map<EventId, std::vector<const LogEvent*>> holders;
    std::set<EventId> superseded;
    std::set<EventId> first_taps;
    for (const auto& e : log.events) {
        if (e.job_id != job) continue;
        holders[e.id()].push_back(&e);
        if (const auto* target = supersedes_of(e)) superseded.insert(*target);
        if (const auto* tap = e.kind.get<K::Tap>()) {
            bool removed = false;
            for (const auto& ref : tap->subjects) {
                const auto* w = ref.provisional();
                // There is no early exit: a tap that adds two of the person's walk-ups must erase
                // both, or the second would count as added at a later tap.
                if (w && w->device == e.device_id && pending.erase(*w) > 0) removed = true;
            }
            if (removed) first_taps.insert(e.id());
        }
    }

    auto is_mine = [&](const LogEvent& e) { return device && e.device_id == *device; };
    auto entry_at = [&](const LogEvent& e, SubjectEntryKind kind, bool undone) {
        return SubjectEntry{e.wall_ms, std::move(kind), e.id(), e.actor_id, is_mine(e), undone};
    };

    std::vector<Sorted> entries;

    // The sitting that tap `t` began ends at the next tap of the same handset
    // that does not still name the person.
    auto moved_on = [&](const Tap& t) {
        const std::size_t from = tap_at.at(t.id);
        const Tap* next = nullptr;
        for (std::size_t i = from + 1; i < timeline.taps.size(); ++i) {
            if (timeline.taps[i].device == t.id.device) {
                next = &timeline.taps[i];
                break;
            }
        }
        if (!next) return;
        if (people_naming(*next)) return;
        auto held = holders.find(next->id);
        // An undecided tap has no resolved people, so the raw taps under its identity are asked;
        // one that names the person keeps the sitting going.
        if (next->subject.get<TapSubject::Undecided>() && held != holders.end()) {
            for (const LogEvent* e : held->second) {
                const auto* tap = e->kind.get<K::Tap>();
                if (tap && names_person(tap->subjects)) return;
            }
        }
        if (held == holders.end() || held->second.empty()) return;
        const LogEvent* ending = held->second.front();
        for (const LogEvent* e : held->second) {
            // Among events sharing the identity the earliest wall_ms wins, then the lowest kind
            // index; a full tie keeps the one held first.
            if (std::make_tuple(e->wall_ms, e->kind.index()) < std::make_tuple(ending->wall_ms, ending->kind.index()))
                ending = e;
        }
        std::vector<SubjectRef> to;
        if (const auto* people = next->subject.get<TapSubject::People>()) {
            to.assign(people->subjects.begin(), people->subjects.end());
        } else if (!next->subject.get<TapSubject::Group>()) {
            // For outcomes such as voided, the raw tap tells whom it named, less the person's own
            // references. A group tap skips this and leaves the list empty.
            if (const auto* tap = ending->kind.get<K::Tap>()) {
                for (const auto& r : tap->subjects)
                    if (!person.contains(r)) to.push_back(r);
            }
        }
        SubjectEntry entry{ending->wall_ms,  SubjectEntryKind{SubjectEntryKind::MovedOn{std::move(to)}},
                           next->id,         ending->actor_id,
                           is_mine(*ending), next->subject.get<TapSubject::Voided>() != nullptr};
        entries.push_back(Sorted{ending->wall_ms, true, std::move(entry)});
    };

    for (const auto& e : log.events) {
        if (e.job_id != job) continue;
        if (const auto* tap = e.kind.get<K::Tap>()) {
            if (!names_person(tap->subjects)) continue;
            auto at = tap_at.find(e.id());
            const Tap* t = at == tap_at.end() ? nullptr : &timeline.taps[at->second];
            // A tap without a resolved counterpart is not shown as undone, yet gets no moved-on
            // entry. One whose resolved form no longer names the person is undone.
            const bool stands = t && people_naming(*t);
            SubjectEntryKind kind{SubjectEntryKind::SatDown{tap->subjects.size() != 1, first_taps.contains(e.id())}};
            entries.push_back(Sorted{e.wall_ms, false, entry_at(e, std::move(kind), !(t == nullptr || stands))});
            if (stands) moved_on(*t);
        } else if (const auto* c = e.kind.get<K::Correction>()) {
            if (!names_person(c->subjects)) continue;
            // Follows supersedes links to the bottom, whose resolved tap decides. If correction 7
            // supersedes 6 and 6 supersedes tap 5, cur goes from 6 to 5 and stops there when 5
            // supersedes nothing. An identity held by no event or by several also ends the walk.
            EventId cur = c->supersedes;
            for (int moves = 0; moves < max_walk_down; ++moves) {
                auto held = holders.find(cur);
                if (held == holders.end() || held->second.size() != 1) break;
                const EventId* down = supersedes_of(*held->second.front());
                if (!down) break;
                cur = *down;
            }
            auto at = tap_at.find(cur);
            const bool undone = at != tap_at.end() && !people_naming(timeline.taps[at->second]);
            entries.push_back(
                Sorted{e.wall_ms, false, entry_at(e, SubjectEntryKind{SubjectEntryKind::Corrected{}}, undone)});
        } else if (const auto* v = e.kind.get<K::Void>()) {
            auto held = holders.find(v->supersedes);
            if (held == holders.end()) continue;
            const bool named = std::any_of(held->second.begin(), held->second.end(), [&](const LogEvent* target) {
                const SubjectSet* set = subjects_of(*target);
                return set && names_person(*set);
            });
            if (!named) continue;
            entries.push_back(
                Sorted{e.wall_ms, false,
                       entry_at(e, SubjectEntryKind{SubjectEntryKind::Retracted{}}, superseded.contains(e.id()))});
        } else if (const auto* b = e.kind.get<K::SubjectBound>()) {
            if (b->provisional.device != e.device_id) continue;
            // The device's claim makes an entry only if resolve kept it among the bindings.
            const bool bound = std::find(timeline.bindings.begin(), timeline.bindings.end(),
                                         SubjectBinding{b->provisional, b->subject_id}) != timeline.bindings.end();
            if (!bound || !person.contains(SubjectRef(b->subject_id))) continue;
            entries.push_back(
                Sorted{e.wall_ms, false, entry_at(e, SubjectEntryKind{SubjectEntryKind::Bound{}}, false)});
        } else if (const auto* cov = e.kind.get<K::Coverage>()) {
            if (!person.contains(cov->subject) || mints.contains(e.id())) continue;
            entries.push_back(
                Sorted{e.wall_ms, false, entry_at(e, SubjectEntryKind{SubjectEntryKind::Coverage{cov->state}}, false)});
        } else if (const auto* f = e.kind.get<K::SubjectFlag>()) {
            if (!person.contains(f->subject)) continue;
            SubjectEntryKind kind{SubjectEntryKind::Flag{f->flag, f->state == FlagState::raised}};
            entries.push_back(
                Sorted{effective_instant(e.wall_ms, f->after_ms), false, entry_at(e, std::move(kind), false)});
        }
    }

    // Numbers must be set before sorting, since std::sort is not stable and they make every key
    // distinct. A voided tap that named the person can give a sat-down and a moved-on entry with
    // equal instant and id; `after` then puts the sat-down first.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].order = i;
    std::sort(entries.begin(), entries.end(), [](const Sorted& a, const Sorted& b) {
        return std::tie(a.instant, a.entry.id, a.after, a.order) < std::tie(b.instant, b.entry.id, b.after, b.order);
    });
    std::vector<SubjectEntry> out;
    out.reserve(entries.size());
    for (auto& s : entries) out.push_back(std::move(s.entry));
    return out;
}

}  // namespace zev::event
