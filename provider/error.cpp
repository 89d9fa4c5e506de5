/*
 * Maps an HTTP status to the kind of failure it stands for, and a failure to its text name.
 * `of_status` never yields `unreadable` or `endless`; those are made through their own factories,
 * for replies whose status was a success.
 */
#include "provider/error.hpp"

namespace zev::provider {

std::optional<ProviderError> ProviderError::of_status(std::uint16_t status) {
    if (status >= 200 && status <= 299) return std::nullopt;
    switch (status) {
        case 0:
            return ProviderError(Kind::no_reply, status);
        case 401:
            return ProviderError(Kind::needs_sign_in, status);
        case 403:
            return ProviderError(Kind::not_permitted, status);
        case 404:
            return ProviderError(Kind::not_found, status);
        case 429:
            return ProviderError(Kind::rate_limited, status);
        default:
            break;
    }
    if (status >= 500 && status <= 599) return ProviderError(Kind::unavailable, status);
    // What is left, such as 302, 400 or 418, keeps its number, so that 400 is named "refused-400".
    return ProviderError(Kind::refused, status);
}

std::string ProviderError::name() const {
    switch (kind_) {
        case Kind::needs_sign_in:
            return "needs-sign-in";
        case Kind::not_permitted:
            return "not-permitted";
        case Kind::not_found:
            return "not-found";
        case Kind::rate_limited:
            return "rate-limited";
        case Kind::unavailable:
            return "unavailable";
        case Kind::refused:
            return "refused-" + std::to_string(status_);
        case Kind::unreadable:
            return "unreadable";
        case Kind::endless:
            return "endless";
        case Kind::no_reply:
            return "no-reply";
    }
    // Reached only if `kind_` holds a value outside the enumeration, since each enumerator returns
    // above.
    return "unreadable";
}

}  // namespace zev::provider
