#include "desktop/src/upload/board/row_shown.hpp"
#include "core/support/overload.hpp"
#include "desktop/src/ipc/contract.hpp"

#include <array>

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

// The page's forms of a photo's failure, a stop's remedy and its cause. The
// upload ledger stores the same shapes through ledger::write_cause and the
// rest in its own words, so a renamed declaration changes what the page
// reads and not what the ledger holds.
using FailureWords = contract::FailureShown;
constexpr std::array<contract::Word<FailureWords>, 8> failure_words = {
    FailureWords::refused,
    FailureWords::not_sent,
    FailureWords::unreadable,
    FailureWords::not_filed,
    FailureWords::filings_will_not_read,
    FailureWords::never_answered,
    FailureWords::did_not_settle,
    FailureWords::unplaced,
};
static_assert(failure_words.size() == std::variant_size_v<decltype(FailureShown::value)>);
constexpr std::array<contract::Word<contract::NotSentWhy>, 2> not_sent_words = {contract::NotSentWhy::code_remains,
                                                                                contract::NotSentWhy::unreadable};

json::Out failure_shown(const FailureShown& why) {
    const contract::Word<FailureWords> word = failure_words[why.value.index()];
    return std::visit(
        [&](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, FailureShown::Refused> || std::is_same_v<T, FailureShown::NotFiled> ||
                          std::is_same_v<T, FailureShown::NeverAnswered>) {
                contract::Case<FailureWords, contract::FailureStatus> out{word};
                out[contract::FailureStatus::status] = arm.status;
                return std::move(out).done();
            } else if constexpr (std::is_same_v<T, FailureShown::NotSent>) {
                contract::Case<FailureWords, contract::FailureNotSent> out{word};
                out[contract::FailureNotSent::refusal] =
                    contract::out(not_sent_words[static_cast<std::size_t>(arm.refusal)]);
                return std::move(out).done();
            } else {
                return contract::tag_only(word);
            }
        },
        why.value);
}

using RemedyWords = contract::RemedyShown;
constexpr std::array<contract::Word<RemedyWords>, 6> remedy_words = {
    RemedyWords::free_space, RemedyWords::sign_in_again,   RemedyWords::download_again,
    RemedyWords::try_later,  RemedyWords::contact_support, RemedyWords::album_for_everyone,
};

json::Out remedy_shown(const RemedyShown& remedy) {
    const contract::Word<RemedyWords> word = remedy_words[static_cast<std::size_t>(remedy.kind)];
    if (remedy.kind == RemedyShown::Kind::free_space) {
        contract::Case<RemedyWords, contract::RemedySpace> out{word};
        out[contract::RemedySpace::needed] = remedy.needed;
        out[contract::RemedySpace::free] = remedy.free;
        return std::move(out).done();
    }
    if (remedy.kind == RemedyShown::Kind::album_for_everyone) {
        contract::Case<RemedyWords, contract::RemedyAlbums> out{word};
        out[contract::RemedyAlbums::albums] = remedy.albums;
        return std::move(out).done();
    }
    return contract::tag_only(word);
}

using CauseWords = contract::StopCause;
constexpr std::array<contract::Word<CauseWords>, 17> cause_words = {
    CauseWords::not_kept,          CauseWords::not_this_job,
    CauseWords::ledger_unreadable, CauseWords::ledger_not_kept,
    CauseWords::no_room,           CauseWords::job_not_found,
    CauseWords::album_not_found,   CauseWords::into_album_for_everyone,
    CauseWords::album_not_made,    CauseWords::album_will_not_list,
    CauseWords::passwords_changed, CauseWords::refused,
    CauseWords::faulted,           CauseWords::no_stop,
    CauseWords::login_refused,     CauseWords::unreachable,
    CauseWords::queue_not_kept,
};

template <class R>
json::Out cause_text(contract::Word<CauseWords> word, contract::Key<R> key, const std::string& text) {
    contract::Case<CauseWords, R> out{word};
    out[key] = text;
    return std::move(out).done();
}

json::Out cause_shown(const ledger::StopCause& cause) {
    const contract::Word<CauseWords> word = cause_words[static_cast<std::size_t>(cause.kind)];
    using K = ledger::StopCause::Kind;
    switch (cause.kind) {
        case K::ledger_not_kept:
        case K::queue_not_kept:
            return cause_text(word, contract::TextWhy::why, cause.text);
        case K::album_not_made:
        case K::refused:
            return cause_text(word, contract::CauseError::error, cause.text);
        case K::album_will_not_list:
            return cause_text(word, contract::CauseAlbum::album, cause.text);
        case K::passwords_changed:
            return cause_text(word, contract::CausePassword::password, cause.text);
        case K::no_room: {
            contract::Case<CauseWords, contract::RemedySpace> out{word};
            out[contract::RemedySpace::needed] = cause.needed;
            out[contract::RemedySpace::free] = cause.free;
            return std::move(out).done();
        }
        case K::into_album_for_everyone: {
            contract::Case<CauseWords, contract::RemedyAlbums> out{word};
            out[contract::RemedyAlbums::albums] = cause.albums;
            return std::move(out).done();
        }
        case K::faulted: {
            contract::Case<CauseWords, contract::FailureStatus> out{word};
            out[contract::FailureStatus::status] = cause.status;
            return std::move(out).done();
        }
        default:
            return contract::tag_only(word);
    }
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
    out[R::why] = left.why ? failure_shown(*left.why) : json::Out(nullptr);
    out[R::people] = left.people;
    out[R::group] = left.group;
    return std::move(out).done();
}

json::Out write_json(const FailedShown& failed) {
    using R = contract::FailedShown;
    contract::Object<R> out;
    out[R::frame] = failed.frame;
    out[R::why] = failure_shown(failed.why);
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
                              out[C::remedy] = remedy_shown(r.remedy);
                              out[C::cause] = cause_shown(r.cause);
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
