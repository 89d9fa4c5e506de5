#include "desktop/src/upload/board/replies.hpp"

#include <limits>

#include "core/support/try.hpp"
#include "store/fs/paths.hpp"

namespace zev::upload {

namespace {
json::Out outcome(std::string_view word) {
    json::Out out = json::Out::object();
    out["outcome"] = std::string(word);
    return out;
}
}  // namespace

json::Out write_json(Stopping o) {
    switch (o) {
        case Stopping::stopped: return outcome("stopped");
        case Stopping::pressed_again: return outcome("pressed-again");
        case Stopping::already_ended: return outcome("already-ended");
        case Stopping::stopping: return outcome("stopping");
        case Stopping::no_login: return outcome("no-login");
        case Stopping::not_kept: break;
    }
    return outcome("not-kept");
}

json::Out write_json(Marked o) {
    switch (o) {
        case Marked::marked: return outcome("marked");
        case Marked::not_a_photo: return outcome("not-a-photo");
        case Marked::no_login: return outcome("no-login");
        case Marked::not_kept: break;
    }
    return outcome("not-kept");
}

json::Result<FixKey> read_fix_key(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "FixKey", {"frame", "photo"}));
    FixKey key;
    key.frame = ZEV_TRY(record.required("frame", json::read_string));
    key.photo = ZEV_TRY(record.required("photo", json::read_string));
    return key;
}

Stopping stop_upload(const std::optional<std::string>& login,
                     const std::function<Stopping(const std::string& login)>& discard) {
    if (!login) return Stopping::no_login;
    return discard(*login);
}

Marked mark_fixes_done(const std::optional<std::string>& login, const std::vector<FixKey>& fixes,
                       const std::function<bool(const std::string& login, const std::vector<std::pair<std::string, PhotoId>>&)>& mark) {
    std::vector<std::pair<std::string, PhotoId>> photos;
    for (const FixKey& key : fixes) {
        auto photo = PhotoId::parse(key.photo);
        if (!photo) return Marked::not_a_photo;
        photos.emplace_back(key.frame, *photo);
    }
    if (!login) return Marked::no_login;
    return mark(*login, photos) ? Marked::marked : Marked::not_kept;
}

std::uint32_t clear_uploads(const Board& board, const std::optional<std::string>& login,
                            const std::function<bool(const std::string& login, JobId job)>& clear) {
    if (!login || !fs::is_safe_component(*login)) return 0;
    std::uint32_t cleared = 0;
    for (const auto& [job, read] : board.rows(*login)) {
        if (clear(*login, job) && cleared < std::numeric_limits<std::uint32_t>::max()) ++cleared;
    }
    return cleared;
}

}  // namespace zev::upload
