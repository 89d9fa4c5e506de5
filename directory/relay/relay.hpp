#pragma once

// Reading a job's relay mailbox on the Zev service: the credentials that sign
// each page request, the request and its signed form, the reading of the
// relay's answers, and the page loop that files colleagues' journal batches
// into the job's peer store (store/peers). The wire form is in README.md.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "directory/device/device.hpp"
#include "directory/service/service.hpp"
#include "net/clock.hpp"
#include "store/peers/pull.hpp"
#include "wire/types.hpp"

namespace zev::relay {

// Why credentials were refused: the device id would not go in a request header.
struct CredentialsRefused {
    std::string message() const { return "the device id would not go in a request header"; }
};

// What signs a relay request: the device id text and this machine's signing
// key (borrowed; it outlives the credentials).
class DeviceCredentials {
public:
    // Refuses a device id that is empty, longer than 128 bytes, holds a byte
    // outside 0x20..0x7E, or begins or ends with a space.
    static std::expected<DeviceCredentials, CredentialsRefused> make(std::string device_id,
                                                                     const device::DeviceSigningKey& key);
    const std::string& device_id() const { return device_id_; }
    const device::DeviceSigningKey& key() const { return *key_; }

private:
    DeviceCredentials(std::string id, const device::DeviceSigningKey& key) : device_id_(std::move(id)), key_(&key) {}
    std::string device_id_;
    const device::DeviceSigningKey* key_;
};

inline constexpr std::uint32_t MAX_PAGES = 1024;
inline constexpr std::uint32_t MAX_FRUITLESS_PAGES = 8;

struct Mailbox {
    std::string provider;  // "gotphoto"
    StudioId studio;
    JobId job;
};

// "zev-relay-page.v1|{provider}|{studio}|{job}|{device id}|{cursor}|{sent_at_ms}"
std::string page_message(const Mailbox& mailbox, const DeviceCredentials& credentials, std::string_view cursor,
                         std::int64_t sent_at_ms);

// GET {base}/mailbox/{provider}/{studio}/{job}?after={cursor, percent-encoded}
// with "Accept: application/json", Zev-Device-Key, Zev-Device-Id,
// Zev-Sent-At-Ms and Zev-Signature (unpadded base64url of the DER signature).
// None when the provider is not a lowercase word or a header value would not
// go in a header.
std::optional<service::Request> page_request(std::string_view base, const Mailbox& mailbox,
                                             const DeviceCredentials& credentials, std::string_view cursor,
                                             std::int64_t sent_at_ms, std::span<const std::uint8_t> signature);

// What the relay's reply says: a page (status 200 that reads), a clock-skew
// refusal, or another refusal classed by its code and status.
peers::RelayAnswer read_reply(const service::Reply& reply);

// Where a pass stopped short.
enum class PullRefusal : std::uint8_t {
    worth_asking_again,
    refused_outright,
    the_app_must_be_updated,
    could_not_be_stored,
};
// "worth-asking-again", "refused-outright", "the-app-must-be-updated", "could-not-be-stored".
std::string_view word(PullRefusal refusal);
// "already-being-read", "could-not-be-read", "could-not-be-stored".
std::string_view word(peers::PullNotOpened::Kind kind);

struct PullReport {
    std::uint32_t peers = 0;
    std::uint32_t appended = 0;
    std::uint32_t frozen = 0;
    std::uint32_t rows = 0;
    bool resume_was_whole = true;
    bool ended_at_the_page_ceiling = false;
    std::vector<peers::StrandedPeer> stranded;
    std::optional<PullRefusal> refusal;
};
// {"peers","appended","frozen","rows","resumeWasWhole","endedAtThePageCeiling",
//  "stranded":[{"deviceId","batchIndex"}],"refusal":word or null}
wire::PullReport to_wire(const PullReport& report);
json::Out to_json(const PullReport& report);

// Opens the job's pull and reads its mailbox page by page until the relay
// says it has caught up, a ceiling is reached or something refuses. Blocking.
std::expected<PullReport, peers::PullNotOpened> pull_mailbox(const std::filesystem::path& job_directory,
                                                             const Mailbox& mailbox,
                                                             const DeviceCredentials& credentials,
                                                             std::string_view base, service::Sender& sender,
                                                             const net::Clock& clock);

}  // namespace zev::relay
