#include "desktop/src/upload/board/row_shown.hpp"
#include "core/support/overload.hpp"
#include "desktop/src/ipc/contract.hpp"

namespace zev::upload {
namespace {

template <class T>
json::Out list(const std::vector<T>& items) {
    json::Out out = json::Out::array();
    for (const T& item : items) out.push_back(write_json(item));
    return out;
}

json::Out names(const WrongShown::Names& names) {
    if (!names) return nullptr;
    return json::Out(*names);
}

json::Out text_or_null(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return json::Out(*text);
}

template <class T>
json::Out number_or_null(const std::optional<T>& n) {
    if (!n) return nullptr;
    return json::Out(*n);
}

template <class R>
void write_fixes(contract::Case<contract::RowShown, R>& out, const std::vector<FixShown>& to_fix,
                 const std::vector<FixShown>& fixed) {
    out[R::toFix] = list(to_fix);
    out[R::fixed] = list(fixed);
}

json::Out write_uploading(const UploadingShown& u) {
    using C = contract::UploadingShown;
    contract::Case<contract::RowShown, C> out{contract::RowShown::uploading};
    out[C::photos] = u.photos;
    out[C::finished] = u.finished;
    out[C::failed] = list(u.failed);
    out[C::flying] = list(u.flying);
    out[C::sentBytes] = u.sent_bytes;
    out[C::photoBytes] = u.photo_bytes;
    out[C::filled] = u.filled;
    out[C::rate] = u.rate;
    out[C::steadiness] = steadiness_word(u.steadiness);
    out[C::toSend] = number_or_null(u.to_send);
    out[C::storage] = u.storage ? write_json(*u.storage) : json::Out(nullptr);
    write_fixes(out, u.to_fix, u.fixed);
    return std::move(out).done();
}

}  // namespace

std::string_view steadiness_word(SteadinessShown steadiness) {
    switch (steadiness) {
        case SteadinessShown::steady:
            return contract::SteadinessShown::steady.text;
        case SteadinessShown::unsteady:
            return contract::SteadinessShown::unsteady.text;
        case SteadinessShown::unread:
            break;
    }
    return contract::SteadinessShown::unread.text;
}

json::Out write_json(const PhotosShown& photos) {
    contract::Object<contract::PhotosShown> out;
    out[contract::PhotosShown::uploaded] = photos.uploaded;
    out[contract::PhotosShown::confirmed] = number_or_null(photos.confirmed);
    return std::move(out).done();
}

json::Out write_json(const StorageShown& storage) {
    contract::Object<contract::StorageShown> out;
    out[contract::StorageShown::used] = storage.used;
    out[contract::StorageShown::allowed] = storage.allowed;
    out[contract::StorageShown::unlimited] = storage.unlimited;
    return std::move(out).done();
}

json::Out write_json(const WrongShown& wrong) {
    using U = contract::WrongShown;
    using Filed = contract::WrongFiled;
    using Album = contract::WrongAlbum;
    using NoLonger = contract::WrongNoLonger;
    return std::visit(Overload{
                          [&](const WrongShown::FiledUnderSomebodyElse& w) {
                              contract::Case<U, Filed> out{U::filed_under_somebody_else};
                              out[Filed::filed] = names(w.filed);
                              out[Filed::wanted] = names(w.wanted);
                              return std::move(out).done();
                          },
                          [&](const WrongShown::InAnotherAlbum& w) {
                              contract::Case<U, Album> out{U::in_another_album};
                              out[Album::album] = text_or_null(w.album);
                              out[Album::belongsIn] = text_or_null(w.belongs_in);
                              return std::move(out).done();
                          },
                          [&](const WrongShown::NoLongerDelivered& w) {
                              contract::Case<U, NoLonger> out{U::no_longer_delivered};
                              out[NoLonger::filed] = names(w.filed);
                              out[NoLonger::group] = w.group;
                              return std::move(out).done();
                          },
                          [&](const WrongShown::KindChanged& w) {
                              contract::Case<U, Filed> out{U::kind_changed};
                              out[Filed::filed] = names(w.filed);
                              out[Filed::wanted] = names(w.wanted);
                              return std::move(out).done();
                          },
                      },
                      wrong.value);
}

json::Out write_json(const FixKindShown& fix) {
    using U = contract::FixKindShown;
    using FromTo = contract::FixFromTo;
    return std::visit(Overload{
                          [&](const FixKindShown::Move& f) {
                              contract::Case<U, FromTo> out{U::move};
                              out[FromTo::from] = text_or_null(f.from);
                              out[FromTo::to] = text_or_null(f.to);
                              return std::move(out).done();
                          },
                          [&](const FixKindShown::ReplaceCode& f) {
                              contract::Case<U, FromTo> out{U::replace_code};
                              out[FromTo::from] = text_or_null(f.from);
                              out[FromTo::to] = text_or_null(f.to);
                              return std::move(out).done();
                          },
                          [&](const FixKindShown::Delete& f) {
                              contract::Case<U, contract::FixDelete> out{U::delete_};
                              out[contract::FixDelete::why] = write_json(f.why);
                              return std::move(out).done();
                          },
                          [&](const FixKindShown::MaybeDuplicate&) { return contract::tag_only(U::maybe_duplicate); },
                      },
                      fix.value);
}

json::Out write_json(const FixShown& fix) {
    using R = contract::FixShown;
    contract::Object<R> out;
    out[R::frame] = fix.frame;
    out[R::photo] = fix.photo;
    out[R::name] = fix.name;
    out[R::fix] = write_json(fix.fix);
    out[R::group] = fix.group;
    out[R::listed] = fix.listed;
    return std::move(out).done();
}

json::Out write_json(const LeftShown& left) {
    using R = contract::LeftShown;
    contract::Object<R> out;
    out[R::frame] = left.frame;
    out[R::why] = left.why ? engine::write_failure(*left.why) : json::Out(nullptr);
    out[R::people] = left.people;
    out[R::group] = left.group;
    return std::move(out).done();
}

json::Out write_json(const FailedShown& failed) {
    using R = contract::FailedShown;
    contract::Object<R> out;
    out[R::frame] = failed.frame;
    out[R::why] = engine::write_failure(failed.why);
    out[R::people] = failed.people;
    out[R::group] = failed.group;
    return std::move(out).done();
}

json::Out write_json(const FlyingShown& flying) {
    using R = contract::FlyingShown;
    contract::Object<R> out;
    out[R::frame] = flying.frame;
    out[R::sent] = flying.sent;
    out[R::size] = flying.size;
    out[R::people] = flying.people;
    out[R::group] = flying.group;
    return std::move(out).done();
}

json::Out write_json(const RowShown& row) {
    using U = contract::RowShown;
    return std::visit(Overload{
                          [&](const RowShown::Waiting& r) {
                              using C = contract::WaitingShown;
                              contract::Case<U, C> out{U::waiting};
                              out[C::place] = r.place;
                              out[C::photos] = number_or_null(r.photos);
                              out[C::uploaded] = r.uploaded;
                              out[C::bytes] = number_or_null(r.bytes);
                              write_fixes(out, r.to_fix, r.fixed);
                              return std::move(out).done();
                          },
                          [&](const RowShown::Uploading& r) { return write_uploading(r.shown); },
                          [&](const RowShown::Ended& r) {
                              using C = contract::EndedShown;
                              contract::Case<U, C> out{U::ended};
                              out[C::atMs] = r.at_ms;
                              out[C::photos] = write_json(r.photos);
                              write_fixes(out, r.to_fix, r.fixed);
                              out[C::notUploaded] = list(r.not_uploaded);
                              out[C::unconfirmed] = list(r.unconfirmed);
                              return std::move(out).done();
                          },
                          [&](const RowShown::Stopped& r) {
                              using C = contract::StoppedShown;
                              contract::Case<U, C> out{U::stopped};
                              out[C::atMs] = r.at_ms;
                              out[C::photos] = write_json(r.photos);
                              out[C::remedy] = engine::write_remedy(r.remedy);
                              out[C::cause] = engine::write_cause(r.cause);
                              write_fixes(out, r.to_fix, r.fixed);
                              return std::move(out).done();
                          },
                          [&](const RowShown::Discarded& r) {
                              using C = contract::DiscardedShown;
                              contract::Case<U, C> out{U::discarded};
                              out[C::atMs] = r.at_ms;
                              out[C::photos] = write_json(r.photos);
                              write_fixes(out, r.to_fix, r.fixed);
                              out[C::failed] = list(r.failed);
                              return std::move(out).done();
                          },
                          [&](const RowShown::Interrupted& r) {
                              using C = contract::InterruptedShown;
                              contract::Case<U, C> out{U::interrupted};
                              out[C::photos] = write_json(r.photos);
                              write_fixes(out, r.to_fix, r.fixed);
                              return std::move(out).done();
                          },
                          [&](const RowShown::Unreadable&) { return contract::tag_only(U::unreadable); },
                      },
                      row.value);
}

}  // namespace zev::upload
