/*
 * Turns the commit's results into wire records and those into JSON, without keeping state or
 * touching a file. The conversions nest: a commit reading converts the reading inside it, which
 * converts its refusal, and an integrity blocker converts the journal finding it holds. Each
 * `write_json` only serialises what the matching `to_wire` built, so a change to the page's format
 * belongs in the `to_wire` step. The visits have one arm per alternative and no catch-all, so a
 * new alternative does not compile until it is given a wire form.
 */
#include "desktop/src/commit/records.hpp"

#include "desktop/src/photo/ifd0.hpp"
#include "core/support/overload.hpp"
#include "wire/records.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::commit {

namespace {

// Narrows the 64-bit sequence number by saturating, not wrapping: 5000000000 goes out as
// 4294967295. Two events past that limit therefore look alike to the page, and the result must not
// be used to find an event again.
wire::EventRefDto event_ref(const std::string& device, std::uint64_t seq) {
    return {.device = device, .seq = sat::u32(seq)};
}

wire::EventRefDto event_ref(const EventId& id) { return event_ref(id.device.text, id.seq); }

}  // namespace

// Reasons without fields map to a bare tag, while the four that carry data (unread codes,
// calibration body, photos without a code, photos that are not JPEG) have it copied, so the
// refusal stays usable afterwards.
wire::CommitRefusal to_wire(const CommitRefusal& refusal) {
    using R = CommitRefusal;
    using U = wire::CommitRefusal;
    return std::visit(
        Overload{
            [](const R::NoLogin&) { return U::no_login(); },
            [](const R::NoFolder&) { return U::no_folder(); },
            [](const R::NotScanned&) { return U::not_scanned(); },
            [](const R::AScanIsRunning&) { return U::a_scan_is_running(); },
            [](const R::NoNamesForThisJob&) { return U::no_names_for_this_job(); },
            [](const R::NoKey&) { return U::no_key(); },
            [](const R::NothingRecorded&) { return U::nothing_recorded(); },
            [](const R::CodesNotRead& r) { return U::codes_not_read({.codes = r.codes}); },
            [](const R::CouldNotBeRead&) { return U::could_not_be_read(); },
            [](const R::NotCalibrated& r) { return U::not_calibrated({.body = r.body}); },
            [](const R::NoCodes&) { return U::no_codes(); },
            [](const R::NothingToWriteInto&) { return U::nothing_to_write_into(); },
            [](const R::WithoutACode& r) { return U::without_a_code({.without = r.without, .several = r.several}); },
            [](const R::NotJpeg& r) { return U::not_jpeg({.frames = r.frames}); },
        },
        refusal.value);
}

json::Out write_json(const CommitRefusal& refusal) { return wire::to_json(to_wire(refusal)); }

// Folds the ledger's detailed reasons into the few words the page knows, so the result cannot be
// turned back into an arm. `restore` filters out `NothingToRestore` before asking here, since it
// does not count that as a refusal.
FrameWhyDto why_of(const ledger::FrameRefusal& refusal) {
    using Arm = ledger::FrameRefusal::Arm;
    switch (refusal.arm()) {
        case Arm::ChangedSince:
            return FrameWhyDto::changed_since;
        case Arm::NothingToRestore:
        case Arm::BackupMissing:
        case Arm::BackupMismatch:
        case Arm::BackupExists:
        case Arm::TailMoved:
            return FrameWhyDto::no_way_back;
        case Arm::Embed:
            // The inner reason is asked for only under the `Embed` arm. Embed reasons not named
            // here fall to `not_writable`, so a new one compiles silently and needs a look at
            // whether that word fits.
            switch (refusal.embed_refusal()) {
                case photo::EmbedRefusal::ValueNotAscii:
                case photo::EmbedRefusal::ValueHoldsNul:
                    return FrameWhyDto::could_not_be_written;
                case photo::EmbedRefusal::CodeUncut:
                    return FrameWhyDto::carries_another_code;
                case photo::EmbedRefusal::Unchecked:
                    return FrameWhyDto::not_checked;
                default:
                    return FrameWhyDto::not_writable;
            }
        case Arm::Gone:
            return FrameWhyDto::gone;
        case Arm::Io:
            return FrameWhyDto::could_not_be_written;
    }
    // The outer switch has no default, which lets the compiler warn about an arm without a case.
    // Such an arm would end here, as a photo that could not be written.
    return FrameWhyDto::could_not_be_written;
}

