#pragma once

// The basics every request to the Zev service shares: the compiled-in base
// address, the JSON headers, the enrolment challenge, the service's error
// body and its error arms, and the one seam through which requests are sent.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zev::service {

// The Zev service's base address compiled into the application.
inline constexpr std::string_view compiled_base = "https://service.zev.app/";

// The base with every trailing "/" removed.
std::string trimmed_base(std::string_view base);

struct Request {
    std::string method;  // "POST" or "GET"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    friend bool operator==(const Request&, const Request&) = default;
};

// A reply: the status (0 when nothing came back) and the body.
struct Reply {
    std::uint16_t status = 0;
    std::string body;
};

// Sends one request and answers the reply; the HTTP transport plugs in here.
class Sender {
public:
    virtual ~Sender() = default;
    virtual Reply send(const Request& request) = 0;
};

// "Content-Type: application/json", then "Accept: application/json".
std::vector<std::pair<std::string, std::string>> json_headers();

// The error arms of the service's replies.
class LicenseError {
public:
    enum class Kind : std::uint8_t {
        malformed_request,
        unusable_device_key,
        bad_device_proof,
        bad_challenge,
        stale_challenge,
        device_removed,
        unknown_provider,
        rate_limited,
        service_unavailable,
        unreadable,    // a reply whose body could not be read as expected
        unrecognized,  // a code not in the table, or an error reply without one; carries the status
    };
    static LicenseError of(Kind kind) { return LicenseError(kind, 0); }
    static LicenseError unrecognized(std::uint16_t status) { return LicenseError(Kind::unrecognized, status); }
    // The arm of an error body's code: "malformed_request", "unusable_device_key",
    // "bad_device_proof", "bad_challenge", "challenge_expired" (stale),
    // "device_removed", "unknown_provider", "rate_limited"; "storage_unavailable",
    // "challenge_not_issued" and "clock_unreadable" are all service_unavailable;
    // anything else is unrecognized with the status.
    static LicenseError from_code(std::string_view code, std::uint16_t status);

    Kind kind() const { return kind_; }
    std::uint16_t status() const { return status_; }
    // The arm's name ("MalformedRequest", "StaleChallenge", ...);
    // "Unrecognized { status: N }" for an unrecognized reply.
    std::string debug() const;
    friend bool operator==(const LicenseError&, const LicenseError&) = default;

private:
    LicenseError(Kind kind, std::uint16_t status) : kind_(kind), status_(status) {}
    Kind kind_;
    std::uint16_t status_;
};

// The service's error reply {"error": <snake_case code>} (other keys
// ignored): the code, or nullopt when the body is no such object.
std::optional<std::string> read_error_body(std::string_view body);
// The error of a reply that is not the expected success: its body's code
// through `from_code`, else unrecognized with the status.
LicenseError error_of(const Reply& reply);

// POST base + "/enroll/challenge" with the JSON headers and the body "{}".
Request enroll_challenge_request(std::string_view base);
// Status 200 with {"challenge": text, "expires_in_ms": i64}: the challenge;
// a 200 that does not read is unreadable; any other status the error reply.
std::expected<std::string, LicenseError> parse_enroll_challenge(const Reply& reply);

}  // namespace zev::service
