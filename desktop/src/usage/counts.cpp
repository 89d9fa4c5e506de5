/*
 * Counts a job in ordered stages: taps and bindings are resolved from the log, photos are grouped
 * under the tap that governs them in the matcher's plan, and the result is compared with the
 * decided plan to find what was moved or placed by hand. job_usage drives this, asking tappers who
 * made each tap and giving flag_counts the resolved bindings. Shares keyed by person id fill up
 * along the way and become the photographer records near the end. The JSON half writes these
 * records and reads them back, giving up on a record at the first field that fails.
 */
#include "desktop/src/usage/counts.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "core/event/resolution.hpp"
#include "core/match/distribution.hpp"
#include "core/saturating/saturating.hpp"
#include "core/support/try.hpp"

namespace zev::usage {

namespace {

// What one photographer has gathered while the count runs.
struct Share {
    // One length in milliseconds for each tap that still holds a dated photo; a tap left with a
    // single such photo adds 0.
    std::vector<std::int64_t> sittings;
    std::set<SubjectRef> subjects;
    std::uint64_t taps = 0;
    std::uint64_t photos = 0;
    std::uint64_t photos_reassigned = 0;
};

// A photo the matcher's plan delivers because of a tap.
struct Governed {
    std::optional<std::int64_t> instant;  // from the first such delivery
    EventId tap;                          // likewise
    std::set<SubjectId> subjects;
};

bool is_code(const matching::Basis& basis) { return std::holds_alternative<matching::Basis::Code>(basis.value); }
bool is_hand(const matching::Basis& basis) { return std::holds_alternative<matching::Basis::Decision>(basis.value); }

// The subject references a resolved tap names; none for a group, voided or
// undecided tap.
std::span<const SubjectRef> refs_of(const event::Tap& tap) {
    if (const auto* people = tap.subject.get<event::TapSubject::People>()) return people->subjects.refs();
    return {};
}

// The flag's standing as compared between events: the later instant, then
// the greater event id, then raised over cleared, then the greater
// `after_ms` (a missing one least).
using FlagStanding = std::tuple<std::int64_t, EventId, event::FlagState, std::optional<std::int64_t>>;

}  // namespace

// The first pass keeps an entry even for an event without an actor, because the entry marks the id
// as seen and lets a later repeat be noticed. The second pass copies out only the ids whose actor
// survived.
std::map<EventId, PersonId> tappers(const event::MergedLog& log, JobId job) {
    std::map<EventId, std::optional<PersonId>> seen;
    for (const event::LogEvent& event : log.events) {
        if (event.job_id != job) continue;
        std::optional<PersonId> actor;
        if (!event.actor_id.text.empty()) actor = event.actor_id;
        const auto [entry, added] = seen.try_emplace(event.id(), std::move(actor));
        // A repeat clears the actor even when both events name the same person. The id stays in
        // the map, so a third event cannot bring an actor back.
        if (!added) entry->second.reset();
    }
    std::map<EventId, PersonId> out;
    for (auto& [id, actor] : seen) {
        // The ids come in ascending order, so the end is the right hint for each insert and no
        // search is needed.
        if (actor) out.emplace_hint(out.end(), id, std::move(*actor));
    }
    return out;
}

// Keeps one standing per subject and flag kind and replaces it only with a greater one, so for
// given bindings the order of events in the log does not matter. Raised flags are counted after
// that, which lets a later clearing silence an earlier raising.
FlagCounts flag_counts(const event::MergedLog& log, JobId job, std::span<const event::SubjectBinding> bindings) {
    std::map<ProvisionalRef, SubjectId> bound;
    // If a provisional reference is bound twice, emplace keeps the first binding.
    for (const auto& binding : bindings) bound.emplace(binding.provisional, binding.subject_id);

    std::map<std::pair<SubjectRef, event::FlagKind>, FlagStanding> standing;
    for (const event::LogEvent& event : log.events) {
        if (event.job_id != job) continue;
        const auto* flag = event.kind.get<event::LogEventKind::SubjectFlag>();
        if (flag == nullptr) continue;
        SubjectRef subject = flag->subject;
        // The subject is exchanged before the key is built, so a flag raised on a walk-up and
        // cleared on the bound subject meet under one key. A walk-up without a binding keeps its
        // provisional reference and counts on its own.
        if (const auto* walk_up = std::get_if<ProvisionalRef>(&subject.value)) {
            if (const auto issued = bound.find(*walk_up); issued != bound.end()) subject = SubjectRef(issued->second);
        }
        std::int64_t instant = event.wall_ms;
        // The instant is lifted past after_ms: a wall_ms of 900 with an after_ms of 1000 ranks at
        // 1001, while a wall_ms of 1500 stays 1500. The saturating add keeps an after_ms at the
        // top of the range from overflowing.
        if (flag->after_ms) instant = std::max(instant, sat::add(*flag->after_ms, 1));
        FlagStanding candidate{instant, event.id(), flag->state, flag->after_ms};
        const auto key = std::pair{std::move(subject), flag->flag};
        const auto it = standing.find(key);
        if (it == standing.end()) {
            standing.emplace(key, std::move(candidate));
        } else if (it->second < candidate) {
            it->second = std::move(candidate);
        }
    }
    FlagCounts out;
    for (const auto& [key, kept] : standing) {
        if (std::get<event::FlagState>(kept) != event::FlagState::raised) continue;
        switch (key.second) {
            case event::FlagKind::absent:
                ++out.absent;
                break;
            case event::FlagKind::needs_review:
                ++out.needs_review;
                break;
            case event::FlagKind::eyes_closed:
                ++out.eyes_closed;
                break;
            case event::FlagKind::reshoot_requested:
                ++out.reshoot_requested;
                break;
        }
    }
    return out;
}

// The plan in matched says what governed a photo and decided says where it ended up, so the moved
// and hand-placed counts compare the two by frame key. The job id is taken from matched, and
// decided must belong to the same job.
JobUsage job_usage(const event::MergedLog& log, const matching::AssignmentPlan& matched,
                   const matching::AssignmentPlan& decided, std::span<const BodyKey> bodies,
                   std::uint64_t roster_subjects) {
    const JobId job = matched.job;
    JobUsage out;
    out.roster_subjects = roster_subjects;

    // 1-2. The resolved taps and bindings, and who tapped each event.
    const event::TapTimeline timeline = event::resolve(log, job);
    const auto tapper = tappers(log, job);
    std::map<std::string, Share> shares;
    // Makes the person's share on first use, so someone who tapped but has no photos still gets a
    // record. The result is null when the tap has no usable actor; such a tap then counts for the
    // job but for no photographer. The pointer stays good as more shares are added, because map
    // elements do not move.
    auto share_of = [&](const EventId& id) -> Share* {
        const auto person = tapper.find(id);
        if (person == tapper.end()) return nullptr;
        return &shares[person->second.text];
    };

    // 3-4. Taps, group taps and the subjects named. An undecided tap (an
    // identity two events hold, a broken or branched chain) is a tap the log
    // made, so it counts among the taps; the log does not settle whom it
    // names, so it adds no subject.
    std::vector<const event::Tap*> individual;
    std::set<SubjectRef> subjects;
    for (const event::Tap& tap : timeline.taps) {
        if (tap.subject.get<event::TapSubject::Group>() != nullptr) {
            ++out.group_taps;
            // Leaving here keeps group taps out of both the photographers' tap counts and the
            // sittings.
            continue;
        }
        ++out.taps;
        individual.push_back(&tap);
        const auto refs = refs_of(tap);
        subjects.insert(refs.begin(), refs.end());
        if (Share* share = share_of(tap.id)) {
            ++share->taps;
            share->subjects.insert(refs.begin(), refs.end());
        }
    }
    out.subjects = subjects.size();

    // 5. The photos the matcher delivers because of a tap.
    std::map<std::string, Governed> governed;
    for (const auto& delivery : matched.deliveries) {
        const auto* by_tap = std::get_if<matching::Basis::Tap>(&delivery.basis.value);
        if (by_tap == nullptr) continue;
        // A frame delivered to two subjects has two deliveries but one entry. The first sets the
        // instant and the tap and the later ones only add their subject, so the photo counts once
        // and for one tap.
        const auto [entry, added] = governed.try_emplace(delivery.frame);
        if (added) {
            entry->second.instant = delivery.corrected_at_ms;
            entry->second.tap = by_tap->tap;
        }
        entry->second.subjects.insert(delivery.subject);
    }

    // 6. What the decided plan delivers, and the group photos placed by hand.
    std::map<std::string, std::set<SubjectId>> decided_subjects;
    for (const auto& delivery : decided.deliveries) decided_subjects[delivery.frame].insert(delivery.subject);
    std::set<std::string> hand_groups;
    for (const auto& photo : decided.group_photos) {
        // The matcher places group photos too, so the basis has to be checked to pick out the
        // operator's.
        if (is_hand(photo.basis)) hand_groups.insert(photo.frame);
    }

    // 7. Whether the operator moved a photo the matcher had under `before`.
    auto moved = [&](const std::string& key, const std::set<SubjectId>& before) {
        // Whole sets are compared, so adding a subject is a move: {7} becoming {7, 9} counts. A
        // photo the decided plan no longer delivers is not a move by itself; it counts only if it
        // was made a group photo by hand.
        const auto now = decided_subjects.find(key);
        if (now != decided_subjects.end() && now->second != before) return true;
        return hand_groups.contains(key);
    };

    // 8. Photographers' photos, grouped under their governing tap.
    std::map<EventId, std::vector<const std::string*>> governed_by;
    for (const auto& [key, photo] : governed) {
        // The lists point at the keys inside governed, so that map must not lose entries while
        // they are in use.
        governed_by[photo.tap].push_back(&key);
        // Credit follows the matcher's plan: a photo the operator moved still counts among the
        // photos of whoever made its tap, and again as reassigned.
        if (Share* share = share_of(photo.tap)) {
            ++share->photos;
            if (moved(key, photo.subjects)) ++share->photos_reassigned;
        }
    }

    // 9. Sittings: from the earliest to the latest instant of the tap's
    // photos the decided plan still delivers to one of the tap's subjects.
    for (const event::Tap* tap : individual) {
        Share* share = share_of(tap->id);
        if (share == nullptr) continue;
        const auto photos = governed_by.find(tap->id);
        // A tap without photos adds no sitting at all, since a length of 0 would pull the median
        // down.
        if (photos == governed_by.end()) continue;
        std::set<SubjectId> issued;
        for (const SubjectRef& ref : refs_of(*tap)) {
            // Deliveries name subjects by issued id, so a reference that has none cannot match and
            // is left out.
            if (const SubjectId* id = ref.issued()) issued.insert(*id);
        }
        std::optional<std::int64_t> earliest;
        std::optional<std::int64_t> latest;
        for (const std::string* key : photos->second) {
            const Governed& photo = governed.at(*key);
            if (!photo.instant) continue;
            const auto now = decided_subjects.find(*key);
            if (now == decided_subjects.end()) continue;
            // One shared subject is enough. For a tap naming 7 and 8, a photo now delivered to 8
            // and 9 still stretches the sitting, while one delivered only to 9 does not.
            const bool still = std::ranges::any_of(now->second, [&](const SubjectId& s) { return issued.contains(s); });
            if (!still) continue;
            earliest = earliest ? std::min(*earliest, *photo.instant) : *photo.instant;
            latest = latest ? std::max(*latest, *photo.instant) : *photo.instant;
        }
        // Both ends are set together, so testing one covers the other. Instants 1000, 4000 and
        // 2500 give a sitting of 3000. When no photo passed the tests above, nothing is added.
        if (earliest) share->sittings.push_back(sat::sub(*latest, *earliest));
    }

    // 10. Photos the matcher delivers because of their carried code.
    std::map<std::string, std::set<SubjectId>> tagged;
    for (const auto& delivery : matched.deliveries) {
        // Keyed by frame, so a photo its code delivers to several subjects counts once, and the
        // gathered set is what the decided plan is compared with.
        if (is_code(delivery.basis)) tagged[delivery.frame].insert(delivery.subject);
    }
    out.photos_tagged = tagged.size();
    for (const auto& [key, before] : tagged) out.photos_tagged_reassigned += moved(key, before) ? 1 : 0;

    // 11. Photos the matcher did not place.
    std::set<std::string> unassigned;
    std::set<std::string> disagrees;
    std::set<std::string> unknown;
    // The sets fold repeats, so a frame listed more than once is one unassigned photo. An empty
    // status equals neither value and adds to the unassigned count alone.
    auto collect = [&](const std::string& key, std::optional<matching::FrameStatus> status) {
        unassigned.insert(key);
        if (status == matching::FrameStatus::TagDisagrees) disagrees.insert(key);
        if (status == matching::FrameStatus::UnknownTag) unknown.insert(key);
    };
    for (const auto& left : matched.left_behind) collect(left.frame, left.status);
    for (const auto& photo : matched.group_photos) collect(photo.frame, photo.status);
    out.photos_unassigned = unassigned.size();
    for (const auto& key : unassigned) {
        // Any delivery in the decided plan is enough here, whatever its basis, while a group photo
        // must have been placed by hand. A frame that meets both tests still counts once.
        if (decided_subjects.contains(key) || hand_groups.contains(key)) ++out.photos_placed_by_hand;
    }
    out.photos_tag_disagrees = disagrees.size();
    out.photos_unknown_tag = unknown.size();

    // 12. Flags standing.
    const FlagCounts flags = flag_counts(log, job, timeline.bindings);
    out.absent = flags.absent;
    out.needs_review = flags.needs_review;
    out.reshoot_requested = flags.reshoot_requested;

    // 13. Cameras and photos.
    std::vector<BodyKey> sorted(bodies.begin(), bodies.end());
    // std::unique drops only neighbouring repeats, so equal bodies must be brought together first.
    // Bodies A, B, A make 2 cameras and 3 photos.
    std::ranges::sort(sorted);
    out.cameras =
        static_cast<std::uint64_t>(std::ranges::distance(sorted.begin(), std::unique(sorted.begin(), sorted.end())));
    out.photos = bodies.size();

    // 14. Photographers, by person id.
    for (auto& [person, share] : shares) {
        // The map is walked in order of the person id text, so the list comes out the same
        // whatever order people tapped in.
        PhotographerUsage p;
        p.person_id = person;
        p.subjects = share.subjects.size();
        p.taps = share.taps;
        p.photos = share.photos;
        p.photos_reassigned = share.photos_reassigned;
        // The sittings are moved out and must not be read after this. When no distribution comes
        // back, the median stays unset, which is distinct from a median of 0.
        if (const auto median = matching::Distribution::from_values(std::move(share.sittings))) {
            p.sitting_p50_ms = median->median;
        }
        out.photographers.push_back(std::move(p));
    }
    return out;
}

// ---- JSON ----

json::Out write_json(const PhotographerUsage& p) {
    json::Out out = json::Out::object();
    out["person_id"] = p.person_id;
    out["subjects"] = p.subjects;
    out["taps"] = p.taps;
    out["photos"] = p.photos;
    out["photos_reassigned"] = p.photos_reassigned;
    // The key is written even without a median, as null, and the reader takes that null back as
    // unset.
    out["sitting_p50_ms"] = p.sitting_p50_ms ? json::Out(*p.sitting_p50_ms) : json::Out(nullptr);
    return out;
}

json::Out write_json(const JobUsage& u) {
    json::Out out = json::Out::object();
    out["cameras"] = u.cameras;
    out["photos"] = u.photos;
    out["photos_unassigned"] = u.photos_unassigned;
    out["photos_placed_by_hand"] = u.photos_placed_by_hand;
    out["photos_tagged"] = u.photos_tagged;
    out["photos_tagged_reassigned"] = u.photos_tagged_reassigned;
    out["photos_tag_disagrees"] = u.photos_tag_disagrees;
    out["photos_unknown_tag"] = u.photos_unknown_tag;
    out["roster_subjects"] = u.roster_subjects;
    out["subjects"] = u.subjects;
    out["taps"] = u.taps;
    out["group_taps"] = u.group_taps;
    out["absent"] = u.absent;
    out["needs_review"] = u.needs_review;
    out["reshoot_requested"] = u.reshoot_requested;
    // The array is made before the loop so that a job without photographers writes an empty list;
    // the reader requires this key.
    out["photographers"] = json::Out::array();
    for (const auto& p : u.photographers) out["photographers"].push_back(write_json(p));
    return out;
}

json::Out write_json(const Counted& counted) {
    json::Out out = json::Out::object();
    out["studio_id"] = counted.studio_id.value;
    out["usage"] = write_json(counted.usage);
    return out;
}

json::Result<PhotographerUsage> read_photographer_usage(const json::Value& v) {
    // The order of these keys is also the order of values in the array form, so changing it
    // changes how such records are read.
    auto r = ZEV_TRY(json::Record::open(
        v, "PhotographerUsage", {"person_id", "subjects", "taps", "photos", "photos_reassigned", "sitting_p50_ms"}));
    PhotographerUsage p;
    p.person_id = ZEV_TRY(r.required("person_id", json::read_string));
    p.subjects = ZEV_TRY(r.required("subjects", json::read_u64));
    p.taps = ZEV_TRY(r.required("taps", json::read_u64));
    p.photos = ZEV_TRY(r.required("photos", json::read_u64));
    p.photos_reassigned = ZEV_TRY(r.required("photos_reassigned", json::read_u64));
    p.sitting_p50_ms = ZEV_TRY(r.optional("sitting_p50_ms", json::read_i64));
    return p;
}

json::Result<JobUsage> read_job_usage(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(
        v, "JobUsage",
        {"cameras", "photos", "photos_unassigned", "photos_placed_by_hand", "photos_tagged", "photos_tagged_reassigned",
         "photos_tag_disagrees", "photos_unknown_tag", "roster_subjects", "subjects", "taps", "group_taps", "absent",
         "needs_review", "reshoot_requested", "photographers"}));
    JobUsage u;
    const auto zero = std::uint64_t{0};
    u.cameras = ZEV_TRY(r.required("cameras", json::read_u64));
    u.photos = ZEV_TRY(r.required("photos", json::read_u64));
    u.photos_unassigned = ZEV_TRY(r.required("photos_unassigned", json::read_u64));
    u.photos_placed_by_hand = ZEV_TRY(r.required("photos_placed_by_hand", json::read_u64));
    // A record without this count reads the same as one that counted none. The default covers
    // absence only; a value of the wrong type still fails.
    u.photos_tagged = ZEV_TRY(r.or_default("photos_tagged", json::read_u64, zero));
    u.photos_tagged_reassigned = ZEV_TRY(r.or_default("photos_tagged_reassigned", json::read_u64, zero));
    u.photos_tag_disagrees = ZEV_TRY(r.or_default("photos_tag_disagrees", json::read_u64, zero));
    u.photos_unknown_tag = ZEV_TRY(r.or_default("photos_unknown_tag", json::read_u64, zero));
    u.roster_subjects = ZEV_TRY(r.required("roster_subjects", json::read_u64));
    u.subjects = ZEV_TRY(r.required("subjects", json::read_u64));
    u.taps = ZEV_TRY(r.required("taps", json::read_u64));
    u.group_taps = ZEV_TRY(r.or_default("group_taps", json::read_u64, zero));
    u.absent = ZEV_TRY(r.required("absent", json::read_u64));
    u.needs_review = ZEV_TRY(r.required("needs_review", json::read_u64));
    u.reshoot_requested = ZEV_TRY(r.required("reshoot_requested", json::read_u64));
    u.photographers = ZEV_TRY(r.required(
        "photographers", [](const json::Value& list) { return json::read_array(list, read_photographer_usage); }));
    return u;
}

json::Result<Counted> read_counted(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "Counted", {"studio_id", "usage"}));
    Counted c;
    c.studio_id.value = ZEV_TRY(r.required("studio_id", json::read_i64));
    // The nested record goes through the job reader, so its defaults and refusals hold here as
    // well.
    c.usage = ZEV_TRY(r.required("usage", read_job_usage));
    return c;
}

}  // namespace zev::usage
