#include "desktop/src/upload/board/row_shown.hpp"
#include "core/support/overload.hpp"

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

void write_fixes(json::Out& out, const std::vector<FixShown>& to_fix, const std::vector<FixShown>& fixed) {
    out["toFix"] = list(to_fix);
    out["fixed"] = list(fixed);
}

void write_uploading(json::Out& out, const UploadingShown& u) {
    out["photos"] = u.photos;
    out["finished"] = u.finished;
    out["failed"] = list(u.failed);
    out["flying"] = list(u.flying);
    out["sentBytes"] = u.sent_bytes;
    out["photoBytes"] = u.photo_bytes;
    out["filled"] = u.filled;
    out["rate"] = u.rate;
    out["steadiness"] = steadiness_word(u.steadiness);
    out["toSend"] = number_or_null(u.to_send);
    out["storage"] = u.storage ? write_json(*u.storage) : json::Out(nullptr);
    write_fixes(out, u.to_fix, u.fixed);
}

}  // namespace

std::string_view steadiness_word(SteadinessShown steadiness) {
    switch (steadiness) {
        case SteadinessShown::steady:
            return "steady";
        case SteadinessShown::unsteady:
            return "unsteady";
        case SteadinessShown::unread:
            break;
    }
    return "unread";
}

json::Out write_json(const PhotosShown& photos) {
    json::Out out = json::Out::object();
    out["uploaded"] = photos.uploaded;
    out["confirmed"] = number_or_null(photos.confirmed);
    return out;
}

json::Out write_json(const StorageShown& storage) {
    json::Out out = json::Out::object();
    out["used"] = storage.used;
    out["allowed"] = storage.allowed;
    out["unlimited"] = storage.unlimited;
    return out;
}

json::Out write_json(const WrongShown& wrong) {
    json::Out out = json::Out::object();
    std::visit(Overload{
                   [&](const WrongShown::FiledUnderSomebodyElse& w) {
                       out["wrong"] = "filed-under-somebody-else";
                       out["filed"] = names(w.filed);
                       out["wanted"] = names(w.wanted);
                   },
                   [&](const WrongShown::InAnotherAlbum& w) {
                       out["wrong"] = "in-another-album";
                       out["album"] = text_or_null(w.album);
                       out["belongsIn"] = text_or_null(w.belongs_in);
                   },
                   [&](const WrongShown::NoLongerDelivered& w) {
                       out["wrong"] = "no-longer-delivered";
                       out["filed"] = names(w.filed);
                       out["group"] = w.group;
                   },
                   [&](const WrongShown::KindChanged& w) {
                       out["wrong"] = "kind-changed";
                       out["filed"] = names(w.filed);
                       out["wanted"] = names(w.wanted);
                   },
               },
               wrong.value);
    return out;
}

json::Out write_json(const FixKindShown& fix) {
    json::Out out = json::Out::object();
    std::visit(Overload{
                   [&](const FixKindShown::Move& f) {
                       out["fix"] = "move";
                       out["from"] = text_or_null(f.from);
                       out["to"] = text_or_null(f.to);
                   },
                   [&](const FixKindShown::ReplaceCode& f) {
                       out["fix"] = "replace-code";
                       out["from"] = text_or_null(f.from);
                       out["to"] = text_or_null(f.to);
                   },
                   [&](const FixKindShown::Delete& f) {
                       out["fix"] = "delete";
                       out["why"] = write_json(f.why);
                   },
                   [&](const FixKindShown::MaybeDuplicate&) { out["fix"] = "maybe-duplicate"; },
               },
               fix.value);
    return out;
}

json::Out write_json(const FixShown& fix) {
    json::Out out = json::Out::object();
    out["frame"] = fix.frame;
    out["photo"] = fix.photo;
    out["name"] = fix.name;
    out["fix"] = write_json(fix.fix);
    out["group"] = fix.group;
    out["listed"] = fix.listed;
    return out;
}

json::Out write_json(const LeftShown& left) {
    json::Out out = json::Out::object();
    out["frame"] = left.frame;
    out["why"] = left.why ? engine::write_failure(*left.why) : json::Out(nullptr);
    out["people"] = left.people;
    out["group"] = left.group;
    return out;
}

json::Out write_json(const FailedShown& failed) {
    json::Out out = json::Out::object();
    out["frame"] = failed.frame;
    out["why"] = engine::write_failure(failed.why);
    out["people"] = failed.people;
    out["group"] = failed.group;
    return out;
}

json::Out write_json(const FlyingShown& flying) {
    json::Out out = json::Out::object();
    out["frame"] = flying.frame;
    out["sent"] = flying.sent;
    out["size"] = flying.size;
    out["people"] = flying.people;
    out["group"] = flying.group;
    return out;
}

json::Out write_json(const RowShown& row) {
    json::Out out = json::Out::object();
    std::visit(Overload{
                   [&](const RowShown::Waiting& r) {
                       out["standing"] = "waiting";
                       out["place"] = r.place;
                       out["photos"] = number_or_null(r.photos);
                       out["uploaded"] = r.uploaded;
                       out["bytes"] = number_or_null(r.bytes);
                       write_fixes(out, r.to_fix, r.fixed);
                   },
                   [&](const RowShown::Uploading& r) {
                       out["standing"] = "uploading";
                       write_uploading(out, r.shown);
                   },
                   [&](const RowShown::Ended& r) {
                       out["standing"] = "ended";
                       out["atMs"] = r.at_ms;
                       out["photos"] = write_json(r.photos);
                       write_fixes(out, r.to_fix, r.fixed);
                       out["notUploaded"] = list(r.not_uploaded);
                       out["unconfirmed"] = list(r.unconfirmed);
                   },
                   [&](const RowShown::Stopped& r) {
                       out["standing"] = "stopped";
                       out["atMs"] = r.at_ms;
                       out["photos"] = write_json(r.photos);
                       out["remedy"] = engine::write_remedy(r.remedy);
                       out["cause"] = engine::write_cause(r.cause);
                       write_fixes(out, r.to_fix, r.fixed);
                   },
                   [&](const RowShown::Discarded& r) {
                       out["standing"] = "discarded";
                       out["atMs"] = r.at_ms;
                       out["photos"] = write_json(r.photos);
                       write_fixes(out, r.to_fix, r.fixed);
                       out["failed"] = list(r.failed);
                   },
                   [&](const RowShown::Interrupted& r) {
                       out["standing"] = "interrupted";
                       out["photos"] = write_json(r.photos);
                       write_fixes(out, r.to_fix, r.fixed);
                   },
                   [&](const RowShown::Unreadable&) { out["standing"] = "unreadable"; },
               },
               row.value);
    return out;
}

}  // namespace zev::upload