// Findings of the same shape share a generic lambda that reads fields by name, so the core types
// need no common base but must keep those field names alike. The kind is chosen in the visit, not
// in the lambda.
FindingDto finding_dto(const event::Finding& finding) {
    using F = event::Finding;
    using U = FindingDto;
    // Both ends saturate separately: a gap from 4294967290 through 4294967300 is sent as
    // 4294967290 through 4294967295.
    const auto range = [](const auto& f) {
        return wire::SeqRangeFinding{.device = f.session.device.text,
                                     .missingFrom = sat::u32(f.missing_from),
                                     .missingThrough = sat::u32(f.missing_through)};
    };
    const auto session_end = [](const auto& f) {
        return wire::SessionEndFinding{
            .device = f.session.device.text, .endSeq = sat::u32(f.end_seq), .lastSeq = sat::u32(f.last_seq)};
    };
    const auto supersession = [](const auto& f) {
        return wire::SupersessionFinding{
            .device = f.session.device.text, .event = event_ref(f.event), .target = event_ref(f.target)};
    };
    return std::visit(
        Overload{
            [&](const F::SeqGap& f) { return U::seq_gap(range(f)); },
            [&](const F::MissingSessionEnd& f) { return U::missing_session_end({.device = f.session.device.text}); },
            [&](const F::TruncatedSession& f) { return U::truncated_session(range(f)); },
            [&](const F::EventsAfterSessionEnd& f) { return U::events_after_session_end(session_end(f)); },
            [&](const F::RepeatedSessionEnd& f) {
                wire::RepeatedEndFinding out{.device = f.session.device.text, .at = {}};
                // Keeps the journal's order and its repeats: two ends beyond the 32-bit limit both
                // appear as 4294967295 rather than being merged.
                for (auto seq : f.at) out.at.push_back(sat::u32(seq));
                return U::repeated_session_end(std::move(out));
            },
            [&](const F::InconsistentSessionEnd& f) { return U::inconsistent_session_end(session_end(f)); },
            [&](const F::ContestedSeq& f) {
                // `variants` passes without `sat::u32`; brace initialisation rejects a narrowing
                // conversion, so widening its type in the core would stop this line compiling.
                return U::contested_seq(
                    {.device = f.session.device.text, .seq = sat::u32(f.seq), .variants = f.variants});
            },
            [&](const F::DanglingSupersession& f) { return U::dangling_supersession(supersession(f)); },
            [&](const F::BranchedSupersession& f) {
                wire::BranchedFinding out{.target = event_ref(f.target), .superseders = {}};
                for (const auto& e : f.superseders) out.superseders.push_back(event_ref(e));
                return U::branched_supersession(std::move(out));
            },
            [&](const F::MisdirectedSupersession& f) { return U::misdirected_supersession(supersession(f)); },
            [&](const F::SupersessionAcrossActors& f) { return U::supersession_across_actors(supersession(f)); },
            [&](const F::ContestedBinding& f) {
                // The provisional subject is named by a device and a sequence number, so it
                // travels in the same form as an event reference.
                wire::ContestedBindingFinding out{
                    .provisional = event_ref(f.provisional.device.text, f.provisional.seq), .subjects = {}};
                for (const auto& s : f.subjects) out.subjects.push_back(s.value);
                return U::contested_binding(std::move(out));
            },
            [&](const F::ForeignBinding& f) {
                return U::foreign_binding(
                    {.binder = f.binder.text, .provisional = event_ref(f.provisional.device.text, f.provisional.seq)});
            },
        },
        finding.value);
}

// An integrity blocker wraps a whole finding, so `finding_dto` decides its content. For the
// subject ceiling, only the count of named subjects needs saturating; the ceiling is passed as it
// stands.
CommitBlockerDto blocker_dto(const matching::Blocker& blocker) {
    using B = matching::Blocker;
    using U = CommitBlockerDto;
    return std::visit(
        Overload{
            [](const B::UnboundWalkUp& b) {
                return U::unbound_walk_up({.device = b.device.text, .seq = sat::u32(b.seq)});
            },
            [](const B::OverSubjectCeiling& b) {
                return U::over_subject_ceiling({.frame = b.frame, .named = sat::u32(b.named), .ceiling = b.ceiling});
            },
            [](const B::Integrity& b) { return U::integrity({.finding = finding_dto(b.finding)}); },
        },
        blocker.value);
}

// The variant has two alternatives, so once the readiness is ruled out `std::get` finds the
// refusal.
wire::CommitPlanReading to_wire(const Reading& reading) {
    using U = wire::CommitPlanReading;
    if (const auto* read = std::get_if<CommitReadinessDto>(&reading.value)) return U::read({.detail = *read});
    return U::refused({.detail = to_wire(std::get<CommitRefusal>(reading.value))});
}

json::Out write_json(const Reading& reading) { return wire::to_json(to_wire(reading)); }

// The committed count travels beside the reading, not inside it, so the page still gets it when
// the reading is refused.
wire::CommitReading to_wire(const CommitReading& reading) {
    return {.committed = reading.committed, .reading = to_wire(reading.reading)};
}

json::Out write_json(const CommitReading& reading) { return wire::to_json(to_wire(reading)); }

// A blocked commit carries the same readiness record as a successful plan reading, so the page
// receives the blockers in one format from both.
wire::CommitOutcome to_wire(const CommitOutcome& outcome) {
    using U = wire::CommitOutcome;
    return std::visit(Overload{
                          [](const WrittenDto& w) { return U::written({.detail = w}); },
                          [](const CommitReadinessDto& r) { return U::blocked({.detail = r}); },
                          [](const CommitRefusal& r) { return U::refused({.detail = to_wire(r)}); },
                      },
                      outcome.value);
}

json::Out write_json(const CommitOutcome& outcome) { return wire::to_json(to_wire(outcome)); }

}  // namespace zev::commit
