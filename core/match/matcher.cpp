/*
 * Files each photo under the last tap its body's phone made at or before the corrected shutter
 * instant. `assign` groups taps and missing numbers by calibration partition, gives each photo a
 * first status, sorts the photos, lets `settle_partition` work on each partition, and last weighs
 * the photos' own codes. The per-partition lists share one index, and `nearby` and `spans_a_hole`
 * rely on taps in instant order and holes in ascending order. A code is weighed against the
 * settled status, so that step must stay last.
 */
#include "core/match/matcher.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/saturating/saturating.hpp"
#include "core/match/settle.hpp"

namespace zev::matching {

namespace {

using event::TapSubject;

// One finding adds at most this many numbers past its first.
constexpr std::uint64_t HOLE_SPAN = 4096;

// Stands in for the list of a photo without a target, so `weigh` treats it like a target that has
// no refs.
const std::vector<SubjectRef>* no_refs() { return nullptr; }

std::vector<SubjectRef> refs_of(const SubjectSet& set) { return {set.begin(), set.end()}; }

std::optional<FrameTarget> target_of(const event::Tap& tap) {
    if (const auto* people = tap.subject.get<TapSubject::People>())
        return FrameTarget{FrameTarget::Subjects{refs_of(people->subjects)}};
    if (const auto* group = tap.subject.get<TapSubject::Group>())
        return FrameTarget{GroupTarget{group->anchor, group->field}};
    // Voided and undecided taps name nobody, so a photo filed under one keeps its tap but has no
    // target.
    return std::nullopt;
}

// The segment in force at `shot_at_ms`: the first one before the first start,
// else the last one starting at or before the instant.
const OffsetSegment* segment_at(const BodyCalibration& body, std::int64_t shot_at_ms) {
    const auto& segments = body.segments;
    if (segments.empty()) return nullptr;
    // The search needs segments in ascending `from_ms`. With starts 100 and 500, an instant of 50
    // or 100 takes the first segment and 700 the second.
    auto after = std::partition_point(segments.begin(), segments.end(),
                                      [&](const OffsetSegment& s) { return s.from_ms <= shot_at_ms; });
    if (after == segments.begin()) return &segments.front();
    return &*(after - 1);
}

// The later of two tags for one photo keeps the entry only when identical.
std::unordered_map<std::string, Tagged> fold_tags(std::span<const FrameTag> tags) {
    std::unordered_map<std::string, Tagged> folded;
    for (const auto& tag : tags) {
        auto [it, fresh] = folded.try_emplace(tag.frame, tag.tagged);
        // Once unknown, an entry stays unknown whatever follows: A, A keeps A, while A, B, A ends
        // unknown. The result does not depend on the order of the tags.
        if (!fresh && !(it->second == tag.tagged)) it->second = Tagged::unknown();
    }
    return folded;
}

// Splits the neighbours into the subject lists a code may match and a flag saying that at least
// one neighbour could not be relied on.
Between offer_of(const std::vector<NearbyTap>& nearby) {
    Between between;
    for (const auto& n : nearby) {
        if (n.vouched)
            between.candidates.push_back(*n.vouched);
        else
            between.any_unvouched = true;
    }
    return between;
}

// Weighs a photo's own code against what the taps made of it.
void weigh(FrameAssignment& a, const Tagged& entry, bool timeline_names_a_group) {
    // Null when the tag gives no subject list; the cases below then report UnknownTag, except for
    // a calibration photo, which is left alone.
    const auto* code = entry.refs();
    auto file_by_code = [&] {
        a.status = FrameStatus::Tagged;
        a.target = FrameTarget{FrameTarget::Subjects{*code}};
    };
    switch (a.status) {
        case FrameStatus::CalibrationFrame:
            return;
        case FrameStatus::Assigned:
        case FrameStatus::Boundary:
            if (!code) {
                a.status = FrameStatus::UnknownTag;
            } else {
                const auto* filed = a.target ? a.target->refs() : no_refs();
                // The lists are compared element by element, so order counts. On a disagreement
                // the target stays the one from the tap.
                if (!filed || *filed != *code) a.status = FrameStatus::TagDisagrees;
            }
            return;
        case FrameStatus::Undecided:
        case FrameStatus::BeforeFirstTap: {
            if (!code) {
                a.status = FrameStatus::UnknownTag;
                return;
            }
            // No tap is close enough to compete. Before the first tap the code is then the only
            // evidence and files the photo; an undecided photo stays as it is.
            if (a.nearby.empty()) {
                if (a.status == FrameStatus::BeforeFirstTap) file_by_code();
                return;
            }
            const auto offer = offer_of(a.nearby);
            // The photo may belong to the unvouched neighbour, whose subjects are not known here,
            // so the code can be neither confirmed nor contradicted.
            if (offer.any_unvouched) return;
            if (std::ranges::find(offer.candidates, *code) != offer.candidates.end())
                file_by_code();
            else
                a.status = FrameStatus::TagDisagrees;
            return;
        }
        case FrameStatus::Uncalibrated:
            if (!code)
                a.status = FrameStatus::UnknownTag;
            else if (!timeline_names_a_group)
                file_by_code();
            return;
        case FrameStatus::VoidedSubject:
        case FrameStatus::UnresolvedSubject:
        case FrameStatus::MissingTaps:
            // A readable code does not lift these statuses; it is only kept in the photo's
            // `tagged`.
            if (!code) a.status = FrameStatus::UnknownTag;
            return;
        case FrameStatus::Tagged:
        case FrameStatus::TagDisagrees:
        case FrameStatus::UnknownTag:
            return;  // not reached: only weighing makes these
    }
}

}  // namespace

std::string_view kebab_name(FrameStatus status) {
    switch (status) {
        case FrameStatus::Assigned:
            return "assigned";
        case FrameStatus::Boundary:
            return "boundary";
        case FrameStatus::Tagged:
            return "tagged";
        case FrameStatus::Undecided:
            return "undecided";
        case FrameStatus::TagDisagrees:
            return "tag-disagrees";
        case FrameStatus::UnknownTag:
            return "unknown-tag";
        case FrameStatus::BeforeFirstTap:
            return "before-first-tap";
        case FrameStatus::Uncalibrated:
            return "uncalibrated";
        case FrameStatus::VoidedSubject:
            return "voided-subject";
        case FrameStatus::UnresolvedSubject:
            return "unresolved-subject";
        case FrameStatus::MissingTaps:
            return "missing-taps";
        case FrameStatus::CalibrationFrame:
            return "calibration-frame";
    }
    // Each case above returns, so only a value none of them lists gets here.
    return "assigned";
}

Holes holes_of(std::span<const event::Finding> findings, const DeviceId& device, JobId job) {
    Holes holes;
    auto add = [&](const event::SessionKey& session, std::uint64_t from, std::uint64_t through) {
        // Findings about another phone or job, and ranges that end before they start, add nothing.
        if (session.device != device || session.job != job || through < from) return;
        // Saturates instead of wrapping near the top of the range. A gap from 10 through 10,000 is
        // cut at 4,106, which makes 4,097 numbers.
        const std::uint64_t span_end = from > UINT64_MAX - HOLE_SPAN ? UINT64_MAX : from + HOLE_SPAN;
        const std::uint64_t last = std::min(span_end, through);
        for (std::uint64_t seq = from;; ++seq) {
            holes.push_back(seq);
            // Tested after the push and before the increment, so a range ending at UINT64_MAX
            // stops instead of wrapping to 0.
            if (seq == last) break;
        }
    };
    for (const auto& finding : findings) {
        if (const auto* gap = finding.get<event::Finding::SeqGap>())
            add(gap->session, gap->missing_from, gap->missing_through);
        else if (const auto* cut = finding.get<event::Finding::TruncatedSession>())
            add(cut->session, cut->missing_from, cut->missing_through);
    }
    // `spans_a_hole` searches this list by halves and reads its back as the greatest number, and
    // `nearby` reads its front as the least. Overlapping findings may repeat a number.
    std::ranges::sort(holes);
    holes.erase(std::unique(holes.begin(), holes.end()), holes.end());
    return holes;
}

bool spans_a_hole(std::span<const event::Tap* const> taps, std::size_t index, const Holes& holes) {
    if (index >= taps.size() || holes.empty()) return false;
    const std::uint64_t seq = taps[index]->id.seq;
    // After the last tap there is no upper bound, so any missing number above its own counts.
    if (index + 1 == taps.size()) return holes.back() > seq;
    // Taps run in instant order; a phone's clock may step back, so the next
    // tap's seq can be the smaller one. Either way only numbers strictly
    // between the two count.
    const std::uint64_t next = taps[index + 1]->id.seq;
    const std::uint64_t low = std::min(seq, next), high = std::max(seq, next);
    // The first missing number above `low`. Between taps 5 and 9, a missing 7 counts and a missing
    // 9 does not; between 5 and 6 nothing can.
    auto it = std::ranges::upper_bound(holes, low);
    return it != holes.end() && *it < high;
}

std::vector<NearbyTap> nearby(std::span<const event::Tap* const> taps, std::int64_t at_ms, const Holes& holes) {
    const std::size_t n = taps.size();
    // Taps before index `c` are at or before the instant, those from `c` on are after it. With c =
    // 3, closeness to the previous tap alone gives taps 1 and 2, to the next alone 2 and 3, to
    // both 1, 2 and 3, and to neither an empty list.
    const std::size_t c = count_at_or_before(taps, at_ms);
    const bool near_previous = c > 0 && sat::sub(at_ms, taps[c - 1]->wall_ms) < BOUNDARY_MS;
    const bool near_next = c < n && sat::sub(taps[c]->wall_ms, at_ms) < BOUNDARY_MS;
    std::size_t start = c;
    if (c == 0)
        start = 0;
    else if (near_previous)
        start = c >= 2 ? c - 2 : 0;
    else if (near_next)
        start = c - 1;
    const std::size_t end = near_next ? c + 1 : c;

    std::vector<NearbyTap> out;
    for (std::size_t i = start; i < end; ++i) {
        const event::Tap& tap = *taps[i];
        NearbyTap entry{tap.id, std::nullopt};
        const auto* people = tap.subject.get<TapSubject::People>();
        // Only a people tap with no number missing between it and its successor is vouched for.
        // The others are still listed, without subjects, so `weigh` can see that something is
        // uncertain.
        if (!spans_a_hole(taps, i, holes) && people) {
            // The first tap is vouched for as a neighbour of photos before it
            // only when no number below its own went missing.
            const bool leading = i == 0 && (c == 0 || (c == 1 && near_previous));
            // With a first tap numbered 4 and number 2 missing, a lost tap may have come before
            // it.
            const bool hidden_before = leading && !holes.empty() && holes.front() < tap.id.seq;
            if (!hidden_before) entry.vouched = refs_of(people->subjects);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

MatchOutcome assign(const MatchInput& input) {
    const Calibration& calibration = input.calibration;
    const auto partitions = calibration.partitions();

    // The keys of these maps are views into `partitions` and the input, so both must outlive them
    // unchanged.
    std::map<std::string_view, std::size_t> partition_of_body;
    std::map<std::string_view, std::size_t> partition_of_device;
    for (std::size_t p = 0; p < partitions.size(); ++p) {
        partition_of_device.emplace(partitions[p].device.text, p);
        for (const auto& body : partitions[p].bodies) partition_of_body[body.text] = p;
    }
    std::map<std::string_view, const BodyCalibration*> calibration_of_body;
    for (const auto& body : calibration.bodies) calibration_of_body.emplace(body.body.text, &body);

    // Each partition's taps, in instant order (then seq, for equal instants).
    std::vector<PartitionTaps> taps(partitions.size());
    bool timeline_names_a_group = false;
    for (const auto& tap : input.timeline.taps) {
        // Checked before the phone is looked up, so a group tap on a phone without a partition
        // counts too.
        if (tap.subject.get<TapSubject::Group>()) timeline_names_a_group = true;
        if (auto it = partition_of_device.find(tap.device.text); it != partition_of_device.end())
            taps[it->second].push_back(&tap);
    }
    auto tap_order = [](const event::Tap* a, const event::Tap* b) {
        if (a->wall_ms != b->wall_ms) return a->wall_ms < b->wall_ms;
        return a->id < b->id;
    };
    // The comparison matters here because `tap_order` makes neighbours in the list neighbours in
    // time, which all index arithmetic on `taps` below assumes.
    for (auto& list : taps)
        if (!std::ranges::is_sorted(list, tap_order)) std::ranges::sort(list, tap_order);

    std::vector<Holes> holes;
    holes.reserve(partitions.size());
    for (const auto& partition : partitions)
        holes.push_back(holes_of(input.findings, partition.device, input.timeline.job));

    // Filing pass, in input order.
    constexpr std::size_t no_partition = SIZE_MAX;
    std::vector<FrameAssignment> filed;
    std::vector<std::size_t> filed_partition;
    filed.reserve(input.frames.size());
    filed_partition.reserve(input.frames.size());
    std::vector<BodyKey> unplaced;
    for (const auto& frame : input.frames) {
        FrameAssignment a;
        a.frame = frame.id;
        a.body = frame.body;
        a.shot_at_ms = frame.shot_at_ms;
        std::size_t p = no_partition;
        if (auto it = partition_of_body.find(frame.body.text); it != partition_of_body.end()) {
            p = it->second;
            a.device = partitions[p].device;
        } else {
            unplaced.push_back(frame.body);
        }
        // Pushed once per photo before any `continue`, which keeps this list parallel to `filed`.
        filed_partition.push_back(p);

        // Comes before any use of the clock: a picture of a clock screen gets no corrected instant
        // and no tap, however close one is.
        if (calibration.is_calibration_photo(frame.id)) {
            a.status = FrameStatus::CalibrationFrame;
            filed.push_back(std::move(a));
            continue;
        }
        std::optional<std::int64_t> corrected;
        if (p != no_partition) {
            if (auto it = calibration_of_body.find(frame.body.text); it != calibration_of_body.end()) {
                const auto* segment = segment_at(*it->second, frame.shot_at_ms);
                std::int64_t sum = 0;
                // A missing segment, a segment without an offset and a sum that overflows all
                // leave `corrected` empty, and the photo becomes Uncalibrated.
                if (segment && segment->offset_ms &&
                    !__builtin_add_overflow(frame.shot_at_ms, *segment->offset_ms, &sum))
                    corrected = sum;
            }
        }
        if (!corrected) {
            a.status = FrameStatus::Uncalibrated;
            filed.push_back(std::move(a));
            continue;
        }
        const std::int64_t x = *corrected;
        a.corrected_at_ms = x;
        const auto& own_taps = taps[p];
        // Tap `c - 1` is the last at or before the photo and tap `c` the first after it. A tap at
        // the very same instant counts as before, with a gap of 0.
        const std::size_t c = count_at_or_before(own_taps, x);
        const bool has_next = c < own_taps.size();
        if (has_next) a.gap_after_ms = sat::sub(own_taps[c]->wall_ms, x);
        if (c == 0) {
            a.status = FrameStatus::BeforeFirstTap;
            a.nearby = nearby(own_taps, x, holes[p]);
            filed.push_back(std::move(a));
            continue;
        }
        const event::Tap& tap = *own_taps[c - 1];
        a.tap = tap.id;
        a.gap_before_ms = sat::sub(x, tap.wall_ms);
        a.target = target_of(tap);
        // Tested first, since a lost tap may be the photo's real one and then the kind of this tap
        // proves nothing. With taps 5 and 8 and 6 missing, a photo between them is MissingTaps
        // even right after tap 5. The target set above stays.
        if (spans_a_hole(own_taps, c - 1, holes[p])) {
            a.status = FrameStatus::MissingTaps;
        } else if (tap.subject.get<TapSubject::Voided>()) {
            a.status = FrameStatus::VoidedSubject;
        } else if (tap.subject.get<TapSubject::Undecided>()) {
            a.status = FrameStatus::UnresolvedSubject;
        } else if (*a.gap_before_ms < BOUNDARY_MS || (has_next && *a.gap_after_ms < BOUNDARY_MS)) {
            a.status = FrameStatus::Boundary;
            a.nearby = nearby(own_taps, x, holes[p]);
        } else {
            a.status = FrameStatus::Assigned;
        }
        filed.push_back(std::move(a));
    }

    // Sort by body, shutter instant, photo id; stable. A day has a handful
    // of bodies: each goes by its rank among them, so the sort reads the
    // photos' ids only where a body's instants tie, not each assignment.
    std::map<std::string_view, std::uint32_t> body_rank;
    // The keys view strings inside `filed`, so the ranks must be read before the assignments are
    // moved below.
    for (const auto& a : filed) body_rank.emplace(a.body.text, 0);
    std::uint32_t rank = 0;
    // The map iterates in name order, so comparing ranks gives the same result as comparing body
    // names.
    for (auto& [body, r] : body_rank) r = rank++;
    struct SortKey {
        std::uint32_t body;
        std::int64_t shot_at_ms;
        std::size_t index;
    };
    std::vector<SortKey> keys;
    keys.reserve(filed.size());
    for (std::size_t i = 0; i < filed.size(); ++i)
        keys.push_back(SortKey{body_rank.find(filed[i].body.text)->second, filed[i].shot_at_ms, i});
    std::ranges::sort(keys, [&](const SortKey& l, const SortKey& r) {
        if (l.body != r.body) return l.body < r.body;
        if (l.shot_at_ms != r.shot_at_ms) return l.shot_at_ms < r.shot_at_ms;
        if (const int by_id = filed[l.index].frame.compare(filed[r.index].frame); by_id != 0) return by_id < 0;
        // The input position breaks the last tie; `std::ranges::sort` alone does not promise to
        // keep equal entries in order.
        return l.index < r.index;
    });
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const SortKey& key : keys) order.push_back(key.index);
    std::vector<std::vector<std::size_t>> members(partitions.size());
    // Holds positions in the sorted list, ascending, while `filed_partition` still goes by input
    // position. It must be filled before the loop below overwrites `order`.
    for (std::size_t i = 0; i < order.size(); ++i)
        if (const std::size_t p = filed_partition[order[i]]; p != no_partition) members[p].push_back(i);
    // Into that order in place, one cycle of the permutation at a time: a
    // day's assignments are not moved into a second list as large.
    for (std::size_t start = 0; start < order.size(); ++start) {
        // A place whose entry names itself is done. For order 2, 0, 1: place 0 takes entry 2,
        // place 2 takes entry 1, and place 1 takes the held entry 0. Each finished place is marked
        // with its own index, so no cycle runs twice.
        if (order[start] == start) continue;
        FrameAssignment held = std::move(filed[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            filed[at] = std::move(filed[from]);
            order[at] = at;
            at = from;
        }
        filed[at] = std::move(held);
        order[at] = at;
    }
    MatchOutcome outcome;
    outcome.assignments = std::move(filed);

    // Photos of a body without a partition are in no member list and keep their status from the
    // filing pass.
    for (std::size_t p = 0; p < partitions.size(); ++p)
        settle_partition(outcome.assignments, members[p], taps[p], holes[p]);

    // The list has one entry per photo so far; this leaves each body once, in order.
    std::ranges::sort(unplaced);
    unplaced.erase(std::unique(unplaced.begin(), unplaced.end()), unplaced.end());
    outcome.unplaced_bodies = std::move(unplaced);

    if (!input.tags.empty()) {
        const auto codes = fold_tags(input.tags);
        for (auto& a : outcome.assignments) {
            auto it = codes.find(a.frame);
            if (it == codes.end()) continue;
            // Recorded even where `weigh` changes nothing, as for a calibration photo.
            a.tagged = it->second;
            weigh(a, it->second, timeline_names_a_group);
        }
    }
    return outcome;
}

}  // namespace zev::matching
