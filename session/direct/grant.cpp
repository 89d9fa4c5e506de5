#include "session/direct/grant.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "core/json/holding.hpp"
#include "core/json/strict.hpp"
#include "core/support/try.hpp"
#include "core/text/hex.hpp"

namespace zev::direct {
namespace {

bool kept_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

void encode_into(std::string& out, std::string_view text) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept_as_is(c)) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            text::hex::append(out, c, text::hex::Case::upper);
        }
    }
}

HttpRequest form_request(const TokenEndpoint& endpoint,
                         const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    return HttpRequest{endpoint.token_url, form_headers(), form_urlencoded(pairs), HttpMethod::post};
}

// Unicode White_Space code points.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits UTF-8 text (as JSON gave it) at runs of white space.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        len = std::min(len, text.size() - i);
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (is_white_space(cp)) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

// A grant's reply as read. It moves, taking the tokens along, and is never
// copied; the tokens go wiped with it.
struct TokenBody {
    std::optional<std::string> access_token;
    std::optional<std::string> token_type;
    std::optional<std::int64_t> expires_in;
    std::optional<std::string> refresh_token;
    std::optional<std::string> scope;
    TokenBody() = default;
    TokenBody(TokenBody&&) noexcept = default;
    TokenBody(const TokenBody&) = delete;
    TokenBody& operator=(const TokenBody&) = delete;
    TokenBody& operator=(TokenBody&&) = delete;
    ~TokenBody() {
        if (access_token) wipe(*access_token);
        if (refresh_token) wipe(*refresh_token);
    }
};
static_assert(!std::is_copy_constructible_v<TokenBody> && std::is_nothrow_move_constructible_v<TokenBody>);

// A reply that is no object, told as the reader tells it, except that a
// string is not quoted: it may be the form sent, repeated, its secret with it.
json::Error not_an_object(const json::Value& v, std::string_view name) {
    if (!v.is_string()) return json::invalid_type(v, "struct " + std::string(name));
    return json::Error::of(json::Fault::invalid_type, "invalid type: string, expected struct " + std::string(name));
}

json::Result<TokenBody> read_token_body(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(not_an_object(v, "TokenBody"));
    auto record = ZEV_TRY(
        json::Record::open(v, "TokenBody", {"access_token", "token_type", "expires_in", "refresh_token", "scope"}));
    TokenBody body;
    body.access_token = ZEV_TRY(record.optional("access_token", json::read_string));
    body.token_type = ZEV_TRY(record.optional("token_type", json::read_string));
    body.expires_in = ZEV_TRY(record.optional("expires_in", json::read_i64));
    body.refresh_token = ZEV_TRY(record.optional("refresh_token", json::read_string));
    body.scope = ZEV_TRY(record.optional("scope", json::read_string));
    return body;
}

json::Result<std::optional<std::string>> read_error_body(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(not_an_object(v, "ErrorBody"));
    auto record = ZEV_TRY(json::Record::open(v, "ErrorBody", {"error"}));
    return record.optional("error", json::read_string);
}

std::expected<DirectGrant, DirectError> read_granted(const TokenEndpoint& endpoint, std::string_view body) {
    using K = DirectError::Kind;
    auto read = json::read_document_holding_secrets(body, read_token_body);
    if (!read) return std::unexpected(K::unreadable);
    TokenBody& token = *read;
    if (token.scope) {
        const auto asked = words(endpoint.scope);
        for (std::string_view granted : words(*token.scope)) {
            if (std::find(asked.begin(), asked.end(), granted) == asked.end())
                return std::unexpected(K::provider_untrusted);
        }
    }
    if (!token.access_token || !token.expires_in) return std::unexpected(K::unreadable);
    if (token.access_token->empty() || *token.expires_in <= 0) return std::unexpected(K::unreadable);
    DirectGrant grant;
    grant.access_token = std::move(*token.access_token);
    grant.token_type = token.token_type ? std::move(*token.token_type) : std::string("Bearer");
    if (token.refresh_token && !token.refresh_token->empty()) grant.refresh_token = std::move(*token.refresh_token);
    grant.expires_in = *token.expires_in;
    return grant;
}

DirectError::Kind kind_of_refusal(std::uint16_t status, std::string_view code) {
    using K = DirectError::Kind;
    if (code == "invalid_client" || code == "invalid_scope") return K::client_refused;
    if (code == "invalid_request") return status == 400 ? K::client_refused : K::credentials_refused;
    if (code == "unauthorized_client" || code == "unsupported_grant_type") return K::grant_refused;
    return K::credentials_refused;
}

