#pragma once

// The photographer's only conversation with the platform's OAuth token
// endpoint: the password grant sent at sign-in, the refresh grant sent at
// renewal, and the reading of the endpoint's reply into a grant or one closed
// reason why no token was handed over. No input or output happens here.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "provider/wire.hpp"
#include "session/direct/client_pair.hpp"

namespace zev::direct {

// Where the grants go and which scope words they ask for.
struct TokenEndpoint {
    std::string token_url;  // posted to unchanged
    std::string scope = "core.jobs.read core.jobs.write";
};

enum class HttpMethod : std::uint8_t { post, get };

// A request of the session layer, sent once by the caller.
struct HttpRequest {
    std::string url;
    provider::HeaderPairs headers;
    std::string body;
    HttpMethod method = HttpMethod::post;
    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

// ("Content-Type", "application/x-www-form-urlencoded"), ("Accept", "application/json").
provider::HeaderPairs form_headers();

// The application/x-www-form-urlencoded serialisation: ASCII letters, digits
// and "*-._" kept, a space as "+", every other byte as "%XX" (upper case).
std::string form_urlencoded(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

// grant_type=password, username, password, scope, client_id, client_secret.
HttpRequest password_grant_request(const TokenEndpoint& endpoint, const ClientPair& pair, std::string_view login,
                                   std::string_view password);
// grant_type=refresh_token, refresh_token, scope, client_id, client_secret.
HttpRequest refresh_grant_request(const TokenEndpoint& endpoint, const ClientPair& pair,
                                  std::string_view refresh_token);

struct DirectGrant {
    std::string access_token;                  // never empty
    std::string token_type;                    // "Bearer" when the reply named none
    std::optional<std::string> refresh_token;  // never empty when present
    std::int64_t expires_in = 0;               // seconds, above zero

    DirectGrant() = default;
    DirectGrant(std::string access_token, std::string token_type, std::optional<std::string> refresh_token,
                std::int64_t expires_in);
    // A copy holds the tokens in allocations of its own; moving takes them
    // along. Assigning wipes the tokens held before, and the tokens go wiped
    // with the grant.
    DirectGrant(const DirectGrant&) = default;
    DirectGrant(DirectGrant&&) noexcept = default;
    DirectGrant& operator=(const DirectGrant& other);
    DirectGrant& operator=(DirectGrant&& other) noexcept;
    ~DirectGrant();
    friend bool operator==(const DirectGrant&, const DirectGrant&) = default;

private:
    void wipe_tokens() noexcept;
};

// A copy made in a move would leave the tokens behind in memory freed unwiped.
static_assert(std::is_nothrow_move_constructible_v<DirectGrant> && std::is_nothrow_move_assignable_v<DirectGrant>);

// Why the token endpoint handed over no grant.
class DirectError {
public:
    enum class Kind : std::uint8_t {
        credentials_refused,   // 400/401: the login, password or refresh token was refused
        client_refused,        // the application's own request (client pair, scope, form) was refused
        grant_refused,         // the grant type was refused
        provider_untrusted,    // 200 granting a scope word that was not asked for
        provider_unavailable,  // 429, 500-599
        unreadable,            // 200 whose body is no usable grant
        never_sent,            // the request provably never left this machine
        no_reply,              // no reply, and no proof it was not received
        unrecognized,          // any other status
    };
    constexpr DirectError(Kind kind, std::uint16_t status = 0) : kind_(kind), status_(status) {}  // NOLINT
    Kind kind() const { return kind_; }
    // The status of `unrecognized`; 0 otherwise.
    std::uint16_t status() const { return status_; }
    friend bool operator==(const DirectError&, const DirectError&) = default;

private:
    Kind kind_;
    std::uint16_t status_;
};

// Every reply maps to exactly one outcome; status 0 is `no_reply`.
std::expected<DirectGrant, DirectError> parse_grant(const TokenEndpoint& endpoint, std::uint16_t status,
                                                    std::string_view body);

// The access expiry of a lifetime granted at `now_ms`: seconds x 1000
// saturating, clamped to 0 ... 180,000,000 ms (50 hours), added saturating.
std::int64_t expiry_after(std::int64_t now_ms, std::int64_t expires_in_s);
inline constexpr std::int64_t longest_lifetime_ms = 180'000'000;

// Overwrites a secret's whole allocation with zeros, then empties it.
void wipe(std::string& secret) noexcept;

// A password on its way from the page's sign-in request to the password
// grant's body: one owner at a time, never copied, its bytes overwritten
// with zeros when it goes (and taken along, not copied, when it moves).
class Password {
public:
    Password() = default;
    // Takes `text`'s bytes, then wipes `text` as `wipe` does.
    static Password taken_from(std::string& text);
    // A copy of `text` (a password the caller holds in a view).
    static Password of(std::string_view text);
    Password(Password&& other) noexcept;
    Password& operator=(Password&& other) noexcept;
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    ~Password() { clear(); }

    std::string_view text() const { return {bytes_.get(), size_}; }

private:
    void clear();
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace zev::direct
