#include "desktop/src/commit/records.hpp"

#include "desktop/src/photo/ifd0.hpp"
#include "core/support/overload.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "wire/records.hpp"

namespace zev::commit {

namespace {

json::Out strings(const std::vector<std::string>& list) {
    json::Out out = json::Out::array();
    for (const auto& s : list) out.push_back(s);
    return out;
}

wire::EventRefDto event_ref(const std::string& device, std::uint64_t seq) {
    return {.device = device, .seq = sat32(seq)};
}

wire::EventRefDto event_ref(const EventId& id) { return event_ref(id.device.text, id.seq); }

}  // namespace

std::string_view CommitRefusal::word() const {
    using W = contract::CommitRefusal;
    static constexpr std::string_view words[] = {
        W::no_login.text,
        W::no_folder.text,
        W::not_scanned.text,
        W::a_scan_is_running.text,
        W::no_names_for_this_job.text,
        W::no_key.text,
        W::nothing_recorded.text,
        W::codes_not_read.text,
        W::could_not_be_read.text,
        W::not_calibrated.text,
        W::no_codes.text,
        W::nothing_to_write_into.text,
        W::without_a_code.text,
        W::not_jpeg.text,
    };
    return words[value.index()];
}

json::Out write_json(const CommitRefusal& refusal) {
    using U = contract::CommitRefusal;
    const contract::Word<U> word{refusal.word()};
    return std::visit(Overload{
                          [&](const CommitRefusal::CodesNotRead& r) {
                              contract::Case<U, contract::CodesNotReadRefusal> out{word};
                              out[contract::CodesNotReadRefusal::codes] = wire::to_json(r.codes);
                              return std::move(out).done();
                          },
                          [&](const CommitRefusal::NotCalibrated& r) {
                              contract::Case<U, contract::NotCalibratedRefusal> out{word};
                              out[contract::NotCalibratedRefusal::body] = r.body;
                              return std::move(out).done();
                          },
                          [&](const CommitRefusal::WithoutACode& r) {
                              contract::Case<U, contract::WithoutACodeRefusal> out{word};
                              out[contract::WithoutACodeRefusal::without] = strings(r.without);
                              out[contract::WithoutACodeRefusal::several] = strings(r.several);
                              return std::move(out).done();
                          },
                          [&](const CommitRefusal::NotJpeg& r) {
                              contract::Case<U, contract::NotJpegRefusal> out{word};
                              out[contract::NotJpegRefusal::frames] = strings(r.frames);
                              return std::move(out).done();
                          },
                          [&](const auto&) { return contract::tag_only(word); },
                      },
                      refusal.value);
}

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
            switch (refusal.embed_refusal()) {
                case EmbedRefusal::ValueNotAscii:
                case EmbedRefusal::ValueHoldsNul:
                    return FrameWhyDto::could_not_be_written;
                case EmbedRefusal::CodeUncut:
                    return FrameWhyDto::carries_another_code;
                case EmbedRefusal::Unchecked:
                    return FrameWhyDto::not_checked;
                default:
                    return FrameWhyDto::not_writable;
            }
        case Arm::Gone:
            return FrameWhyDto::gone;
        case Arm::Io:
            return FrameWhyDto::could_not_be_written;
    }
    return FrameWhyDto::could_not_be_written;
}

FindingDto finding_dto(const event::Finding& finding) {
    using F = event::Finding;
    using U = FindingDto;
    const auto range = [](const auto& f) {
        return wire::SeqRangeFinding{.device = f.session.device.text,
                                     .missingFrom = sat32(f.missing_from),
                                     .missingThrough = sat32(f.missing_through)};
    };
    const auto session_end = [](const auto& f) {
        return wire::SessionEndFinding{
            .device = f.session.device.text, .endSeq = sat32(f.end_seq), .lastSeq = sat32(f.last_seq)};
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
                for (auto seq : f.at) out.at.push_back(sat32(seq));
                return U::repeated_session_end(std::move(out));
            },
            [&](const F::InconsistentSessionEnd& f) { return U::inconsistent_session_end(session_end(f)); },
            [&](const F::ContestedSeq& f) {
                return U::contested_seq({.device = f.session.device.text, .seq = sat32(f.seq), .variants = f.variants});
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

CommitBlockerDto blocker_dto(const matching::Blocker& blocker) {
    using B = matching::Blocker;
    using U = CommitBlockerDto;
    return std::visit(
        Overload{
            [](const B::UnboundWalkUp& b) {
                return U::unbound_walk_up({.device = b.device.text, .seq = sat32(b.seq)});
            },
            [](const B::OverSubjectCeiling& b) {
                return U::over_subject_ceiling({.frame = b.frame, .named = sat32(b.named), .ceiling = b.ceiling});
            },
            [](const B::Integrity& b) { return U::integrity({.finding = finding_dto(b.finding)}); },
        },
        blocker.value);
}

json::Out write_json(const Reading& reading) {
    using U = contract::CommitPlanReading;
    if (const auto* read = std::get_if<CommitReadinessDto>(&reading.value)) {
        contract::Case<U, contract::CommitReadCase> out{U::read};
        out[contract::CommitReadCase::detail] = wire::to_json(*read);
        return std::move(out).done();
    }
    contract::Case<U, contract::CommitRefusedCase> out{U::refused};
    out[contract::CommitRefusedCase::detail] = write_json(std::get<CommitRefusal>(reading.value));
    return std::move(out).done();
}

json::Out write_json(const CommitReading& reading) {
    contract::Object<contract::CommitReading> out;
    out[contract::CommitReading::committed] = reading.committed;
    out[contract::CommitReading::reading] = write_json(reading.reading);
    return std::move(out).done();
}

json::Out write_json(const CommitOutcome& outcome) {
    using U = contract::CommitOutcome;
    return std::visit(Overload{
                          [](const WrittenDto& w) {
                              contract::Case<U, contract::CommitWrittenCase> out{U::written};
                              out[contract::CommitWrittenCase::detail] = wire::to_json(w);
                              return std::move(out).done();
                          },
                          [](const CommitReadinessDto& r) {
                              contract::Case<U, contract::CommitReadCase> out{U::blocked};
                              out[contract::CommitReadCase::detail] = wire::to_json(r);
                              return std::move(out).done();
                          },
                          [](const CommitRefusal& r) {
                              contract::Case<U, contract::CommitRefusedCase> out{U::refused};
                              out[contract::CommitRefusedCase::detail] = write_json(r);
                              return std::move(out).done();
                          },
                      },
                      outcome.value);
}

}  // namespace zev::commit