// A refusal may repeat the form it refuses, and the password or refresh
// token with it (a platform or a proxy in front of it that echoes), so it
// is read as a reply carrying a secret.
DirectError read_refusal(std::uint16_t status, std::string_view body) {
    auto error = json::read_document_holding_secrets(body, read_error_body);
    if (!error || !*error) return DirectError::Kind::credentials_refused;
    const DirectError::Kind kind = kind_of_refusal(status, **error);
    wipe(**error);
    return kind;
}

}  // namespace

provider::HeaderPairs form_headers() {
    return {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
}

std::string form_urlencoded(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    // Room for the longest encoding up front: the body never moves while it
    // grows, so no freed buffer keeps a part of the password.
    std::size_t most = 0;
    for (const auto& [name, value] : pairs) most += 3 * (name.size() + value.size()) + 2;
    std::string out;
    out.reserve(most);
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        encode_into(out, name);
        out.push_back('=');
        encode_into(out, value);
    }
    return out;
}

HttpRequest password_grant_request(const TokenEndpoint& endpoint, const ClientPair& pair, std::string_view login,
                                   std::string_view password) {
    return form_request(endpoint, {{"grant_type", "password"},
                                   {"username", login},
                                   {"password", password},
                                   {"scope", endpoint.scope},
                                   {"client_id", pair.client_id},
                                   {"client_secret", pair.client_secret}});
}

HttpRequest refresh_grant_request(const TokenEndpoint& endpoint, const ClientPair& pair,
                                  std::string_view refresh_token) {
    return form_request(endpoint, {{"grant_type", "refresh_token"},
                                   {"refresh_token", refresh_token},
                                   {"scope", endpoint.scope},
                                   {"client_id", pair.client_id},
                                   {"client_secret", pair.client_secret}});
}

std::expected<DirectGrant, DirectError> parse_grant(const TokenEndpoint& endpoint, std::uint16_t status,
                                                    std::string_view body) {
    using K = DirectError::Kind;
    if (status == 0) return std::unexpected(K::no_reply);
    if (status == 200) return read_granted(endpoint, body);
    if (status == 400 || status == 401) return std::unexpected(read_refusal(status, body));
    if (status == 429 || (status >= 500 && status <= 599)) return std::unexpected(K::provider_unavailable);
    return std::unexpected(DirectError(K::unrecognized, status));
}

std::int64_t expiry_after(std::int64_t now_ms, std::int64_t expires_in_s) {
    std::int64_t lifetime = 0;
    if (__builtin_mul_overflow(expires_in_s, std::int64_t{1000}, &lifetime))
        lifetime =
            expires_in_s < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    lifetime = std::clamp<std::int64_t>(lifetime, 0, longest_lifetime_ms);
    std::int64_t at = 0;
    if (__builtin_add_overflow(now_ms, lifetime, &at)) return std::numeric_limits<std::int64_t>::max();
    return at;
}

DirectGrant::DirectGrant(std::string access_token, std::string token_type, std::optional<std::string> refresh_token,
                         std::int64_t expires_in)
    : access_token(std::move(access_token)),
      token_type(std::move(token_type)),
      refresh_token(std::move(refresh_token)),
      expires_in(expires_in) {}

DirectGrant& DirectGrant::operator=(const DirectGrant& other) {
    if (this != &other) *this = DirectGrant(other);
    return *this;
}

DirectGrant& DirectGrant::operator=(DirectGrant&& other) noexcept {
    if (this == &other) return *this;
    wipe_tokens();
    access_token = std::move(other.access_token);
    token_type = std::move(other.token_type);
    refresh_token = std::move(other.refresh_token);
    expires_in = other.expires_in;
    return *this;
}

DirectGrant::~DirectGrant() { wipe_tokens(); }

void DirectGrant::wipe_tokens() noexcept {
    wipe(access_token);
    if (refresh_token) wipe(*refresh_token);
}

void wipe(std::string& secret) noexcept {
    secret.resize(secret.capacity());
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

Password Password::of(std::string_view text) {
    Password out;
    out.bytes_ = std::make_unique<char[]>(text.size() + 1);
    std::copy(text.begin(), text.end(), out.bytes_.get());
    out.size_ = text.size();
    return out;
}

Password Password::taken_from(std::string& text) {
    Password out = of(text);
    wipe(text);
    return out;
}

Password::Password(Password&& other) noexcept : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

Password& Password::operator=(Password&& other) noexcept {
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void Password::clear() {
    if (bytes_) {
        volatile char* bytes = bytes_.get();
        for (std::size_t i = 0; i < size_; ++i) bytes[i] = 0;
    }
    bytes_.reset();
    size_ = 0;
}

}  // namespace zev::direct
