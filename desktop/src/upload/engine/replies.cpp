/*
 * Checks the arguments and the sign-in for the page's stop and mark-done commands, then passes the
 * work to the callable given and turns its answer into a reply.
 */
#include "desktop/src/upload/engine/replies.hpp"

#include "core/support/try.hpp"
#include "wire/records.hpp"

namespace zev::upload::engine::replies {

using ::zev::provider::PhotoId;

json::Out write_json(Stopping outcome) { return wire::to_json(wire::Stopping{.outcome = outcome}); }

json::Out write_json(Marked outcome) { return wire::to_json(wire::Marked{.outcome = outcome}); }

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
    // All ids are parsed before `mark` is called, so one bad id among many leaves none marked.
    for (const FixKey& key : fixes) {
        auto photo = PhotoId::parse(key.photo);
        if (!photo) return Marked::not_a_photo;
        photos.emplace_back(key.frame, *photo);
    }
    // Checked after the ids, so a bad id answers `not_a_photo` even with nobody signed in. An
    // empty list passes the loop and, with a login, still reaches `mark`.
    if (!login) return Marked::no_login;
    return mark(*login, photos) ? Marked::marked : Marked::not_kept;
}

}  // namespace zev::upload::engine::replies
