#include "desktop/src/upload/board/replies.hpp"

#include <limits>

#include "core/support/try.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "store/fs/paths.hpp"

namespace zev::upload {

namespace {
template <class R, class E>
json::Out outcome(contract::Key<R> key, contract::Word<E> word) {
    contract::Object<R> out;
    out[key] = contract::out(word);
    return std::move(out).done();
}
}  // namespace

json::Out write_json(Stopping o) {
    using W = contract::StoppingOutcome;
    constexpr auto key = contract::Stopping::outcome;
    switch (o) {
        case Stopping::stopped:
            return outcome(key, W::stopped);
        case Stopping::pressed_again:
            return outcome(key, W::pressed_again);
        case Stopping::already_ended:
            return outcome(key, W::already_ended);
        case Stopping::stopping:
            return outcome(key, W::stopping);
        case Stopping::no_login:
            return outcome(key, W::no_login);
        case Stopping::not_kept:
            break;
    }
    return outcome(key, W::not_kept);
}

json::Out write_json(Marked o) {
    using W = contract::MarkedOutcome;
    constexpr auto key = contract::Marked::outcome;
    switch (o) {
        case Marked::marked:
            return outcome(key, W::marked);
        case Marked::not_a_photo:
            return outcome(key, W::not_a_photo);
        case Marked::no_login:
            return outcome(key, W::no_login);
        case Marked::not_kept:
            break;
    }
    return outcome(key, W::not_kept);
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

Marked mark_fixes_done(
    const std::optional<std::string>& login, const std::vector<FixKey>& fixes,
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
