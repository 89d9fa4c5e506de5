/*
 * Turns a merged log into the view one device has of a job. `job_tally` first indexes the job's
 * events by identity and by what they supersede, then takes the resolved taps, finds each one's
 * standing link with `chain_head` and lets `whose` decide which counter of the subject's mark it
 * goes to. The live tap and the session's terminus follow from the same kept taps and from the
 * log's session ends. `tally` runs all of this and keeps the device's own part. The indexes and
 * the kept taps are pointers into the log and the timeline, so both must stay unchanged while they
 * are in use.
 */
#include "core/tally/tally.hpp"

#include <algorithm>
#include <limits>

namespace zev::tally {

namespace {

using K = event::LogEventKind;
constexpr std::uint32_t saturated = std::numeric_limits<std::uint32_t>::max();

std::uint32_t plus_one(std::uint32_t n) { return n == saturated ? n : n + 1; }
// Compares `b` with the room left above `a` before adding, so the sum cannot wrap: with `a` one
// below the maximum, a `b` of 1 still fits and a `b` of 2 gives the maximum.
std::uint32_t add(std::uint32_t a, std::uint32_t b) { return b > saturated - a ? saturated : a + b; }

// A new entry takes its time from the first tap rather than from zero, so the maximum is right for
// negative times too. Taps at 40 and then 30 leave {40, 2}.
void count_into(std::optional<PeerTaps>& entry, std::int64_t wall_ms) {
    if (!entry) entry = PeerTaps{wall_ms, 0};
    entry->taps = plus_one(entry->taps);
    entry->at_ms = std::max(entry->at_ms, wall_ms);
}

}  // namespace

// Each standing tap went to just one of the three counters for this subject, so adding them counts
// none twice.
std::uint32_t SubjectMark::taps() const {
    std::uint32_t total = tap ? tap->taps : 0;
    if (elsewhere) total = add(total, elsewhere->taps);
    if (colleagues) total = add(total, colleagues->taps);
    return total;
}

// The step limit makes the walk end even if events supersede one another in a ring. A fork, where
// two events supersede the same link, stops it at the link before the fork. With `revisions` 0 the
// tap's own id comes back whatever the index holds.
EventId chain_head(const SupersessionIndex& superseded_by, const event::Tap& tap) {
    EventId link = tap.id;
    for (std::uint32_t step = 0; step < tap.revisions; ++step) {
        auto next = superseded_by.find(link);
        if (next == superseded_by.end() || next->second.size() != 1) break;
        link = next->second.front();
    }
    return link;
}

// The device is asked first, and by the standing link, not the original tap: a colleague's tap
// corrected on this device counts as this device's. ThisPerson needs both the tap and its standing
// link to be by the person, so a correction by somebody else on another device moves the tap to
// Others.
Authorship whose(const IdentityIndex& identities, const std::optional<PersonId>& person, const DeviceId& device,
                 const event::Tap& tap, const EventId& head) {
    if (head.device == device) return Authorship::ThisDevice;
    if (!person || identities.empty()) return Authorship::Others;
    auto by_person = [&](const EventId& id) {
        // An id borne by two events has no certain actor, so it is never credited to the person.
        auto at = identities.find(id);
        return at != identities.end() && at->second.size() == 1 && at->second.front()->actor_id == *person;
    };
    return by_person(tap.id) && by_person(head) ? Authorship::ThisPerson : Authorship::Others;
}

JobTally job_tally(const event::MergedLog& log, const event::SessionKey& key, const std::optional<PersonId>& person) {
    IdentityIndex identities;
    SupersessionIndex superseded_by;
    for (const auto& e : log.events) {
        // Other jobs must stay out of the indexes: an equal id there would make an identity of
        // this job look contested, and a superseding event there would look like a fork.
        if (e.job_id != key.job) continue;
        identities[e.id()].push_back(&e);
        if (const auto* c = e.kind.get<K::Correction>()) superseded_by[c->supersedes].push_back(e.id());
        if (const auto* v = e.kind.get<K::Void>()) superseded_by[v->supersedes].push_back(e.id());
    }

    event::TapTimeline timeline = event::resolve(log, key.job);

    std::vector<const event::Tap*> kept;
    for (const auto& tap : timeline.taps) {
        auto at = identities.find(tap.id);
        if (at == identities.end()) continue;
        // One tap among the events sharing an id is enough to keep it. Whether a contested tap
        // counts is left to its resolved subject further down.
        bool is_tap = std::any_of(at->second.begin(), at->second.end(), [](const event::LogEvent* e) {
            return e->kind.get<K::Tap>() || e->kind.get<K::GroupTap>();
        });
        if (is_tap) kept.push_back(&tap);
    }
    // The loops below depend on this order: the last tap visited supplies the device's mark for a
    // subject, and the last one of this device becomes the live candidate.
    std::sort(kept.begin(), kept.end(), [](const event::Tap* a, const event::Tap* b) { return a->id < b->id; });

    JobTally out{key, {}, log.report.summary(), timeline.bindings, {}, {}, std::nullopt, Terminus{Terminus::Open{}}};
    std::map<SubjectRef, SubjectMark> marks;
    std::map<SubjectRef, std::uint32_t> own_taps;
    for (const event::Tap* tap : kept) {
        const EventId head = chain_head(superseded_by, *tap);
        const Authorship authorship = whose(identities, person, key.device, *tap, head);
        if (const auto* group = tap->subject.get<event::TapSubject::Group>()) {
            // A group tap whose standing link lies on another device is left out altogether, even
            // if it was first made here.
            if (authorship == Authorship::ThisDevice)
                out.groups.push_back(GroupMark{group->field, group->anchor, head, tap->wall_ms});
            continue;
        }
        const auto* people = tap->subject.get<event::TapSubject::People>();
        if (!people) continue;  // voided or undecided taps count nowhere
        // Ownership looks at the original tap and not at its standing link, so it can differ from
        // `authorship`. With a person given, that person's taps on other devices are own taps too;
        // without one, the device in the tap's id decides.
        bool own;
        if (person) {
            const auto& holders = identities.at(tap->id);
            own = holders.size() == 1 && holders.front()->actor_id == *person;
        } else {
            own = tap->id.device == key.device;
        }
        for (const auto& subject : people->subjects) {
            if (own) own_taps[subject] = plus_one(own_taps[subject]);
            auto [entry, fresh] =
                marks.try_emplace(subject, SubjectMark{std::nullopt, std::nullopt, subject, std::nullopt});
            SubjectMark& mark = entry->second;
            switch (authorship) {
                case Authorship::ThisDevice: {
                    // The count must be read before the mark is replaced. Two taps, A1 at 10 and
                    // A2 at 20, leave the head and time of A2 with a count of 2. The time is that
                    // of the last tap in id order, not the largest as in `count_into`, and a
                    // correction does not change it.
                    std::uint32_t taps = mark.tap ? plus_one(mark.tap->taps) : 1;
                    mark.tap = TapMark{head, std::vector<SubjectRef>(people->subjects.begin(), people->subjects.end()),
                                       subject, tap->wall_ms, taps};
                    break;
                }
                case Authorship::ThisPerson:
                    count_into(mark.elsewhere, tap->wall_ms);
                    break;
                case Authorship::Others:
                    count_into(mark.colleagues, tap->wall_ms);
                    break;
            }
        }
    }

    const event::TerminusMap terminuses = event::terminuses_against(log.events, event::contested_ids(log.events));
    const auto entry = terminuses.find(key);

    // Live: the last kept tap of this device, and never an earlier one.
    const event::Tap* latest = nullptr;
    // Goes by the device that made the tap, whoever corrected it later, and runs to the end
    // because the last match wins.
    for (const event::Tap* tap : kept)
        if (tap->id.device == key.device) latest = tap;
    if (latest && !latest->subject.get<event::TapSubject::Voided>() &&
        !latest->subject.get<event::TapSubject::Undecided>()) {
        bool ended_after = false;
        if (entry != terminuses.end()) {
            // Looks at all ends, withdrawn ones included, so voiding a session end does not bring
            // the tap back to life. An end at 1 followed by a tap at 2 leaves the tap live.
            for (const auto& [end_seq, last_seq] : entry->second.all())
                if (end_seq > latest->id.seq) ended_after = true;
        }
        const EventId head = chain_head(superseded_by, *latest);
        // A tap made here but last corrected on another device is not live, which keeps
        // `Live::head` an event of this device.
        if (!ended_after && head.device == key.device) {
            Live live{head, LiveTarget{LiveTarget::People{}}, latest->wall_ms, false};
            if (const auto* people = latest->subject.get<event::TapSubject::People>()) {
                live.target.value =
                    LiveTarget::People{std::vector<SubjectRef>(people->subjects.begin(), people->subjects.end())};
                for (const auto& subject : people->subjects) {
                    auto count = own_taps.find(subject);
                    // The latest tap may itself be in this count, so only a count above 1 means a
                    // repeat. One such subject among those named is enough.
                    if (count != own_taps.end() && count->second > 1) live.repeat = true;
                }
            } else if (const auto* group = latest->subject.get<event::TapSubject::Group>()) {
                live.target.value = LiveTarget::Group{group->field, group->anchor};
            }
            out.live = std::move(live);
        }
    }

    // With no entry for this session the terminus stays Open, as `out` was set up.
    if (entry != terminuses.end()) {
        const auto& t = entry->second;
        if (t.clear.empty() && t.doubtful.empty()) {
            out.terminus.value = Terminus::Open{};
        } else if (t.clear.size() == 1 && t.doubtful.empty()) {
            // Only a single clear end with no doubtful one beside it counts as Ended; two clear
            // ends, or one doubtful end alone, are Disputed.
            out.terminus.value = Terminus::Ended{EventId{key.device, t.clear.front().first}};
        } else {
            std::vector<EventId> ends;
            for (const auto& [end_seq, last_seq] : t.in_force()) {
                EventId id{key.device, end_seq};
                // Only neighbours are compared, so dropping repeats relies on equal ends standing
                // together in `in_force()`. Two contested ends at 2 give one id.
                if (ends.empty() || ends.back() != id) ends.push_back(std::move(id));
            }
            out.terminus.value = Terminus::Disputed{std::move(ends)};
        }
    }

    out.subjects.reserve(marks.size());
    // The map's order gives the subjects in SubjectRef order.
    for (auto& [subject, mark] : marks) out.subjects.push_back(std::move(mark));
    out.flags = event::flags(log, key);
    return out;
}

// Moving the parts out is fine because `full` is local. Subjects known only through other devices
// have no `tap` and drop out, while `person` still matters through the live tap's `repeat`.
DeviceTally tally(const event::MergedLog& log, const event::SessionKey& key, const std::optional<PersonId>& person) {
    JobTally full = job_tally(log, key, person);
    DeviceTally out{std::move(full.key),     {},
                    std::move(full.summary), std::move(full.flags),
                    std::move(full.groups),  std::move(full.live),
                    std::move(full.terminus)};
    for (auto& mark : full.subjects)
        if (mark.tap) out.taps.push_back(std::move(*mark.tap));
    return out;
}

}  // namespace zev::tally
