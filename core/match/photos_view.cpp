/*
 * Draws the photo view of one job: a row per readable photo, plus counts, unplaced bodies and held
 * screens. draw() fills in absent clock inputs, runs the match where there is one, indexes its
 * taps and assignments, and then has row() join each photo with its offset, filing, operator's
 * move, code and ruler. Rows share a Context whose pointers and string views reach into the inputs
 * and the Matched, so neither may change or go away while rows are drawn. Instants of taps and log
 * events are moved by a wall offset before they are shown.
 */
#include "core/match/photos_view.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "core/saturating/saturating.hpp"

namespace zev::matching {

namespace {

using matching::FrameAssignment;
using matching::FrameStatus;

// Signed, so zones west of UTC come out negative: -210 minutes gives -12,600,000 ms.
std::int64_t minutes_ms(std::int32_t minutes) { return sat::mul(minutes, 60'000); }

// One phone's log as the ruler reads it; instants on the phones' clocks. The
// merged log's order puts each list in ascending sequence order.
struct PhoneLog {
    // Borrowed from the `input.timeline` of the Matched that owns this log. That vector must not
    // grow once these are taken.
    std::vector<const event::Tap*> taps;
    std::vector<std::pair<std::uint64_t, std::int64_t>> events;  // (seq, wall instant)
    std::vector<std::uint64_t> session_ends;
    std::vector<std::pair<std::uint64_t, std::int64_t>> resumes;
    // Compares with the previous kept event only, so a repeat is caught only when it directly
    // follows its twin within the phone's events. The first copy wins.
    std::optional<std::uint64_t> last_seq;  // of the event kept last, for skipping repeats
};

// A tap of the match input: its instant and its place in its phone's log.
struct TapAt {
    std::int64_t at_ms = 0;
    const PhoneLog* log = nullptr;
    std::size_t index = 0;
};

// Taps are looked up several times for every row; by hash rather than by
// ordered comparison of their devices' names.
struct EventIdHash {
    std::size_t operator()(const EventId& id) const noexcept {
        // Mixes device and sequence number, because phones number their events separately and the
        // same seq can occur on several of them.
        const std::size_t h = std::hash<std::string_view>{}(id.device.text);
        return h ^ (std::hash<std::uint64_t>{}(id.seq) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

// What the rows need of a match that ran.
struct Matched {
    // Everything below points into this member or into `logs`. Moving a Matched keeps those
    // pointers good, since vector buffers and map nodes change owner without changing address; a
    // copy would still point into the original.
    matching::MatchInput input;
    matching::MatchOutcome outcome;
    const std::map<std::string, matching::Tagged>* held_back = nullptr;
    std::map<DeviceId, PhoneLog> logs;
    std::unordered_map<EventId, TapAt, EventIdHash> taps;
    std::vector<TapNamesDto> tap_names;  // whom each tap of `input` names, in its order, made once
};

// What every row of one view reads.
struct Context {
    const ViewInputs& in;
    const clock::Calibration* calibration = nullptr;
    const Matched* matched = nullptr;
    std::unordered_map<std::string_view, const FrameAssignment*> assignments{};
    std::set<std::string_view> designated{};
    const GroupNames* names = nullptr;
    // Each group's reading, resolved against the roster once for the view.
    mutable std::map<GroupTarget, GroupReadingDto> group_readings{};

    const TapNamesDto& names_of(const event::Tap& tap) const {
        // The tap's position is worked out from its address, so `tap` must be an element of
        // `matched->input.timeline.taps` itself, never a copy. `tap_names` must already hold one
        // entry per tap in the same order.
        return matched->tap_names[static_cast<std::size_t>(&tap - matched->input.timeline.taps.data())];
    }
    const GroupReadingDto& group_of(const GroupTarget& target) const {
        // The cache is mutable because rows see the Context as const. The returned reference stays
        // good while later groups are added, as std::map does not move its nodes.
        auto found = group_readings.find(target);
        if (found == group_readings.end()) found = group_readings.emplace(target, group_reading(names, target)).first;
        return found->second;
    }
};

std::optional<std::int64_t> zone_of(const clock::Phones& phones, const DeviceId& device) {
    const auto it = phones.zones.find(device);
    if (it == phones.zones.end()) return std::nullopt;
    return minutes_ms(it->second);
}

// The wall offset a pass recorded with its mark, where it recorded one.
std::optional<std::int64_t> recorded_ms(const clock::Pass& pass) {
    if (!pass.mark.readings) return std::nullopt;
    return minutes_ms(pass.mark.readings->wall_offset_minutes);
}

// The pass a screen reading belongs to, where its index lies within the list.
const clock::Pass* pass_of(const clock::Phones& phones, const clock::ClockReading& reading) {
    const auto index = phones.pass_index_of(reading);
    // An index at or past the end counts as no pass, so callers get null rather than a pointer
    // outside the list.
    if (!index || *index >= phones.passes.size()) return nullptr;
    return &phones.passes[*index];
}

// The wall offset of a decoded screen: its pass's recorded offset, else its
// phone's, else 0.
std::int64_t reading_wall_ms(const clock::Phones& phones, const clock::ClockReading& reading) {
    // Once a pass is found it alone decides: with no recorded offset it gives 0, just as
    // pass_display_ms does, so a screen's shown time and its pass time move by the same amount.
    // The phone's zone serves only readings without a pass.
    if (const clock::Pass* pass = pass_of(phones, reading)) return recorded_ms(*pass).value_or(0);
    return zone_of(phones, reading.device).value_or(0);
}

// A pass's mark moved by the wall offset it recorded.
std::int64_t pass_display_ms(const clock::Pass& pass) {
    return sat::add(pass.mark.at_ms, recorded_ms(pass).value_or(0));
}

const clock::ClockReading* reading_of(const clock::Calibrated& calibrated, std::string_view photo) {
    const auto& readings = calibrated.built.input.readings;
    // Needs the readings in ascending photo id. There is no linear fallback as in body_of, so an
    // unsorted list would lose readings silently.
    const auto it = std::lower_bound(readings.begin(), readings.end(), photo,
                                     [](const clock::ClockReading& r, std::string_view id) { return r.photo < id; });
    return it != readings.end() && it->photo == photo ? &*it : nullptr;
}

const clock::BodyCalibration* body_of(const clock::Calibration& calibration, const BodyKey& body) {
    const auto& bodies = calibration.bodies;
    // The binary search answers for sorted calibrations. A miss costs one linear scan more, also
    // for a body that is not calibrated at all.
    const auto it = std::lower_bound(bodies.begin(), bodies.end(), body,
                                     [](const clock::BodyCalibration& b, const BodyKey& key) { return b.body < key; });
    if (it != bodies.end() && it->body == body) return &*it;
    // Calibrations built by hand need not be sorted.
    const auto any = std::find_if(bodies.begin(), bodies.end(), [&](const auto& b) { return b.body == body; });
    return any != bodies.end() ? &*any : nullptr;
}

// The segment in force: the last starting at or before the shot, else the first.
const clock::OffsetSegment* segment_at(const clock::BodyCalibration& body, std::int64_t shot_at_ms) {
    const auto& segments = body.segments;
    if (segments.empty()) return nullptr;
    // Needs segments in ascending from_ms. With segments from 100 and 500, a shot at 500 takes the
    // second and one at 499 the first. A shot at 50 precedes both, so `after` is begin() and the
    // first segment is stretched back over it.
    const auto after = std::partition_point(segments.begin(), segments.end(),
                                            [&](const clock::OffsetSegment& s) { return s.from_ms <= shot_at_ms; });
    return after == segments.begin() ? &segments.front() : &*(after - 1);
}

struct Offsets {
    // Already includes `wall_ms`, so it must not be added again.
    std::optional<std::int64_t> offset_ms;
    // The shutter instant plus `offset_ms`, which is phone wall time as shown on the page and not
    // the matcher's corrected instant.
    std::optional<std::int64_t> corrected_at_ms;
    // Set as soon as a segment is found, even one without an offset. Stays 0 when the body or its
    // segment is unknown, so the row's tap times are then shown unmoved.
    std::int64_t wall_ms = 0;
};

Offsets offsets_of(const Context& c, const ViewReading& reading) {
    Offsets out;
    if (!c.calibration) return out;
    const clock::BodyCalibration* body = body_of(*c.calibration, reading.body);
    if (!body) return out;
    const clock::OffsetSegment* segment = segment_at(*body, reading.shot_at_ms);
    if (!segment) return out;
    const clock::Phones& phones = *c.in.phones;
    // The segment's first photo speaks for the whole segment. Its decoded screen gives the wall
    // offset where there is one; a segment with no photo, or whose first photo has no reading,
    // falls back to the zone of the body's phone.
    const clock::ClockReading* screen =
        segment->photos.empty() ? nullptr : reading_of(*c.in.calibrated, segment->photos.front());
    out.wall_ms = screen ? reading_wall_ms(phones, *screen) : zone_of(phones, body->device).value_or(0);
    if (segment->offset_ms) {
        // With a segment offset of -3,000 and a wall offset of 7,200,000, this is 7,197,000; a
        // shot at 1,000,000 is then corrected to 8,197,000.
        out.offset_ms = sat::add(*segment->offset_ms, out.wall_ms);
        std::int64_t corrected = 0;
        // A sum that does not fit leaves the corrected time absent. A clamped one would be drawn
        // as if it were a real instant.
        if (!__builtin_add_overflow(reading.shot_at_ms, *out.offset_ms, &corrected)) out.corrected_at_ms = corrected;
    }
    return out;
}

std::vector<SubjectRefDto> refs_of(std::span<const SubjectRef> refs, const RowKeys& row_key) {
    std::vector<SubjectRefDto> out;
    out.reserve(refs.size());
    for (const SubjectRef& ref : refs) out.push_back(subject_ref(ref, row_key));
    return out;
}

bool files_by_target(FrameStatus status) {
    // Other statuses can carry a target too: under TagDisagrees it holds whom the taps name, which
    // must not be shown as a filing.
    return status == FrameStatus::Assigned || status == FrameStatus::Boundary || status == FrameStatus::Tagged;
}

FallsEdgeDto tap_edge(const event::Tap& tap, std::int64_t wall_ms, const Context& c) {
    return FallsEdgeDto::tap({.atMs = sat::add(tap.wall_ms, wall_ms), .names = c.names_of(tap)});
}

// Places a photo's tap between its neighbours on the same phone: the tap before or the log's
// start, the tap after or the session's end, and the resumes in between. Gives nothing when the
// assignment has no tap or the tap is not in the match input. `wall_ms` moves each instant alike,
// so distances on the ruler stay true.
std::optional<FallsDto> ruler(const Context& c, const FrameAssignment& a, std::int64_t wall_ms) {
    if (!a.tap || !c.matched) return std::nullopt;
    const auto found = c.matched->taps.find(*a.tap);
    if (found == c.matched->taps.end()) return std::nullopt;
    const PhoneLog& log = *found->second.log;
    const std::size_t i = found->second.index;
    const event::Tap& tap = *log.taps[i];
    const std::uint64_t s = tap.id.seq;

    FallsDto falls;
    falls.bandMs = matching::BOUNDARY_MS;
    if (i > 0) {
        falls.before = tap_edge(*log.taps[i - 1], wall_ms, c);
    } else {
        std::optional<std::int64_t> start;
        // For the phone's first tap the ruler starts at the first event of the log. When no event
        // has a lower seq than the tap, the edge is drawn without an instant.
        if (!log.events.empty() && log.events.front().first < s) start = sat::add(log.events.front().second, wall_ms);
        falls.before = FallsEdgeDto::session({.atMs = start});
    }
    falls.tap = FallsTapDto{.atMs = sat::add(tap.wall_ms, wall_ms), .names = c.names_of(tap)};

    // The seq where this tap's stretch ends, exclusive. It stays empty for a last tap with no
    // session end after it, and the stretch is then open.
    std::optional<std::uint64_t> bound;
    if (i + 1 < log.taps.size()) {
        falls.after = tap_edge(*log.taps[i + 1], wall_ms, c);
        bound = log.taps[i + 1]->id.seq;
    } else {
        // The latest session end after the tap.
        if (!log.session_ends.empty() && log.session_ends.back() > s) bound = log.session_ends.back();
        std::optional<std::int64_t> stop;
        if (bound) {
            // Session ends are kept as bare seqs, so the instant is looked up in `events`, which
            // is ascending and was filled in the same pass.
            const auto event =
                std::ranges::lower_bound(log.events, *bound, {}, &std::pair<std::uint64_t, std::int64_t>::first);
            if (event != log.events.end() && event->first == *bound) stop = sat::add(event->second, wall_ms);
        }
        falls.after = FallsEdgeDto::session({.atMs = stop});
    }
    // The resumes after the tap and before the bound.
    using Resume = std::pair<std::uint64_t, std::int64_t>;
    // Both ends are exclusive. For a tap at seq 5 and a next tap at seq 9, resumes at 3, 7 and 12
    // leave only the one at 7.
    auto resume = std::ranges::upper_bound(log.resumes, s, {}, &Resume::first);
    const auto past = bound ? std::ranges::lower_bound(log.resumes, *bound, {}, &Resume::first) : log.resumes.end();
    // Uses `<` rather than `!=`: should the bound not lie above the tap's seq, `past` can come
    // before `resume`, and the loop must then do nothing instead of running off the list.
    for (; resume < past; ++resume) falls.resumes.push_back(sat::add(resume->second, wall_ms));
    return falls;
}

// The candidate taps, all or nothing.
std::vector<NearbyTapDto> nearby_of(const Context& c, const FrameAssignment& a, std::int64_t wall_ms) {
    std::vector<NearbyTapDto> out;
    if (!c.matched || a.nearby.empty()) return out;
    const bool files_by_tap = a.status == FrameStatus::Assigned || a.status == FrameStatus::Boundary;
    // Left empty unless the photo was filed by a tap, and an empty optional equals no id, so a
    // candidate of an undecided or code-filed photo is never marked as filed.
    const std::optional<EventId> filing = files_by_tap ? a.tap : std::nullopt;
    out.reserve(a.nearby.size());
    for (const matching::NearbyTap& candidate : a.nearby) {
        const auto found = c.matched->taps.find(candidate.tap);
        // One tap that cannot be found drops the whole list, because a shortened list would look
        // like the full choice.
        if (found == c.matched->taps.end()) return {};
        const event::Tap& tap = *found->second.log->taps[found->second.index];
        out.push_back(NearbyTapDto{.atMs = sat::add(tap.wall_ms, wall_ms),
                                   .names = c.names_of(tap),
                                   .filed = filing == candidate.tap,
                                   .doubtful = !candidate.vouched.has_value()});
    }
    return out;
}

bool same_group(const std::optional<GroupTarget>& a, const std::optional<GroupTarget>& b) {
    // Two absent groups are the same; one absent and one present are not.
    if (!a || !b) return !a && !b;
    return a->anchor == b->anchor && a->field.text() == b->field.text();
}

// Fills `dto`, a fresh row; `a` is the matcher's word on the photo, if any.
void row(const Context& c, const ViewPhoto& photo, const ViewReading& reading, const FrameAssignment* a,
         PhotoDto& dto) {
    const auto& in = c.in;
    const clock::Phones& phones = *in.phones;
    const clock::Calibrated& calibrated = *in.calibrated;

    // Comes first because the steps below need its results: `w` moves the tap instants, and the
    // corrected time stands in for a screen that was not decoded.
    const Offsets offsets = offsets_of(c, reading);
    dto.offsetMs = offsets.offset_ms;
    dto.correctedAtMs = offsets.corrected_at_ms;
    const std::int64_t w = offsets.wall_ms;

    dto.tile = photo.tile;
    dto.thumbnail = photo.thumbnail;
    dto.large = photo.large;
    dto.id = photo.id;
    dto.body = reading.body.text;
    dto.model = reading.model;
    dto.shotAtMs = reading.shot_at_ms;
    dto.orientation = reading.orientation;
    dto.width = reading.width;
    dto.height = reading.height;

    // Clock-screen facts.
    if (const clock::ClockReading* screen = reading_of(calibrated, photo.id)) {
        // Screens are tried in order: a decoded reading, then a photo designated as a screen, and
        // only then the phone the matcher gives. A decoded screen outside any pass uses its own
        // shown time as the pass time.
        const std::int64_t shown = sat::add(screen->shown_ms, reading_wall_ms(phones, *screen));
        const clock::Pass* pass = pass_of(phones, *screen);
        dto.calibration = CalibrationPhotoDto{.passAtMs = pass ? pass_display_ms(*pass) : shown,
                                              .shownMs = shown,
                                              .device = screen->device.text,
                                              .phone = in.phone_name(screen->device)};
        dto.device = screen->device.text;
    } else if (const auto nearest =
                   c.designated.contains(photo.id) ? phones.pass_index_nearest_shot(reading.shot_at_ms) : std::nullopt;
               nearest && *nearest < phones.passes.size()) {
        const clock::Pass& pass = phones.passes[*nearest];
        // Nothing was decoded from this screen, so the pass nearest the shot supplies phone and
        // pass time, and the photo's corrected instant, or else its raw shutter instant, stands in
        // for what the screen showed.
        dto.calibration = CalibrationPhotoDto{.passAtMs = pass_display_ms(pass),
                                              .shownMs = dto.correctedAtMs.value_or(reading.shot_at_ms),
                                              .device = pass.mark.device_id.text,
                                              .phone = in.phone_name(pass.mark.device_id)};
        dto.device = pass.mark.device_id.text;
    } else if (a && a->device) {
        dto.device = a->device->text;
    }
    // Runs after the branches above, so the name belongs to whichever phone was settled on.
    if (dto.device) dto.phone = in.phone_name(DeviceId{*dto.device});

    // Status.
    const auto* held_back = c.matched ? c.matched->held_back : nullptr;
    // matching() took these codes out of the match input, so the assignment knows nothing of them
    // and they have to be found here by photo id.
    const bool code_held_back = held_back && held_back->contains(photo.id);
    // Being a clock screen outranks whatever the matcher said of the photo.
    if (calibrated.is_calibration_photo(photo.id)) {
        dto.status = FrameStatusDto::calibration_frame;
    } else if (a) {
        dto.status = status_dto(a->status);
        // Without its code such a photo comes back as one the taps could not place. Only these two
        // statuses are replaced; any other says something about the photo that waiting for a log
        // does not explain.
        if ((a->status == FrameStatus::BeforeFirstTap || a->status == FrameStatus::Uncalibrated) && code_held_back)
            dto.status = FrameStatusDto::awaiting_phone_log;
    }

    // The matcher's filing.
    std::optional<GroupTarget> matched_target;
    if (a && a->target) {
        if (const auto* refs = a->target->refs(); refs && files_by_target(a->status)) {
            dto.matched = refs_of(*refs, in.row_key);
        }
        // A group needs a tap but no particular status. draw() fills `matched_targets` on the same
        // condition, so the row and that map agree on which photos have a group.
        if (const GroupTarget* group = a->target->group(); group && a->tap) {
            matched_target = *group;
            dto.matchedGroup = c.group_of(*group);
        }
    }

    // The operator's word.
    if (const auto line = in.standing.find(photo.id); line != in.standing.end()) {
        // An operator's line replaces the matcher's filing entirely. When it names neither a
        // subject nor a group, the row's subjects and group stay empty, while `matched` still
        // shows what the matcher found.
        const StandingLine& l = line->second;
        if (const auto* to = std::get_if<SubjectRef>(&l.to)) {
            dto.subjects = {subject_ref(*to, in.row_key)};
        } else if (const auto* group = std::get_if<GroupTarget>(&l.to)) {
            dto.group = c.group_of(*group);
        }
        // What the matcher says now, compared below with what it said when the line was made. The
        // order of people counts. A photo moved from {A} that now matches {A, B} has changed
        // since; one with no people and no group both then and now has not.
        std::vector<SubjectRef> matched_refs;
        if (a && a->target && files_by_target(a->status))
            if (const auto* refs = a->target->refs()) matched_refs = *refs;
        dto.moved = MovedDto{.from = refs_of(l.from, in.row_key),
                             .fromGroup = l.from_group ? std::optional(c.group_of(*l.from_group)) : std::nullopt,
                             .atMs = l.at_ms,
                             .changedSince = !(matched_refs == l.from && same_group(matched_target, l.from_group)),
                             .confirmed = l.confirmed};
    } else {
        // With no line the matcher's filing is the standing one. This has to follow the filing
        // step that fills `matched` and `matchedGroup`.
        dto.subjects = dto.matched;
        dto.group = dto.matchedGroup;
    }

    // The code.
    const matching::Tagged* code = nullptr;
    if (c.matched) {
        // The held-back code goes first, since the assignment was made without it.
        if (code_held_back) {
            code = &held_back->at(photo.id);
        } else if (a && a->tagged) {
            code = &*a->tagged;
        }
    }
    if (code) {
        if (const auto* refs = code->refs()) {
            dto.tagged = TaggedDto::subjects({.subjects = refs_of(*refs, in.row_key)});
        } else {
            // The matcher knows only that the code names nobody it can file under; the reason
            // comes from the standing of the photo's tag.
            dto.tagged = TaggedDto::unknown({.why = why_of(photo.standing)});
        }
    }
    // Here the target is what the taps say against the code. It was kept out of `matched` above
    // because the status does not file.
    if (a && a->status == FrameStatus::TagDisagrees && a->target)
        if (const auto* refs = a->target->refs()) dto.tapped = refs_of(*refs, in.row_key);

    // Tap, gaps, ruler and nearby taps.
    if (a) {
        if (a->tap && c.matched)
            if (const auto tap = c.matched->taps.find(*a->tap); tap != c.matched->taps.end())
                dto.tapAtMs = sat::add(tap->second.at_ms, w);
        // Gaps are differences between two instants on one clock, so unlike the tap's own time
        // they take no wall offset.
        dto.gapBeforeMs = a->gap_before_ms;
        dto.gapAfterMs = a->gap_after_ms;
        dto.falls = ruler(c, *a, w);
        dto.nearby = nearby_of(c, *a, w);
    }

    // Independent of the match: a screen of an unheard phone is reported even when no match ran.
    if (const auto screen = calibrated.unheard.screens.find(photo.id); screen != calibrated.unheard.screens.end())
        dto.foreignScreen =
            ForeignScreenDto{.session = screen->second, .holding = calibrated.unheard.holds.contains(screen->second)};
}

// Runs the matcher and indexes its input for the rows: first each phone's events from the merged
// log, then its taps from the resolved timeline. The result borrows `awaiting` from `m`, which
// must outlive it.
Matched match(const matching::Matching& m) {
    Matched out;
    out.input = m.input();
    for (const event::LogEvent& e : m.merged_log().events) {
        // The merged log may hold other jobs; their events would give the ruler false edges and
        // resumes.
        if (e.job_id != m.job) continue;
        PhoneLog& log = out.logs[e.device_id];
        // An empty last_seq equals no number, so a phone's first event is kept even at seq 0.
        if (log.last_seq == e.seq) continue;
        log.last_seq = e.seq;
        log.events.emplace_back(e.seq, e.wall_ms);
        if (e.kind.get<event::LogEventKind::SessionEnd>()) log.session_ends.push_back(e.seq);
        if (e.kind.get<event::LogEventKind::Resume>()) log.resumes.emplace_back(e.seq, e.wall_ms);
    }
    out.taps.reserve(out.input.timeline.taps.size());
    for (const event::Tap& tap : out.input.timeline.taps) {
        // Map nodes stay put as further phones are added, so the address stored in TapAt remains
        // valid.
        PhoneLog& log = out.logs[tap.device];
        log.taps.push_back(&tap);
        // The tap was pushed just before, so its place is size - 1. If an id came twice, the first
        // entry would stay.
        out.taps.try_emplace(tap.id, TapAt{tap.wall_ms, &log, log.taps.size() - 1});
    }
    out.outcome = matching::assign(out.input);
    out.held_back = &m.awaiting;
    return out;
}

// Merges lambdas into one visitor for std::visit. An alternative that no lambda accepts fails to
// compile, so a new variant case cannot be overlooked.
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};

}  // namespace

// ---- Group readings and subject references ----

std::string group_key(const roster::GroupIdentity& identity) {
    using namespace std::string_literals;
    // The prefix on a named section keeps one called "job" apart from the job-wide scope. The `s`
    // suffix matters: as a plain C string, "within\0" would end at its NUL and lose the separator.
    const std::string scope =
        std::visit(overloaded{[](const roster::SectionScope::Job&) { return "job"s; },
                              [](const roster::SectionScope::Unassigned&) { return "unassigned"s; },
                              [](const roster::SectionScope::Named& n) { return "within\0"s + n.value; }},
                   identity.scope.kind);
    // With | for NUL, field "team" and value "Blue" in the job scope give "|group|team|Blue|job".
    // The separators keep field "ab", value "c" distinct from field "a", value "bc".
    return "\0group\0"s + identity.field + '\0' + identity.value + '\0' + scope;
}

GroupReadingDto GroupNames::drawn(const roster::GroupIdentity& identity) const {
    const auto pair = std::find_if(drawn_fields.begin(), drawn_fields.end(),
                                   [&](const auto& p) { return p.first == identity.field; });
    // The list may no longer offer the identity's field; the group then has no dimension to be
    // drawn with.
    if (pair == drawn_fields.end()) return GroupReadingDto::unresolved({.why = wire::Unresolved::field_not_offered});
    const bool job_scope = std::holds_alternative<roster::SectionScope::Job>(identity.scope.kind);
    // A job-wide group belongs to no section, so it names no scope field.
    return GroupReadingDto::resolved({.key = group_key(identity),
                                      .field = identity.field,
                                      .dimension = pair->second,
                                      .value = identity.value,
                                      .scope = to_wire(identity.scope),
                                      .scopeField = job_scope ? std::nullopt : scope_field});
}

GroupReadingDto group_reading(const GroupNames* names, const GroupTarget& target) {
    // No names to resolve against is a different answer from a group that was looked up and
    // failed.
    if (!names) return GroupReadingDto::not_read();
    const auto identity = names->roster.resolve(target);
    if (!identity) return GroupReadingDto::unresolved({.why = to_wire(identity.error())});
    return names->drawn(*identity);
}

SubjectRefDto subject_ref(const SubjectRef& ref, const RowKeys& row_key) {
    // `row_key` may be empty, or may have no key for this person. An issued subject then still
    // gets one made from its id, such as "subject:42"; a provisional one is sent without a key.
    auto key = row_key ? row_key(ref) : std::nullopt;
    if (const SubjectId* id = ref.issued())
        return SubjectRefDto::issued(
            {.id = id->value, .key = key ? std::move(*key) : "subject:" + std::to_string(id->value)});
    // A reference that is not issued has to be provisional, so the pointer is used unchecked.
    const ProvisionalRef& walk_up = *ref.provisional();
    return SubjectRefDto::provisional(
        {.device = walk_up.device.text, .seq = sat::u32(walk_up.seq), .key = std::move(key)});
}

TapNamesDto names(const event::TapSubject& subject, const RowKeys& row_key, const GroupNames* group_names) {
    // Each kind of tap subject maps to its own shape. A tap taken back or in dispute names nobody,
    // but stays distinct from a tap whose list of people is empty.
    return std::visit(
        overloaded{[&](const event::TapSubject::People& p) {
                       std::vector<SubjectRefDto> refs;
                       refs.reserve(p.subjects.size());
                       for (const SubjectRef& ref : p.subjects) refs.push_back(subject_ref(ref, row_key));
                       return TapNamesDto::named({.subjects = std::move(refs)});
                   },
                   [&](const event::TapSubject::Group& g) {
                       return TapNamesDto::group({.group = group_reading(group_names, GroupTarget{g.anchor, g.field})});
                   },
                   [](const event::TapSubject::Voided&) { return TapNamesDto::undone(); },
                   [](const event::TapSubject::Undecided&) { return TapNamesDto::unsettled(); }},
        subject.value);
}

wire::SectionScopeDto to_wire(const roster::SectionScope& scope) {
    using U = wire::SectionScopeDto;
    return std::visit(overloaded{[](const roster::SectionScope::Job&) { return U::job(); },
                                 [](const roster::SectionScope::Named& n) { return U::named({.value = n.value}); },
                                 [](const roster::SectionScope::Unassigned&) { return U::unassigned(); }},
                      scope.kind);
}

wire::Unresolved to_wire(roster::Unresolved why) {
    switch (why) {
        case roster::Unresolved::anchor_absent:
            return wire::Unresolved::anchor_absent;
        case roster::Unresolved::field_not_offered:
            return wire::Unresolved::field_not_offered;
        case roster::Unresolved::no_value:
            return wire::Unresolved::no_value;
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler's
    // switch warning can point out a new enumerator.
    return wire::Unresolved::anchor_absent;
}

// ---- Closed sets ----

UnknownCodeDto why_of(TagStanding standing) {
    switch (standing) {
        case TagStanding::Checking:
            return UnknownCodeDto::checking;
        case TagStanding::Stale:
            return UnknownCodeDto::stale;
        case TagStanding::NoLongerMatches:
            return UnknownCodeDto::no_longer_matches;
        case TagStanding::NotRead:
            return UnknownCodeDto::not_read;
        case TagStanding::NamesNobody:
            return UnknownCodeDto::names_nobody;
        case TagStanding::Unreadable:
            return UnknownCodeDto::unreadable;
        case TagStanding::NotOnThisMachine:
            return UnknownCodeDto::not_on_this_machine;
        case TagStanding::NoKey:
            return UnknownCodeDto::no_key;
        case TagStanding::Current:
            // The reading is up to date and still names no one, so the roster simply does not know
            // the code.
            return UnknownCodeDto::names_nobody;
    }
    return UnknownCodeDto::names_nobody;
}

// One word for each status of the matcher. `awaiting_phone_log` does not come from here; row()
// sets it, since only the row knows of held-back codes.
FrameStatusDto status_dto(FrameStatus status) {
    switch (status) {
        case FrameStatus::Assigned:
            return FrameStatusDto::assigned;
        case FrameStatus::Boundary:
            return FrameStatusDto::boundary;
        case FrameStatus::Tagged:
            return FrameStatusDto::tagged;
        case FrameStatus::Undecided:
            return FrameStatusDto::undecided;
        case FrameStatus::TagDisagrees:
            return FrameStatusDto::tag_disagrees;
        case FrameStatus::UnknownTag:
            return FrameStatusDto::unknown_tag;
        case FrameStatus::BeforeFirstTap:
            return FrameStatusDto::before_first_tap;
        case FrameStatus::Uncalibrated:
            return FrameStatusDto::uncalibrated;
        case FrameStatus::VoidedSubject:
            return FrameStatusDto::voided_subject;
        case FrameStatus::UnresolvedSubject:
            return FrameStatusDto::unresolved_subject;
        case FrameStatus::MissingTaps:
            return FrameStatusDto::missing_taps;
        case FrameStatus::CalibrationFrame:
            return FrameStatusDto::calibration_frame;
    }
    return FrameStatusDto::undecided;
}

// ---- The view ----

namespace {

// Draws the view; each photo goes to `each` where one is given, and into
// the view's own list where none is.
PhotosView draw(const ViewInputs& in, const EachPhoto* each) {
    static const clock::Phones no_phones{};
    static const clock::Calibrated no_calibration{std::unexpected(clock::ClockError{}), {}, {}};
    ViewInputs filled_in_storage;
    const ViewInputs* inputs = &in;
    if (!in.phones || !in.calibrated) {
        // The inputs are copied only when a pointer is absent. The copy is declared at function
        // level because the Context refers to it until the last row.
        filled_in_storage = in;
        if (!filled_in_storage.phones) filled_in_storage.phones = &no_phones;
        if (!filled_in_storage.calibrated) filled_in_storage.calibrated = &no_calibration;
        inputs = &filled_in_storage;
    }
    const ViewInputs& v = *inputs;

    Context c{.in = v};
    c.names = v.open_list ? v.open_list->names : nullptr;
    if (v.calibrated->calibration) c.calibration = &*v.calibrated->calibration;

    std::optional<Matched> matched;
    if (v.matching) {
        // Pointers into `matched` are taken only after it has reached this final place.
        matched = match(*v.matching);
        // Has to be complete before the first row, as names_of reads it by tap position.
        matched->tap_names.reserve(matched->input.timeline.taps.size());
        for (const event::Tap& tap : matched->input.timeline.taps)
            matched->tap_names.push_back(names(tap.subject, v.row_key, c.names));
        c.matched = &*matched;
        c.assignments.reserve(matched->outcome.assignments.size());
        // Keys are views of the assignments' own strings, so the outcome must stay untouched from
        // here on.
        for (const FrameAssignment& a : matched->outcome.assignments) c.assignments.emplace(a.frame, &a);
    }
    for (const std::string& photo : v.calibrated->built.input.screen_photos) c.designated.insert(photo);

    PhotosView view;
    view.journals.journals =
        std::visit(overloaded{[](const clock::Journals::NothingHere&) { return JournalsStateDto::nothing_here; },
                              [](const event::MergedLog&) { return JournalsStateDto::read; },
                              [](const clock::Journals::Unreadable&) { return JournalsStateDto::could_not_be_read; }},
                   v.phones->log.value);

    if (each == nullptr) view.photos.reserve(v.photos.size());
    std::uint64_t checking = 0;
    for (const ViewPhoto& photo : v.photos) {
        // A photo that could not be read gets no row and is left out of the checking count too.
        if (!photo.reading) continue;
        if (photo.standing == TagStanding::Checking) ++checking;
        const auto found = c.assignments.find(photo.id);
        const FrameAssignment* a = found == c.assignments.end() ? nullptr : found->second;
        if (each == nullptr) {
            row(c, photo, *photo.reading, a, view.photos.emplace_back());
        } else {
            // Lives only for this turn of the loop, so the callback must copy whatever it wants to
            // keep.
            PhotoDto drawn;
            row(c, photo, *photo.reading, a, drawn);
            (*each)(drawn);
        }
        // Filled in both modes, so a caller that takes rows one by one still gets the group
        // targets.
        if (a && a->tap && a->target)
            if (const GroupTarget* group = a->target->group()) view.matched_targets.emplace(photo.id, *group);
    }
    view.checking = sat::u32(checking);

    if (matched) {
        std::map<std::string_view, std::pair<std::uint64_t, std::string_view>> by_body;
        for (const ViewPhoto& photo : v.photos) {
            if (!photo.reading) continue;
            auto& [count, model] = by_body[photo.reading->body.text];
            // The first photo of a body in view order supplies the model; later ones only raise
            // the count.
            if (count++ == 0) model = photo.reading->model;
        }
        for (const BodyKey& body : matched->outcome.unplaced_bodies) {
            const auto found = by_body.find(body.text);
            // The matcher may know a body that has no readable photo in this view; with nothing to
            // count, it is left out.
            if (found == by_body.end()) continue;
            view.uncalibrated.push_back(BodyCountDto{.body = body.text,
                                                     .model = std::string(found->second.second),
                                                     .photos = sat::u32(found->second.first)});
        }
    }
    for (const clock::Unheard::Held& held : v.calibrated->unheard.held())
        view.heldScreens.push_back(
            HeldScreenDto{.session = held.session, .body = held.body.text, .shotAtMs = held.earliest_shot_ms});
    if (v.open_list) view.namesPulledAtMs = v.open_list->pulled_at_ms;
    return view;
}

}  // namespace

PhotosView photos_view(const ViewInputs& in) { return draw(in, nullptr); }

// Rows go to `each` in view order before this returns, and the returned view has an empty photo
// list but everything else filled in.
PhotosView photos_view(const ViewInputs& in, const EachPhoto& each) { return draw(in, &each); }

}  // namespace zev::matching
