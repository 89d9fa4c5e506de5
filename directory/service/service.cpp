/*
 * Builds the enrolment challenge request and turns the service's replies into a value or a
 * LicenseError. A reply whose status is not 200 goes through error_of, which reads the code out of
 * the body and looks it up in from_code. Nothing is sent and no state is kept here: a caller
 * passes the Request to a Sender and hands the Reply back to the parser.
 */
#include "directory/service/service.hpp"

#include "core/json/strict.hpp"
#include "core/support/try.hpp"

namespace zev::service {

// The result can be joined with a path that starts with "/" without doubling the slash. A base
// made only of slashes becomes empty, which ends the loop.
std::string trimmed_base(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base);
}

// Request equality compares the headers in order, so swapping these two would make otherwise equal
// requests differ.
std::vector<std::pair<std::string, std::string>> json_headers() {
    return {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

// The match is exact and case-sensitive. The status survives only for an unrecognized code:
// from_code("rate_limited", 429) goes through of() and has status 0.
LicenseError LicenseError::from_code(std::string_view code, std::uint16_t status) {
    struct Entry {
        std::string_view code;
        Kind kind;
    };
    static constexpr Entry table[] = {
        {"malformed_request", Kind::malformed_request},     {"unusable_device_key", Kind::unusable_device_key},
        {"bad_device_proof", Kind::bad_device_proof},       {"bad_challenge", Kind::bad_challenge},
        {"challenge_expired", Kind::stale_challenge},       {"device_removed", Kind::device_removed},
        {"unknown_provider", Kind::unknown_provider},       {"rate_limited", Kind::rate_limited},
        {"storage_unavailable", Kind::service_unavailable}, {"challenge_not_issued", Kind::service_unavailable},
        {"clock_unreadable", Kind::service_unavailable},
    };
    for (const auto& entry : table)
        if (entry.code == code) return of(entry.kind);
    return unrecognized(status);
}

std::string LicenseError::debug() const {
    // Indexed by the numeric value of Kind, so the order must follow the enum: stale_challenge is
    // 4 and finds "StaleChallenge". Kind::unrecognized lies one past the end and has to return
    // before the lookup.
    static constexpr std::string_view names[] = {
        "MalformedRequest", "UnusableDeviceKey", "BadDeviceProof", "BadChallenge",       "StaleChallenge",
        "DeviceRemoved",    "UnknownProvider",   "RateLimited",    "ServiceUnavailable", "Unreadable",
    };
    if (kind_ == Kind::unrecognized) return "Unrecognized { status: " + std::to_string(status_) + " }";
    return std::string(names[static_cast<std::size_t>(kind_)]);
}

std::optional<std::string> read_error_body(std::string_view body) {
    auto code = json::read_document(body, [](const json::Value& v) -> json::Result<std::string> {
        if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct ErrorBody"));
        auto record = ZEV_TRY(json::Record::open(v, "ErrorBody", {"error"}));
        return record.required("error", json::read_string);
    });
    if (!code) return std::nullopt;
    return std::move(*code);
}

LicenseError error_of(const Reply& reply) {
    auto code = read_error_body(reply.body);
    if (!code) return LicenseError::unrecognized(reply.status);
    return LicenseError::from_code(*code, reply.status);
}

Request enroll_challenge_request(std::string_view base) {
    return Request{"POST", trimmed_base(base) + "/enroll/challenge", json_headers(), "{}"};
}

std::expected<std::string, LicenseError> parse_enroll_challenge(const Reply& reply) {
    if (reply.status != 200) return std::unexpected(error_of(reply));
    auto challenge = json::read_document(reply.body, [](const json::Value& v) -> json::Result<std::string> {
        if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct EnrollChallenge"));
        auto record = ZEV_TRY(json::Record::open(v, "EnrollChallenge", {"challenge", "expires_in_ms"}));
        auto text = ZEV_TRY(record.required("challenge", json::read_string));
        // Read only as a check: the value is dropped, but a body where it is missing or no i64
        // fails as a whole.
        ZEV_TRY(record.required("expires_in_ms", json::read_i64));
        return text;
    });
    if (!challenge) return std::unexpected(LicenseError::of(LicenseError::Kind::unreadable));
    return std::move(*challenge);
}

}  // namespace zev::service
