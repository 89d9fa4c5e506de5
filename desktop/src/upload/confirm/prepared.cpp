#include "desktop/src/upload/confirm/prepared.hpp"
#include "core/support/overload.hpp"

#include <string>

namespace zev::upload {

Prepared Prepared::nothing(JobId job) {
    Prepared p;
    p.upload.job = job;
    p.upload.one_album = std::to_string(job.value);
    return p;
}

std::string_view word_of(NotReady::Why why) {
    switch (why) {
        case NotReady::Why::no_login: return "no-login";
        case NotReady::Why::unread: return "unread";
        case NotReady::Why::slot_held: return "slot-held";
        case NotReady::Why::blocked: return "blocked";
        case NotReady::Why::without_a_password: return "without-a-password";
        case NotReady::Why::not_on_the_names: return "not-on-the-names";
        case NotReady::Why::unscanned: return "unscanned";
        case NotReady::Why::login_refused: return "login-refused";
        case NotReady::Why::signed_out: return "signed-out";
        case NotReady::Why::installing: return "installing";
        case NotReady::Why::waiting: return "waiting";
        case NotReady::Why::unreachable: return "unreachable";
        case NotReady::Why::download_again: return "download-again";
        case NotReady::Why::try_later: return "try-later";
        case NotReady::Why::not_kept: return "not-kept";
        case NotReady::Why::album_for_everyone: return "album-for-everyone";
        case NotReady::Why::changed: return "changed";
        case NotReady::Why::fault: break;
    }
    return "fault";
}

json::Out write_json(const NotReady& reason) {
    json::Out out = json::Out::object();
    out["why"] = std::string(word_of(reason.why));
    switch (reason.why) {
        case NotReady::Why::unread: {
            json::Out refusal = json::Out::object();
            refusal["refusal"] = reason.refusal.word;
            out["refusal"] = std::move(refusal);
            break;
        }
        case NotReady::Why::slot_held: out["by"] = std::string(scan::word_of(reason.by)); break;
        case NotReady::Why::blocked: {
            json::Out list = json::Out::array();
            for (const json::Out& b : reason.blockers) list.push_back(b);
            out["blockers"] = std::move(list);
            break;
        }
        case NotReady::Why::without_a_password:
            out["without"] = reason.without;
            out["several"] = reason.several;
            break;
        case NotReady::Why::not_on_the_names: out["names"] = reason.names; break;
        case NotReady::Why::unscanned: out["frames"] = reason.frames; break;
        case NotReady::Why::album_for_everyone: out["albums"] = reason.albums; break;
        default: break;
    }
    return out;
}

namespace sheet {

NotReady not_confirmed(const NotConfirmed& refusal) {
    using Why = NotReady::Why;
    return std::visit(
        Overload{
            [](const NotConfirmed::Unread& u) {
                if (u.refusal.is_no_login()) return NotReady::of(Why::no_login);
                NotReady r = NotReady::of(Why::unread);
                r.refusal = u.refusal;
                return r;
            },
            [](const NotConfirmed::SlotHeld& s) {
                NotReady r = NotReady::of(Why::slot_held);
                r.by = s.by;
                return r;
            },
            [](const NotConfirmed::OtherJob&) { return NotReady::of(Why::fault); },
            [](const NotConfirmed::Blocked& b) {
                NotReady r = NotReady::of(Why::blocked);
                r.blockers = b.reading.blockers;
                return r;
            },
            [](const NotConfirmed::Unsettled& u) {
                if (!u.without.empty() || !u.several.empty()) {
                    NotReady r = NotReady::of(Why::without_a_password);
                    r.without = u.without;
                    r.several = u.several;
                    return r;
                }
                if (!u.names.empty()) {
                    NotReady r = NotReady::of(Why::not_on_the_names);
                    r.names = u.names;
                    return r;
                }
                NotReady r = NotReady::of(Why::unscanned);
                r.frames = u.frames;
                return r;
            },
            [](const NotConfirmed::Unusable&) { return NotReady::of(Why::fault); },
            [](const NotConfirmed::Changed&) { return NotReady::of(Why::changed); },
            [](const NotConfirmed::NotKept&) { return NotReady::of(Why::not_kept); },
            [](const NotConfirmed::Fault&) { return NotReady::of(Why::fault); },
        },
        refusal.value);
}

}  // namespace sheet

json::Out write_json(const UploadPressed& pressed) {
    json::Out out = json::Out::object();
    if (const auto* press = std::get_if<std::uint32_t>(&pressed.value)) {
        out["outcome"] = "queued";
        json::Out detail = json::Out::object();
        detail["press"] = *press;
        out["detail"] = std::move(detail);
    } else {
        out["outcome"] = "refused";
        out["detail"] = write_json(std::get<NotReady>(pressed.value));
    }
    return out;
}

}  // namespace zev::upload
