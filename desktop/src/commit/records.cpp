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

json::Out event_ref(const std::string& device, std::uint64_t seq) {
    contract::Object<contract::EventRefDto> out;
    out[contract::EventRefDto::device] = device;
    out[contract::EventRefDto::seq] = sat32(seq);
    return std::move(out).done();
}

json::Out event_ref(const EventId& id) { return event_ref(id.device.text, id.seq); }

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

json::Out write_json(const FindingDto& dto) {
    using F = event::Finding;
    using U = contract::FindingDto;
    const contract::Word<U> word{event::kebab_name(event::kind_of(dto.finding))};
    const auto range = [&](const auto& f) {
        using R = contract::SeqRangeFinding;
        contract::Case<U, R> out{word};
        out[R::device] = f.session.device.text;
        out[R::missingFrom] = sat32(f.missing_from);
        out[R::missingThrough] = sat32(f.missing_through);
        return std::move(out).done();
    };
    const auto session_end = [&](const auto& f) {
        using R = contract::SessionEndFinding;
        contract::Case<U, R> out{word};
        out[R::device] = f.session.device.text;
        out[R::endSeq] = sat32(f.end_seq);
        out[R::lastSeq] = sat32(f.last_seq);
        return std::move(out).done();
    };
    const auto supersession = [&](const auto& f) {
        using R = contract::SupersessionFinding;
        contract::Case<U, R> out{word};
        out[R::device] = f.session.device.text;
        out[R::event] = event_ref(f.event);
        out[R::target] = event_ref(f.target);
        return std::move(out).done();
    };
    return std::visit(Overload{
                          [&](const F::SeqGap& f) { return range(f); },
                          [&](const F::MissingSessionEnd& f) {
                              contract::Case<U, contract::DeviceFinding> out{word};
                              out[contract::DeviceFinding::device] = f.session.device.text;
                              return std::move(out).done();
                          },
                          [&](const F::TruncatedSession& f) { return range(f); },
                          [&](const F::EventsAfterSessionEnd& f) { return session_end(f); },
                          [&](const F::RepeatedSessionEnd& f) {
                              using R = contract::RepeatedEndFinding;
                              contract::Case<U, R> out{word};
                              out[R::device] = f.session.device.text;
                              json::Out at = json::Out::array();
                              for (auto seq : f.at) at.push_back(sat32(seq));
                              out[R::at] = std::move(at);
                              return std::move(out).done();
                          },
                          [&](const F::InconsistentSessionEnd& f) { return session_end(f); },
                          [&](const F::ContestedSeq& f) {
                              using R = contract::ContestedSeqFinding;
                              contract::Case<U, R> out{word};
                              out[R::device] = f.session.device.text;
                              out[R::seq] = sat32(f.seq);
                              out[R::variants] = f.variants;
                              return std::move(out).done();
                          },
                          [&](const F::DanglingSupersession& f) { return supersession(f); },
                          [&](const F::BranchedSupersession& f) {
                              using R = contract::BranchedFinding;
                              contract::Case<U, R> out{word};
                              out[R::target] = event_ref(f.target);
                              json::Out list = json::Out::array();
                              for (const auto& e : f.superseders) list.push_back(event_ref(e));
                              out[R::superseders] = std::move(list);
                              return std::move(out).done();
                          },
                          [&](const F::MisdirectedSupersession& f) { return supersession(f); },
                          [&](const F::SupersessionAcrossActors& f) { return supersession(f); },
                          [&](const F::ContestedBinding& f) {
                              using R = contract::ContestedBindingFinding;
                              contract::Case<U, R> out{word};
                              out[R::provisional] = event_ref(f.provisional.device.text, f.provisional.seq);
                              json::Out subjects = json::Out::array();
                              for (const auto& s : f.subjects) subjects.push_back(s.value);
                              out[R::subjects] = std::move(subjects);
                              return std::move(out).done();
                          },
                          [&](const F::ForeignBinding& f) {
                              using R = contract::ForeignBindingFinding;
                              contract::Case<U, R> out{word};
                              out[R::binder] = f.binder.text;
                              out[R::provisional] = event_ref(f.provisional.device.text, f.provisional.seq);
                              return std::move(out).done();
                          },
                      },
                      dto.finding.value);
}

json::Out write_json(const CommitBlockerDto& dto) {
    using B = matching::Blocker;
    using U = contract::CommitBlockerDto;
    return std::visit(Overload{
                          [&](const B::UnboundWalkUp& b) {
                              using R = contract::UnboundWalkUpDto;
                              contract::Case<U, R> out{U::unbound_walk_up};
                              out[R::device] = b.device.text;
                              out[R::seq] = sat32(b.seq);
                              return std::move(out).done();
                          },
                          [&](const B::OverSubjectCeiling& b) {
                              using R = contract::OverSubjectCeilingDto;
                              contract::Case<U, R> out{U::over_subject_ceiling};
                              out[R::frame] = b.frame;
                              out[R::named] = sat32(b.named);
                              out[R::ceiling] = b.ceiling;
                              return std::move(out).done();
                          },
                          [&](const B::Integrity& b) {
                              contract::Case<U, contract::IntegrityBlockerDto> out{U::integrity};
                              out[contract::IntegrityBlockerDto::finding] = write_json(FindingDto::from(b.finding));
                              return std::move(out).done();
                          },
                      },
                      dto.blocker.value);
}

json::Out write_json(const CommitReadinessDto& r) {
    contract::Object<contract::CommitReadinessDto> out;
    out[contract::CommitReadinessDto::frames] = r.frames;
    out[contract::CommitReadinessDto::deliveries] = r.deliveries;
    out[contract::CommitReadinessDto::subjects] = r.subjects;
    out[contract::CommitReadinessDto::codeFrames] = r.code_frames;
    out[contract::CommitReadinessDto::overCodeLimit] =
        r.over_code_limit ? wire::to_json(*r.over_code_limit) : json::Out(nullptr);
    out[contract::CommitReadinessDto::adjudicated] = r.adjudicated;
    out[contract::CommitReadinessDto::devices] = r.devices;
    json::Out blockers = json::Out::array();
    for (const auto& b : r.blockers) blockers.push_back(write_json(b));
    out[contract::CommitReadinessDto::blockers] = std::move(blockers);
    out[contract::CommitReadinessDto::notJpeg] = strings(r.not_jpeg);
    out[contract::CommitReadinessDto::informational] = r.informational;
    out[contract::CommitReadinessDto::committed] = r.committed;
    out[contract::CommitReadinessDto::toWrite] = r.to_write;
    out[contract::CommitReadinessDto::toReset] = r.to_reset;
    out[contract::CommitReadinessDto::codes] = wire::to_json(r.codes);
    return std::move(out).done();
}

json::Out write_json(const Reading& reading) {
    using U = contract::CommitPlanReading;
    if (const auto* read = std::get_if<CommitReadinessDto>(&reading.value)) {
        contract::Case<U, contract::CommitReadCase> out{U::read};
        out[contract::CommitReadCase::detail] = write_json(*read);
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
                              out[contract::CommitReadCase::detail] = write_json(r);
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
