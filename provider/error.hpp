#pragma once

// Why a platform request failed, as every reply reader of the platform client
// reports it: a kind and the status the reply came with.

#include <cstdint>
#include <optional>
#include <string>

namespace zev::provider {

class ProviderError {
public:
    // In this order.
    enum class Kind : std::uint8_t {
        needs_sign_in,  // 401
        not_permitted,  // 403
        not_found,      // 404
        rate_limited,   // 429
        unavailable,    // 500 to 599
        refused,        // any other status that is not a success
        unreadable,     // a success whose body does not read, or names another resource
        endless,        // a paged listing still bringing rows at its page bound
        no_reply,       // status 0: nothing answered
    };

    static ProviderError of(Kind kind, std::uint16_t status = 0) { return ProviderError(kind, status); }
    static ProviderError unreadable(std::uint16_t status) { return ProviderError(Kind::unreadable, status); }
    static ProviderError endless(std::uint16_t status) { return ProviderError(Kind::endless, status); }
    // The failure a reply's status stands for: nothing for 200 to 299.
    static std::optional<ProviderError> of_status(std::uint16_t status);

    Kind kind() const { return kind_; }
    std::uint16_t status() const { return status_; }
    // "needs-sign-in", "not-permitted", "not-found", "rate-limited",
    // "unavailable", "refused-{status}", "unreadable", "endless", "no-reply".
    std::string name() const;

    friend bool operator==(const ProviderError&, const ProviderError&) = default;

private:
    ProviderError(Kind kind, std::uint16_t status) : kind_(kind), status_(status) {}
    Kind kind_;
    std::uint16_t status_;
};

}  // namespace zev::provider
