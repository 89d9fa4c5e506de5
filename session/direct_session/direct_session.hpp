#pragma once

// The photographer's session with the photo platform as this machine keeps
// it, and its stored form: one compact JSON object with the keys, in order,
// "format" ("direct.v1"), "account", "provider" ("got_photo"), "studios",
// "access_token", "token_type", "access_expires_at_ms", "refresh_token"
// (null when absent, always written). Strings use standard JSON escaping;
// everything from U+007F up is written as UTF-8.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/domain/ids.hpp"
#include "session/account/account.hpp"
#include "session/direct/grant.hpp"

namespace zev::direct_session {

// Why a session operation refused.
enum class SessionRefusal : std::uint8_t {
    no_studio,         // the studio list passed is empty
    no_refresh_token,  // the session holds no refresh token
    not_held,          // the refresh claim belongs to another account
    already_spent,     // this refresh token was already released for sending
    not_as_filed,      // the filed session is not the one the refresh requires
    already_released,  // the refresh request was already handed out
    malformed,         // the stored text cannot be read, or the session cannot be written as text
};

struct DirectSession {
    account::AccountId account;
    account::Provider provider = account::Provider::got_photo;
    std::vector<StudioId> studios;
    std::string access_token;
    std::string token_type;
    std::int64_t access_expires_at_ms = 0;
    std::optional<std::string> refresh_token;

    DirectSession(account::AccountId account, account::Provider provider, std::vector<StudioId> studios,
                  std::string access_token, std::string token_type, std::int64_t access_expires_at_ms,
                  std::optional<std::string> refresh_token);
    // A copy holds the tokens in allocations of its own; moving takes them
    // along. Assigning wipes the tokens held before, and the tokens go wiped
    // with the session.
    DirectSession(const DirectSession&) = default;
    DirectSession(DirectSession&&) noexcept = default;
    DirectSession& operator=(const DirectSession& other);
    DirectSession& operator=(DirectSession&& other) noexcept;
    ~DirectSession();

    // The session of a fresh grant for `account`, its access token expiring at
    // `now_ms` plus the granted lifetime (clamped to 50 hours); an empty
    // studio list is `no_studio`.
    static std::expected<DirectSession, SessionRefusal> from_grant(account::AccountId account,
                                                                   direct::DirectGrant grant,
                                                                   std::vector<StudioId> studios, std::int64_t now_ms);
    // A copy with `studios` replaced; an empty list is `no_studio`.
    static std::expected<DirectSession, SessionRefusal> with_studios(const DirectSession& session,
                                                                     std::vector<StudioId> studios);
    // The stored form; `malformed` when a text is not UTF-8 and cannot be
    // written as JSON.
    std::expected<std::string, SessionRefusal> encode() const;
    // The strict reader of the stored form: one object, only whitespace after
    // it; keys in any order, unknown keys skipped, a repeated key refused;
    // every key but "refresh_token" required; "format" exactly "direct.v1",
    // "account" a valid handle, "provider" "got_photo", "studios" signed
    // 64-bit integers (possibly none). Any failure is `malformed`.
    static std::expected<DirectSession, SessionRefusal> decode(std::string_view text);

    // All seven fields equal; studios in the same order.
    friend bool operator==(const DirectSession&, const DirectSession&) = default;

private:
    void wipe_tokens() noexcept;
};

// A copy made in a move would leave the tokens behind in memory freed unwiped.
static_assert(std::is_nothrow_move_constructible_v<DirectSession> && std::is_nothrow_move_assignable_v<DirectSession>);

}  // namespace zev::direct_session
