#include "session/direct_session/direct_session.hpp"

#include "core/json/holding.hpp"
#include "core/support/try.hpp"

namespace zev::direct_session {
namespace {

json::Result<DirectSession> read_session(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct DirectSession"));
    auto record = ZEV_TRY(json::Record::open(v, "DirectSession",
                                             {"format", "account", "provider", "studios", "access_token", "token_type",
                                              "access_expires_at_ms", "refresh_token"}));
    ZEV_TRY(record.required("format",
                            [](const json::Value& f) { return json::read_variant(f, {"direct.v1"}, "enum Format"); }));
    auto account = ZEV_TRY(record.required("account", account::read_account_id));
    auto provider = ZEV_TRY(record.required("provider", account::read_account_provider));
    auto studios =
        ZEV_TRY(record.required("studios", [](const json::Value& s) { return json::read_array(s, read_studio_id); }));
    auto access_token = ZEV_TRY(record.required("access_token", json::read_string));
    auto token_type = ZEV_TRY(record.required("token_type", json::read_string));
    auto expires = ZEV_TRY(record.required("access_expires_at_ms", json::read_i64));
    auto refresh_token = ZEV_TRY(record.optional("refresh_token", json::read_string));
    DirectSession session{std::move(account),    provider, std::move(studios),      std::move(access_token),
                          std::move(token_type), expires,  std::move(refresh_token)};
    return session;
}

}  // namespace

DirectSession::DirectSession(account::AccountId account, account::Provider provider, std::vector<StudioId> studios,
                             std::string access_token, std::string token_type, std::int64_t access_expires_at_ms,
                             std::optional<std::string> refresh_token)
    : account(std::move(account)),
      provider(provider),
      studios(std::move(studios)),
      access_token(std::move(access_token)),
      token_type(std::move(token_type)),
      access_expires_at_ms(access_expires_at_ms),
      refresh_token(std::move(refresh_token)) {}

DirectSession& DirectSession::operator=(const DirectSession& other) {
    if (this != &other) *this = DirectSession(other);
    return *this;
}

DirectSession& DirectSession::operator=(DirectSession&& other) noexcept {
    if (this == &other) return *this;
    // Emptied in place, the tokens' buffers hold nothing when the moves
    // below hand them to `other` or free them.
    wipe_tokens();
    account = std::move(other.account);
    provider = other.provider;
    studios = std::move(other.studios);
    access_token = std::move(other.access_token);
    token_type = std::move(other.token_type);
    access_expires_at_ms = other.access_expires_at_ms;
    refresh_token = std::move(other.refresh_token);
    return *this;
}

DirectSession::~DirectSession() { wipe_tokens(); }

void DirectSession::wipe_tokens() noexcept {
    direct::wipe(access_token);
    if (refresh_token) direct::wipe(*refresh_token);
}

std::expected<DirectSession, SessionRefusal> DirectSession::from_grant(account::AccountId account,
                                                                       direct::DirectGrant grant,
                                                                       std::vector<StudioId> studios,
                                                                       std::int64_t now_ms) {
    if (studios.empty()) return std::unexpected(SessionRefusal::no_studio);
    return DirectSession{std::move(account),
                         account::Provider::got_photo,
                         std::move(studios),
                         std::move(grant.access_token),
                         std::move(grant.token_type),
                         direct::expiry_after(now_ms, grant.expires_in),
                         std::move(grant.refresh_token)};
}

std::expected<DirectSession, SessionRefusal> DirectSession::with_studios(const DirectSession& session,
                                                                         std::vector<StudioId> studios) {
    if (studios.empty()) return std::unexpected(SessionRefusal::no_studio);
    DirectSession copy = session;
    copy.studios = std::move(studios);
    return copy;
}

std::expected<std::string, SessionRefusal> DirectSession::encode() const {
    json::Out out = json::Out::object();
    // Room for every member up front: a member moved as the object grows
    // leaves a copy behind.
    out.get_ref<json::Out::object_t&>().reserve(8);
    out["format"] = "direct.v1";
    out["account"] = write_json(account);
    out["provider"] = write_json(provider);
    json::Out list = json::Out::array();
    for (StudioId studio : studios) list.push_back(studio.value);
    out["studios"] = std::move(list);
    out["access_token"] = access_token;
    out["token_type"] = token_type;
    out["access_expires_at_ms"] = access_expires_at_ms;
    out["refresh_token"] = refresh_token ? json::Out(*refresh_token) : json::Out(nullptr);
    std::expected<std::string, SessionRefusal> text = std::unexpected(SessionRefusal::malformed);
    try {
        text = json::write_compact_holding_secrets(out);
    } catch (const nlohmann::json::exception&) {
        // A text that is not UTF-8: the answer stays `malformed`.
    }
    json::wipe_strings(out);
    return text;
}

std::expected<DirectSession, SessionRefusal> DirectSession::decode(std::string_view text) {
    auto session = json::read_document_holding_secrets(text, read_session);
    if (!session) return std::unexpected(SessionRefusal::malformed);
    return std::move(*session);
}

}  // namespace zev::direct_session
