#include "desktop/src/upload/confirm/prepared.hpp"
#include "core/support/overload.hpp"
#include "desktop/src/ipc/contract.hpp"

#include <string>

namespace zev::upload {

Prepared Prepared::nothing(JobId job) {
    Prepared p;
    p.upload.job = job;
    p.upload.one_album = std::to_string(job.value);
    return p;
}

std::string_view word_of(NotReady::Why why) {
    using W = contract::NotReady;
    switch (why) {
        case NotReady::Why::no_login:
            return W::no_login.text;
        case NotReady::Why::unread:
            return W::unread.text;
        case NotReady::Why::slot_held:
            return W::slot_held.text;
        case NotReady::Why::blocked:
            return W::blocked.text;
        case NotReady::Why::without_a_password:
            return W::without_a_password.text;
        case NotReady::Why::not_on_the_names:
            return W::not_on_the_names.text;
        case NotReady::Why::unscanned:
            return W::unscanned.text;
        case NotReady::Why::login_refused:
            return W::login_refused.text;
        case NotReady::Why::signed_out:
            return W::signed_out.text;
        case NotReady::Why::installing:
            return W::installing.text;
        case NotReady::Why::waiting:
            return W::waiting.text;
        case NotReady::Why::unreachable:
            return W::unreachable.text;
        case NotReady::Why::download_again:
            return W::download_again.text;
        case NotReady::Why::try_later:
            return W::try_later.text;
        case NotReady::Why::not_kept:
            return W::not_kept.text;
        case NotReady::Why::album_for_everyone:
            return W::album_for_everyone.text;
        case NotReady::Why::changed:
            return W::changed.text;
        case NotReady::Why::fault:
            break;
    }
    return W::fault.text;
}

namespace {

template <class R>
contract::Case<contract::NotReady, R> not_ready(const NotReady& reason) {
    return contract::Case<contract::NotReady, R>{contract::Word<contract::NotReady>{word_of(reason.why)}};
}

}  // namespace

json::Out write_json(const NotReady& reason) {
    switch (reason.why) {
        case NotReady::Why::unread: {
            auto out = not_ready<contract::NotReadyUnread>(reason);
            contract::Object<contract::NotReadyRefusal> refusal;
            refusal[contract::NotReadyRefusal::refusal] = reason.refusal.word;
            out[contract::NotReadyUnread::refusal] = std::move(refusal).done();
            return std::move(out).done();
        }
        case NotReady::Why::slot_held: {
            auto out = not_ready<contract::NotReadySlot>(reason);
            out[contract::NotReadySlot::by] = std::string(scan::word_of(reason.by));
            return std::move(out).done();
        }
        case NotReady::Why::blocked: {
            auto out = not_ready<contract::NotReadyBlocked>(reason);
            json::Out list = json::Out::array();
            for (const json::Out& b : reason.blockers) list.push_back(b);
            out[contract::NotReadyBlocked::blockers] = std::move(list);
            return std::move(out).done();
        }
        case NotReady::Why::without_a_password: {
            auto out = not_ready<contract::WithoutACodeRefusal>(reason);
            out[contract::WithoutACodeRefusal::without] = reason.without;
            out[contract::WithoutACodeRefusal::several] = reason.several;
            return std::move(out).done();
        }
        case NotReady::Why::not_on_the_names: {
            auto out = not_ready<contract::NotReadyNames>(reason);
            out[contract::NotReadyNames::names] = reason.names;
            return std::move(out).done();
        }
        case NotReady::Why::unscanned: {
            auto out = not_ready<contract::NotJpegRefusal>(reason);
            out[contract::NotJpegRefusal::frames] = reason.frames;
            return std::move(out).done();
        }
        case NotReady::Why::album_for_everyone: {
            auto out = not_ready<contract::RemedyAlbums>(reason);
            out[contract::RemedyAlbums::albums] = reason.albums;
            return std::move(out).done();
        }
        default:
            break;
    }
    return contract::tag_only(contract::Word<contract::NotReady>{word_of(reason.why)});
}

namespace sheet {

NotReady not_confirmed(const NotConfirmed& refusal) {
    using Why = NotReady::Why;
    return std::visit(Overload{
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
    using U = contract::UploadPressed;
    if (const auto* press = std::get_if<std::uint32_t>(&pressed.value)) {
        contract::Case<U, contract::UploadQueuedCase> out{U::queued};
        contract::Object<contract::UploadQueued> detail;
        detail[contract::UploadQueued::press] = *press;
        out[contract::UploadQueuedCase::detail] = std::move(detail).done();
        return std::move(out).done();
    }
    contract::Case<U, contract::NotReadyCase> out{U::refused};
    out[contract::NotReadyCase::detail] = write_json(std::get<NotReady>(pressed.value));
    return std::move(out).done();
}

}  // namespace zev::upload
