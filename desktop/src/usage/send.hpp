#pragma once

// Sending the outbox's reports to the Zev service: for each report a
// challenge, then the record signed by this machine's device key. A report
// leaves the outbox only when the service stored it or will never store it.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "directory/colleagues/colleagues.hpp"
#include "directory/service/service.hpp"
#include "desktop/src/usage/outbox.hpp"
#include "session/keychain/items.hpp"

namespace zev::usage {

// Why the service did not store a report.
struct UsageRefusal {
    struct UnusableRecord {
        friend bool operator==(const UnusableRecord&, const UnusableRecord&) = default;
    };
    std::variant<UnusableRecord, service::LicenseError> why;
    std::string debug() const;  // "UnusableRecord", "License(RateLimited)"
    friend bool operator==(const UsageRefusal&, const UsageRefusal&) = default;
};

struct UsageOutcome {
    enum class Arm : std::uint8_t { stored, keep_pending, drop };
    Arm arm = Arm::stored;
    std::optional<UsageRefusal> refusal;  // set unless stored
    std::string debug() const;            // "Stored", "KeepPending(License(RateLimited))"
    friend bool operator==(const UsageOutcome&, const UsageOutcome&) = default;
};

// The outcome of a usage reply, from its status and body only.
UsageOutcome parse_usage(const service::Reply& reply);

// "zev-license-usage.v1|<challenge>|<sha-256 of the record, lowercase hex>"
std::string usage_message(std::string_view challenge, std::string_view record);

// POST base + "/license/usage" with {"challenge","record","signature"}.
service::Request usage_request(std::string_view base, std::string_view challenge, std::string_view record,
                               std::string_view signature);

// The person reports are filed under: the directory's own person, if any.
std::optional<std::string> person_of(const directory::Colleagues& colleagues);

// What a send run reaches.
struct SendRun {
    const Pending& outbox;
    keychain::Items& items;
    service::Sender& sender;
    std::string base;                   // the Zev service's base address
    std::optional<std::string> person;  // the person id, while one is known
    std::ostream& err;                  // where the "kept" lines go
    std::int64_t now_ms;                // the run's instant, milliseconds since the Unix epoch
};

// One send run; answers nothing. Waits for the outbox's `sending` lock.
void send_usage(const SendRun& run);

}  // namespace zev::usage
