#include "desktop/src/commit/records.hpp"

#include "desktop/src/embed/ifd0.hpp"
#include "core/support/overload.hpp"

namespace zev::commit {

namespace {

json::Out strings(const std::vector<std::string>& list) {
    json::Out out = json::Out::array();
    for (const auto& s : list) out.push_back(s);
    return out;
}

json::Out event_ref(const std::string& device, std::uint64_t seq) {
    json::Out out = json::Out::object();
    out["device"] = device;
    out["seq"] = sat32(seq);
    return out;
}

json::Out event_ref(const EventId& id) { return event_ref(id.device.text, id.seq); }

}  // namespace

std::string_view CommitRefusal::word() const {
    static constexpr std::string_view words[] = {
        "no-login",
        "no-folder",
        "not-scanned",
        "a-scan-is-running",
        "no-names-for-this-job",
        "no-key",
        "nothing-recorded",
        "codes-not-read",
        "could-not-be-read",
        "not-calibrated",
        "no-codes",
        "nothing-to-write-into",
        "without-a-code",
        "not-jpeg",
    };
    return words[value.index()];
}

json::Out write_json(const CommitRefusal& refusal) {
    json::Out out = json::Out::object();
    out["refusal"] = refusal.word();
    std::visit(Overload{
                   [&](const CommitRefusal::CodesNotRead& r) { out["codes"] = scan::write_json(r.codes); },
                   [&](const CommitRefusal::NotCalibrated& r) { out["body"] = r.body; },
                   [&](const CommitRefusal::WithoutACode& r) {
                       out["without"] = strings(r.without);
                       out["several"] = strings(r.several);
                   },
                   [&](const CommitRefusal::NotJpeg& r) { out["frames"] = strings(r.frames); },
                   [](const auto&) {},
               },
               refusal.value);
    return out;
}

json::Out write_json(const OverCodeLimitDto& record) {
    json::Out out = json::Out::object();
    out["limit"] = record.limit;
    json::Out photos = json::Out::array();
    for (const auto& p : record.photos) {
        json::Out photo = json::Out::object();
        photo["frame"] = p.frame;
        photo["named"] = p.named;
        photos.push_back(std::move(photo));
    }
    out["photos"] = std::move(photos);
    out["uploadCovers"] = record.upload_covers;
    out["earlier"] = record.earlier;
    return out;
}

std::string_view kebab_name(FrameWhyDto why) {
    switch (why) {
        case FrameWhyDto::changed_since:
            return "changed-since";
        case FrameWhyDto::no_way_back:
            return "no-way-back";
        case FrameWhyDto::not_writable:
            return "not-writable";
        case FrameWhyDto::carries_another_code:
            return "carries-another-code";
        case FrameWhyDto::not_checked:
            return "not-checked";
        case FrameWhyDto::gone:
            return "gone";
        case FrameWhyDto::could_not_be_written:
            return "could-not-be-written";
    }
    return "could-not-be-written";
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

json::Out write_json(const FrameRefusalDto& refusal) {
    json::Out out = json::Out::object();
    out["frame"] = refusal.frame;
    json::Out why = json::Out::object();
    why["why"] = kebab_name(refusal.why);
    out["why"] = std::move(why);
    return out;
}

json::Out write_json(const FindingDto& dto) {
    using F = event::Finding;
    json::Out out = json::Out::object();
    out["finding"] = event::kebab_name(event::kind_of(dto.finding));
    std::visit(Overload{
                   [&](const F::SeqGap& f) {
                       out["device"] = f.session.device.text;
                       out["missingFrom"] = sat32(f.missing_from);
                       out["missingThrough"] = sat32(f.missing_through);
                   },
                   [&](const F::MissingSessionEnd& f) { out["device"] = f.session.device.text; },
                   [&](const F::TruncatedSession& f) {
                       out["device"] = f.session.device.text;
                       out["missingFrom"] = sat32(f.missing_from);
                       out["missingThrough"] = sat32(f.missing_through);
                   },
                   [&](const F::EventsAfterSessionEnd& f) {
                       out["device"] = f.session.device.text;
                       out["endSeq"] = sat32(f.end_seq);
                       out["lastSeq"] = sat32(f.last_seq);
                   },
                   [&](const F::RepeatedSessionEnd& f) {
                       out["device"] = f.session.device.text;
                       json::Out at = json::Out::array();
                       for (auto seq : f.at) at.push_back(sat32(seq));
                       out["at"] = std::move(at);
                   },
                   [&](const F::InconsistentSessionEnd& f) {
                       out["device"] = f.session.device.text;
                       out["endSeq"] = sat32(f.end_seq);
                       out["lastSeq"] = sat32(f.last_seq);
                   },
                   [&](const F::ContestedSeq& f) {
                       out["device"] = f.session.device.text;
                       out["seq"] = sat32(f.seq);
                       out["variants"] = f.variants;
                   },
                   [&](const F::DanglingSupersession& f) {
                       out["device"] = f.session.device.text;
                       out["event"] = event_ref(f.event);
                       out["target"] = event_ref(f.target);
                   },
                   [&](const F::BranchedSupersession& f) {
                       out["target"] = event_ref(f.target);
                       json::Out list = json::Out::array();
                       for (const auto& e : f.superseders) list.push_back(event_ref(e));
                       out["superseders"] = std::move(list);
                   },
                   [&](const F::MisdirectedSupersession& f) {
                       out["device"] = f.session.device.text;
                       out["event"] = event_ref(f.event);
                       out["target"] = event_ref(f.target);
                   },
                   [&](const F::SupersessionAcrossActors& f) {
                       out["device"] = f.session.device.text;
                       out["event"] = event_ref(f.event);
                       out["target"] = event_ref(f.target);
                   },
                   [&](const F::ContestedBinding& f) {
                       out["provisional"] = event_ref(f.provisional.device.text, f.provisional.seq);
                       json::Out subjects = json::Out::array();
                       for (const auto& s : f.subjects) subjects.push_back(s.value);
                       out["subjects"] = std::move(subjects);
                   },
                   [&](const F::ForeignBinding& f) {
                       out["binder"] = f.binder.text;
                       out["provisional"] = event_ref(f.provisional.device.text, f.provisional.seq);
                   },
               },
               dto.finding.value);
    return out;
}

json::Out write_json(const CommitBlockerDto& dto) {
    using B = matching::Blocker;
    json::Out out = json::Out::object();
    std::visit(Overload{
                   [&](const B::UnboundWalkUp& b) {
                       out["blocker"] = "unbound-walk-up";
                       out["device"] = b.device.text;
                       out["seq"] = sat32(b.seq);
                   },
                   [&](const B::OverSubjectCeiling& b) {
                       out["blocker"] = "over-subject-ceiling";
                       out["frame"] = b.frame;
                       out["named"] = sat32(b.named);
                       out["ceiling"] = b.ceiling;
                   },
                   [&](const B::Integrity& b) {
                       out["blocker"] = "integrity";
                       out["finding"] = write_json(FindingDto::from(b.finding));
                   },
               },
               dto.blocker.value);
    return out;
}

json::Out write_json(const CommitReadinessDto& r) {
    json::Out out = json::Out::object();
    out["frames"] = r.frames;
    out["deliveries"] = r.deliveries;
    out["subjects"] = r.subjects;
    out["codeFrames"] = r.code_frames;
    out["overCodeLimit"] = r.over_code_limit ? write_json(*r.over_code_limit) : json::Out(nullptr);
    out["adjudicated"] = r.adjudicated;
    out["devices"] = r.devices;
    json::Out blockers = json::Out::array();
    for (const auto& b : r.blockers) blockers.push_back(write_json(b));
    out["blockers"] = std::move(blockers);
    out["notJpeg"] = strings(r.not_jpeg);
    out["informational"] = r.informational;
    out["committed"] = r.committed;
    out["toWrite"] = r.to_write;
    out["toReset"] = r.to_reset;
    out["codes"] = scan::write_json(r.codes);
    return out;
}

json::Out write_json(const Reading& reading) {
    json::Out out = json::Out::object();
    if (const auto* read = std::get_if<CommitReadinessDto>(&reading.value)) {
        out["status"] = "read";
        out["detail"] = write_json(*read);
    } else {
        out["status"] = "refused";
        out["detail"] = write_json(std::get<CommitRefusal>(reading.value));
    }
    return out;
}

json::Out write_json(const CommitReading& reading) {
    json::Out out = json::Out::object();
    out["committed"] = reading.committed;
    out["reading"] = write_json(reading.reading);
    return out;
}

json::Out write_json(const CommitOutcome& outcome) {
    json::Out out = json::Out::object();
    std::visit(Overload{
                   [&](const WrittenDto& w) {
                       out["outcome"] = "written";
                       json::Out detail = json::Out::object();
                       detail["written"] = w.written;
                       detail["putBack"] = w.put_back;
                       json::Out refused = json::Out::array();
                       for (const auto& r : w.refused) refused.push_back(write_json(r));
                       detail["refused"] = std::move(refused);
                       detail["codesAsOfMs"] = w.codes_as_of_ms ? json::Out(*w.codes_as_of_ms) : json::Out(nullptr);
                       detail["overCodeLimit"] =
                           w.over_code_limit ? write_json(*w.over_code_limit) : json::Out(nullptr);
                       out["detail"] = std::move(detail);
                   },
                   [&](const CommitReadinessDto& r) {
                       out["outcome"] = "blocked";
                       out["detail"] = write_json(r);
                   },
                   [&](const CommitRefusal& r) {
                       out["outcome"] = "refused";
                       out["detail"] = write_json(r);
                   },
               },
               outcome.value);
    return out;
}

}  // namespace zev::commit
