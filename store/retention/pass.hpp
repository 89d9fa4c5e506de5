#pragma once

// The launch retention pass: once per launch, the retention sweep of every
// account folder of the rosters directory, the removal of peers stores (and
// of journals kept under a device key this machine no longer signs as) of
// jobs no account holds names for, and the clearing of regenerable files in
// the scan directories of erased jobs and of jobs no account holds names
// for. Its outcome is published for the diagnostics reply.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <variant>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "wire/records.hpp"
#include "core/sealed/envelope.hpp"
#include "store/retention/neighbours.hpp"

namespace zev::store::retention {

// The data directory's folders the pass walks.
struct Where {
    std::filesystem::path rosters;
    std::filesystem::path journals;
    std::filesystem::path jobs;
    std::filesystem::path scans;
    // "Rosters", "Journals", "Jobs" and "Scans" under the data directory.
    static Where under(const std::filesystem::path& data_directory);
};

// What the pass did; counts saturate at 4294967295.
struct Pass {
    std::uint32_t erased = 0;
    std::uint32_t held = 0;
    bool could_not_be_read = false;
    std::uint32_t peers_removed = 0;
    std::uint32_t peers_held = 0;
    bool peers_could_not_be_read = false;
    std::uint32_t scans_removed = 0;
    std::uint32_t scans_held = 0;
    bool scans_could_not_be_read = false;
    friend bool operator==(const Pass&, const Pass&) = default;
};

// What the launch publishes: the pass, or the keychain's refusal of the key
// (as the page reads it) when no pass ran.
struct PassStatus {
    struct Ran {
        Pass pass;
    };
    struct NoKey {
        wire::KeychainRefusal refusal;
    };
    std::variant<Ran, NoKey> value;
};

// {"erased":n,"held":n,"couldNotBeRead":b,"peersRemoved":n,"peersHeld":n,
//  "peersCouldNotBeRead":b,"scansRemoved":n,"scansHeld":n,"scansCouldNotBeRead":b}
json::Out write_json(const Pass& pass);
// null while nothing is published; {"state":"ran","detail":Pass} or
// {"state":"no-key","detail":refusal}.
json::Out write_json(const std::optional<PassStatus>& status);
std::optional<wire::PassStatus> to_wire(const std::optional<PassStatus>& status);

// Whether a rosters directory entry names an account folder: 1 to 64 bytes,
// each an ASCII letter, digit, "-" or "_".
bool is_account_name(std::string_view name);

// A directory entry's path when it is a directory (a symbolic link is not
// followed); an entry whose type cannot be read sets `could_not_read`.
std::optional<std::filesystem::path> listed_directory(const std::filesystem::directory_entry& entry,
                                                      bool& could_not_read);

// The jobs some account folder holds names for; nothing when any folder
// would not list. A missing rosters directory is the empty set.
std::optional<std::set<JobId>> jobs_holding_names(const std::filesystem::path& rosters);

// The neighbours the pass works through.
struct Neighbours {
    const PeerStores& peers;
    const ScanDirectories& scans;
};

// The whole pass, blocking. `journal_root` is this machine's own journal
// root (none while the device has no key).
Pass swept(const Where& where, const std::optional<std::filesystem::path>& journal_root, bool ignore_drain,
           const sealed::SealingKey& key, std::int64_t now_ms, const Neighbours& neighbours);

// The launch: with a 32-byte key, waits for the job slot (asking again every
// `retry` while another holder has it), runs `swept` with ignore_drain set
// while holding it and answers `Ran`; a refusal, or a key of another length
// (the keychain's "wrong-size"), answers `NoKey` and walks nothing.
using KeyOutcome = std::expected<std::span<const std::uint8_t>, wire::KeychainRefusal>;
PassStatus run(const KeyOutcome& key, const std::optional<std::filesystem::path>& journal_root, const Where& where,
               std::int64_t now_ms, JobSlot& slot, const Neighbours& neighbours,
               const std::function<void(std::chrono::milliseconds)>& sleep,
               std::chrono::milliseconds retry = std::chrono::milliseconds(500));

}  // namespace zev::store::retention
