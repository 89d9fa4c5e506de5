/*
 * Inspection runs in stages: contested identities are found first, they decide which session ends
 * are in doubt, and one pass over the events then gathers facts by session, identity and
 * supersession target. Findings are derived from those maps and sorted at the end. The input must
 * be in merge order, because runs are found by comparing neighbours and the gap check needs
 * ascending numbers within a session.
 */
#include "core/event/integrity.hpp"
#include "core/saturating/saturating.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

namespace zev::event {

namespace {

using K = LogEventKind;

// Indexed by FindingKind, so the names must keep the enum's order, which in turn must match
// Finding::Variant because kind_of casts the variant's index.
constexpr std::array<std::string_view, 13> finding_names = {
    "seq-gap",
    "missing-session-end",
    "truncated-session",
    "events-after-session-end",
    "repeated-session-end",
    "inconsistent-session-end",
    "contested-seq",
    "dangling-supersession",
    "branched-supersession",
    "misdirected-supersession",
    "supersession-across-actors",
    "contested-binding",
    "foreign-binding",
};

// Recorded work that obliges a session to be ended.
bool is_busy(const LogEvent& e) {
    const auto& k = e.kind;
    if (k.get<K::Tap>() || k.get<K::GroupTap>() || k.get<K::Correction>() || k.get<K::Void>() ||
        k.get<K::SubjectBound>() || k.get<K::SessionEnd>())
        return true;
    // A resume counts as work only if it discarded something.
    if (const auto* resume = k.get<K::Resume>()) return resume->discarded != 0;
    return false;
}

// False only for a resume, so a session in which nothing is seen holds nothing but resumes.
bool is_seen(const LogEvent& e) { return !e.kind.get<K::Resume>(); }

// Kinds whose numbers count towards "an event after the session end".
bool counts_after_end(const LogEvent& e) {
    return !(e.kind.get<K::ClockSync>() || e.kind.get<K::Coverage>() || e.kind.get<K::SubjectFlag>());
}

// Whether the event `s` may supersede the event `t`.
bool may_supersede(const LogEvent& s, const LogEvent& t) {
    const auto& tk = t.kind;
    if (tk.get<K::Tap>() || tk.get<K::GroupTap>() || tk.get<K::Correction>()) return true;
    // Ending a session is a device's own statement, so only a void from that device may take it
    // back; terminuses_against applies the same condition.
    if (tk.get<K::SessionEnd>()) return s.kind.get<K::Void>() && s.device_id == t.device_id;
    if (tk.get<K::Void>()) return s.kind.get<K::Void>() != nullptr;
    return false;
}

void sort_pairs(std::vector<EndPair>& pairs) { std::sort(pairs.begin(), pairs.end()); }

}  // namespace

std::string_view kebab_name(FindingKind kind) { return finding_names[static_cast<std::size_t>(kind)]; }

std::vector<std::pair<FindingKind, std::uint32_t>> IntegrityReport::summary() const {
    std::map<FindingKind, std::uint32_t> counts;
    for (const auto& f : findings) {
        auto& n = counts[kind_of(f)];
        // A new kind starts at 0, and the saturating step holds at the maximum instead of wrapping
        // round to 0.
        n = sat::next(n);
    }
    return {counts.begin(), counts.end()};
}

std::vector<EndPair> Terminuses::all() const {
    std::vector<EndPair> out = clear;
    out.insert(out.end(), doubtful.begin(), doubtful.end());
    out.insert(out.end(), withdrawn.begin(), withdrawn.end());
    sort_pairs(out);
    return out;
}

std::vector<EndPair> Terminuses::in_force() const {
    std::vector<EndPair> out = clear;
    out.insert(out.end(), doubtful.begin(), doubtful.end());
    sort_pairs(out);
    return out;
}

std::vector<std::span<const LogEvent>> key_runs(std::span<const LogEvent> events) {
    std::vector<std::span<const LogEvent>> runs;
    std::size_t start = 0;
    // The index runs one past the last event so that the final run is closed too, and the size
    // test comes first so that events[i] is not read there. For a:1, a:1, a:2 a run of two closes
    // at i = 2 and a run of one at i = 3. Empty input never enters the loop.
    for (std::size_t i = 1; i <= events.size(); ++i) {
        if (i == events.size() || events[i].job_id != events[start].job_id ||
            events[i].device_id != events[start].device_id || events[i].seq != events[start].seq) {
            if (i > start) runs.push_back(events.subspan(start, i - start));
            start = i;
        }
    }
    return runs;
}

ContestedMap contested_ids(std::span<const LogEvent> events) {
    ContestedMap contested;
    for (const auto& run : key_runs(events)) {
        if (run.size() >= 2 && run.size() <= std::numeric_limits<std::uint32_t>::max())
            contested.emplace(identity_of(run.front()), static_cast<std::uint32_t>(run.size()));
    }
    return contested;
}

TerminusMap terminuses_against(std::span<const LogEvent> events, const ContestedMap& contested) {
    // Ends and voids are collected before any end is judged, so a void counts wherever it stands
    // in the list.
    std::map<SessionKey, std::vector<EndPair>> candidates;
    std::set<Identity> sure_withdrawn;
    std::set<Identity> doubtfully_withdrawn;
    for (const auto& e : events) {
        if (const auto* end = e.kind.get<K::SessionEnd>()) {
            candidates[session_of(e)].emplace_back(e.seq, end->last_seq);
        } else if (const auto* v = e.kind.get<K::Void>()) {
            // The target's kind is not checked here: a void of a tap only adds an identity that no
            // session end looks up.
            if (v->supersedes.device != e.device_id) continue;
            Identity target{e.job_id, v->supersedes};
            if (contested.contains(identity_of(e)))
                doubtfully_withdrawn.insert(std::move(target));
            else
                sure_withdrawn.insert(std::move(target));
        }
    }
    TerminusMap out;
    for (auto& [session, pairs] : candidates) {
        Terminuses& t = out[session];
        for (const auto& pair : pairs) {
            Identity id{session.job, EventId{session.device, pair.first}};
            // A sure withdrawal is tested first and wins over doubt: a contested end named by an
            // uncontested void is withdrawn, not doubtful.
            if (sure_withdrawn.contains(id))
                t.withdrawn.push_back(pair);
            else if (contested.contains(id) || doubtfully_withdrawn.contains(id))
                t.doubtful.push_back(pair);
            else
                t.clear.push_back(pair);
        }
    }
    return out;
}

bool owes_a_terminus(std::span<const LogEvent> events, const SessionKey& session) {
    bool busy = false;
    bool seen = false;
    for (const auto& e : events) {
        if (e.job_id != session.job || e.device_id != session.device) continue;
        busy = busy || is_busy(e);
        seen = seen || is_seen(e);
    }
    // Both flags stay false when no event matches, so a session without events gives true as well.
    return busy || !seen;
}

IntegrityReport inspect(std::span<const LogEvent> events) {
    std::vector<Finding> findings;
    const ContestedMap contested = contested_ids(events);
    const TerminusMap terminuses = terminuses_against(events, contested);

    struct SessionFacts {
        std::vector<std::uint64_t> numbers;         // ascending, one per identity
        std::optional<std::uint64_t> highest_work;  // highest seq of kinds that count after an end
        bool busy = false;
        bool seen = false;
    };
    std::map<SessionKey, SessionFacts> sessions;
    // Each run adds one number however many variants it holds, so the gap check sees distinct,
    // ascending numbers.
    for (const auto& run : key_runs(events)) sessions[session_of(run.front())].numbers.push_back(run.front().seq);

    for (const auto& [id, variants] : contested)
        findings.push_back(Finding::ContestedSeq{SessionKey{id.job, id.id.device}, id.id.seq, variants});

    std::map<Identity, const LogEvent*> by_identity;
    std::map<Identity, std::vector<EventId>> superseders;
    std::map<std::pair<JobId, ProvisionalRef>, std::set<SubjectId>> bound;
    for (const auto& e : events) {
        auto& facts = sessions[session_of(e)];
        // Stays unset when a session holds only clock syncs, coverage and subject flags. A session
        // end counts itself, which is why the later comparison with end_seq is strict.
        if (counts_after_end(e)) facts.highest_work = std::max(facts.highest_work.value_or(0), e.seq);
        facts.busy = facts.busy || is_busy(e);
        facts.seen = facts.seen || is_seen(e);
        by_identity[identity_of(e)] = &e;  // a contested identity stands for its last variant
        if (const auto* target = supersedes_of(e)) superseders[Identity{e.job_id, *target}].push_back(e.id());
        if (const auto* b = e.kind.get<K::SubjectBound>()) {
            // A binding of another device's walk-up is reported and kept out of the bound map, so
            // it cannot make that walk-up contested.
            if (b->provisional.device != e.device_id)
                findings.push_back(Finding::ForeignBinding{e.job_id, e.device_id, b->provisional});
            else
                bound[{e.job_id, b->provisional}].insert(b->subject_id);
        }
    }

    for (const auto& [session, facts] : sessions) {
        const auto& numbers = facts.numbers;
        if (numbers.empty()) continue;
        const std::uint64_t first = numbers.front();
        const std::uint64_t highest = numbers.back();
        // Numbers are expected to start at 1: a first number of 4 reports 1 to 3 as missing.
        if (first >= 2) findings.push_back(Finding::SeqGap{session, 1, first - 1});
        for (std::size_t i = 1; i < numbers.size(); ++i) {
            // 3 followed by 7 reports 4 to 6. Numbers ascend strictly, so adding 1 to the earlier
            // one cannot overflow.
            if (numbers[i] > numbers[i - 1] + 1)
                findings.push_back(Finding::SeqGap{session, numbers[i - 1] + 1, numbers[i] - 1});
        }
        auto entry = terminuses.find(session);
        std::vector<EndPair> in_force;
        if (entry != terminuses.end()) {
            // Withdrawn ends are included, as their last_seq still tells how far the session ran.
            // With a highest number of 8, an end naming 10 reports 9 to 10 as missing.
            for (const auto& [end_seq, last_seq] : entry->second.all()) {
                if (last_seq > highest) findings.push_back(Finding::TruncatedSession{session, highest + 1, last_seq});
            }
            in_force = entry->second.in_force();
        }
        // A session whose only end was withdrawn lands here too, and since an end counts as work,
        // it is reported as missing one.
        if (in_force.empty()) {
            if (facts.busy || !facts.seen) findings.push_back(Finding::MissingSessionEnd{session});
        }
        if (in_force.size() >= 2) {
            // One entry per end event, ascending: two variants of an end at 9 give 9 twice.
            std::vector<std::uint64_t> at;
            for (const auto& pair : in_force) at.push_back(pair.first);
            findings.push_back(Finding::RepeatedSessionEnd{session, std::move(at)});
        }
        // An end at 9 is followed by work if the highest counted number is 11, and contradicts
        // itself if it names 7 as the last.
        for (const auto& [end_seq, last_seq] : in_force) {
            if (facts.highest_work && *facts.highest_work > end_seq)
                findings.push_back(Finding::EventsAfterSessionEnd{session, end_seq, *facts.highest_work});
            if (last_seq < end_seq) findings.push_back(Finding::InconsistentSessionEnd{session, end_seq, last_seq});
        }
    }

    for (auto& [target, list] : superseders) {
        // Variants of one contested event each add the same id; without removing the repeats a
        // single superseder would look like a branch.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        if (list.size() >= 2) findings.push_back(Finding::BranchedSupersession{target.job, target.id, list});
        for (const auto& s : list) {
            // The target's key was built with the superseder's job, so a supersession is looked up
            // only within its own job, and this session is the superseder's.
            SessionKey session{target.job, s.device};
            auto t_at = by_identity.find(target);
            // Without a target event there is no actor or kind to compare, so the remaining checks
            // are skipped.
            if (t_at == by_identity.end()) {
                findings.push_back(Finding::DanglingSupersession{session, s, target.id});
                continue;
            }
            Identity s_identity{target.job, s};
            // The lookup cannot miss: the pass that listed this superseder also entered its
            // identity.
            const LogEvent& s_event = *by_identity.at(s_identity);
            const LogEvent& t_event = *t_at->second;
            // A contested identity is represented by one variant only, whose actor may not be the
            // one meant, so actors are compared only when both sides are uncontested. The kind
            // check below has no such condition.
            if (!contested.contains(s_identity) && !contested.contains(target) &&
                s_event.actor_id != t_event.actor_id) {
                findings.push_back(
                    Finding::SupersessionAcrossActors{session, s, target.id, s_event.actor_id, t_event.actor_id});
            }
            if (!may_supersede(s_event, t_event))
                findings.push_back(Finding::MisdirectedSupersession{session, s, target.id});
        }
    }

    for (const auto& [walk_up, subjects] : bound) {
        // The subjects form a set, so binding a walk-up twice to the same subject is no conflict;
        // two different subjects are.
        if (subjects.size() >= 2)
            findings.push_back(Finding::ContestedBinding{walk_up.first, walk_up.second,
                                                         std::vector<SubjectId>(subjects.begin(), subjects.end())});
    }

    // Findings were added map by map, so this sort is what gives the report its order: by variant
    // index, then by fields. It removes nothing.
    std::sort(findings.begin(), findings.end());
    return IntegrityReport{std::move(findings)};
}

}  // namespace zev::event
