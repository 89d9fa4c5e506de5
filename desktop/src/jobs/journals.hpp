#pragma once

// The colleagues' journals step of a roster download: after the job's roster
// is sealed, this machine's device key signs page requests to the job's
// mailbox on the relay, and the batches it answers with are filed into the
// job's peer store. Every door before the relay (the key, the credentials,
// the sealed roster, the mailbox store) answers a word without sending
// anything; the outcome is values and counts, never a sentence.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "core/sealed/envelope.hpp"
#include "desktop/src/jobs/where.hpp"
#include "directory/device/device.hpp"
#include "directory/relay/relay.hpp"
#include "directory/service/service.hpp"
#include "wire/types.hpp"

namespace zev::jobs {

// Why no mailbox pull was attempted.
enum class NotAsked : std::uint8_t {
    the_roster_would_not_open,
    the_roster_is_no_longer_there,
    the_roster_could_not_be_trusted,
    the_roster_names_no_studio,
    this_machine_has_no_key,
    the_key_could_not_be_read,
    the_credentials_would_not_go_in_a_header,
    the_app_is_too_old,
};
wire::NotAsked to_wire(NotAsked why);
// "the-roster-would-not-open", ... (kebab-case of the arm).
std::string_view word(NotAsked why);

using MailboxNotOpened = peers::PullNotOpened::Kind;

// What the journal half of a download came to.
struct Journals {
    using Read = relay::PullReport;
    std::variant<Read, MailboxNotOpened, NotAsked> value;
};
// {"outcome":"read","detail":PullReport} | {"outcome":"not-opened","detail":word}
// | {"outcome":"not-asked","detail":word}
wire::Journals to_wire(const Journals& journals);
json::Out to_json(const Journals& journals);

// Which door a mailbox was not read through: `Journals` without "read".
struct WhyNotOpened {
    std::variant<MailboxNotOpened, NotAsked> value;
    friend bool operator==(const WhyNotOpened&, const WhyNotOpened&) = default;
};
wire::WhyNotOpened to_wire(const WhyNotOpened& why);
json::Out to_json(const WhyNotOpened& why);

// The memory of one job's last pass: its outcome and the press instant of
// the download that ran it.
struct Observed {
    Journals journals;
    std::int64_t asked_at_ms = 0;
};
using ObservedMap = std::map<JobId, Observed>;

// The keys this machine files in its keychain, as the roster commands read
// them: the roster sealing key and the device key.
class MachineKeys {
public:
    virtual ~MachineKeys() = default;
    // The 32-byte roster sealing key, minted where none is filed.
    virtual device::KeychainResult<sealed::SealingKey> sealing_key() = 0;
    // The public half of the filed key, none when nobody set this machine up,
    // or the keychain's refusal. Never mints.
    virtual device::KeychainResult<std::optional<device::DevicePublicKey>> filed_public_key() = 0;
    virtual device::KeychainResult<device::DeviceSigningKey> signing_key() = 0;
};

// Where the journal step reaches the relay.
struct RelayLine {
    std::string base;         // the relay's base address
    service::Sender& sender;  // how requests travel
    const net::Clock& clock;  // the press instant and the sending instant of each page
};

// The pass proper: the credentials, the sealed roster read back for its
// studio, the mailbox opened and read page by page.
Journals through_the_door(const Where& where, std::string_view login, JobId job, const sealed::SealingKey& key,
                          const device::DeviceSigningKey& device_key, const RelayLine& relay);

// The whole step: the device key from the keychain (nothing minted), then the pass.
Journals journal_step(const Where& where, std::string_view login, JobId job, const sealed::SealingKey& key,
                      MachineKeys& keys, const RelayLine& relay);

}  // namespace zev::jobs
