#pragma once

// Checking for, downloading and installing signed updates.
//
// On Linux the application carries a small updater of its own in place of a
// webview shell's: the manifest is asked for at the configured endpoint with
// "{{target}}" as "linux" and "{{arch}}" as `uname -m`; the bundle it names is
// a tar.gz holding the new program, streamed with the application's
// User-Agent into an unnamed file of its own, verified against the
// configuration's minisign public key (Ed25519), unpacked beside the
// installed program, swapped in by one rename and started again in place of
// this process.
//
// The manifest: {"version": "2.1.0", "platforms": {"linux-x86_64":
// {"url": "...", "size": 123, "signature": "..."}}}, the size being the
// bundle's length in bytes and the signature the base64 text of a minisign
// signature file for the bundle. The signature's trusted comment names what
// it vouches for, in minisign's tab-separated fields:
// "timestamp:1766131200\tfile:zev-desktop-2.1.0.tar.gz\tversion:2.1.0"; the
// file must be the last part of the bundle's address and the version the
// manifest's, newer than the running one. A 204 answer means nothing newer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/src/update/host.hpp"
#include "desktop/src/update/install.hpp"
#include "desktop/src/update/versions.hpp"
#include "wire/records.hpp"

namespace zev::update {

// Whether this build checks for a newer one, and where.
struct UpdateChecking {
    struct Checks {
        std::string endpoint;
        friend bool operator==(const Checks&, const Checks&) = default;
    };
    struct DevPinned {
        friend bool operator==(const DevPinned&, const DevPinned&) = default;
    };
    struct DebugBuild {
        friend bool operator==(const DebugBuild&, const DebugBuild&) = default;
    };
    struct NoKey {
        friend bool operator==(const NoKey&, const NoKey&) = default;
    };
    std::variant<Checks, DevPinned, DebugBuild, NoKey> value;
    friend bool operator==(const UpdateChecking&, const UpdateChecking&) = default;
};
wire::UpdateChecking to_wire(const UpdateChecking& checking);

// The configuration holds a key but no usable address.
struct NoEndpoint {};
std::string message(NoEndpoint);

// What a check came to.
struct CheckOutcome {
    struct Available {
        std::string version;
        friend bool operator==(const Available&, const Available&) = default;
    };
    struct UpToDate {
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };
    struct CouldNotCheck {
        friend bool operator==(const CouldNotCheck&, const CouldNotCheck&) = default;
    };
    std::variant<Available, UpToDate, CouldNotCheck> value;
    friend bool operator==(const CheckOutcome&, const CheckOutcome&) = default;
};
wire::CheckOutcome to_wire(const CheckOutcome& outcome);
// The payload of "update-checked": {"outcome": {...}}.
nlohmann::ordered_json update_checked(const CheckOutcome& outcome);

// Why an install did not happen.
using InstallRefusal = wire::InstallRefusal;

// What pressing Install came to: restarting, or refused for a reason.
struct Installed {
    std::optional<InstallRefusal> refused;  // none: restarting
    friend bool operator==(const Installed&, const Installed&) = default;
};
wire::Installed to_wire(const Installed& installed);

// Where an install has got to; the payload of "update-progress" is
// {"step": step}.
struct UpdateStep {
    struct Downloading {
        std::uint64_t downloaded = 0;
        std::optional<std::uint64_t> total;
        friend bool operator==(const Downloading&, const Downloading&) = default;
    };
    struct Installing {
        friend bool operator==(const Installing&, const Installing&) = default;
    };
    std::variant<Downloading, Installing> value;
    friend bool operator==(const UpdateStep&, const UpdateStep&) = default;
};
wire::UpdateStep to_wire(const UpdateStep& step);
nlohmann::ordered_json update_progress(const UpdateStep& step);

// The updater's settings from the configuration's "updater" plugin settings.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
};

// The machine's architecture as `uname -m` names it ("x86_64", "aarch64").
std::string machine_architecture();

// The two events of a check and an install, each as its payload record.
using UpdateEvent = std::variant<wire::UpdateChecked, wire::UpdateProgress>;
using Emit = std::function<void(const UpdateEvent& event)>;
using Now = std::function<std::chrono::steady_clock::time_point()>;

// What the build was made as. A build made against a developer machine's
// service pins (the ZEV_DEVELOPER_PINS build option) never checks: it is
// "debug-build" when it carries debug assertions, "dev-pinned" otherwise. A
// build with the production pins checks as its configuration says.
struct BuildConditions {
    bool checks_for_updates = true;
    bool debug_assertions = false;
};
// This build's conditions.
BuildConditions this_build();

// The application-wide updater state.
class Updates {
public:
    // From the configuration's "updater" settings (a JSON object or null),
    // for a build made under `build`.
    static std::expected<Updates, NoEndpoint> make(const nlohmann::json* updater, std::string_view architecture,
                                                   BuildConditions build = {});
    Updates(UpdateChecking checking, std::string pubkey) : checking_(std::move(checking)), pubkey_(std::move(pubkey)) {}
    Updates(Updates&& other) noexcept;

    const UpdateChecking& checking() const { return checking_; }
    const std::string& pubkey() const { return pubkey_; }

    void keep(std::optional<Release> release);
    std::optional<Release> found() const;
    std::shared_ptr<const Bundle> downloaded(std::string_view version) const;
    void keep_downloaded(std::optional<std::pair<std::string, std::shared_ptr<const Bundle>>> pair);
    void mark_begun() { begun_.store(true, std::memory_order_release); }
    bool begun() const { return begun_.load(std::memory_order_acquire); }
    // Keeps the install's holds until the process ends.
    void hold_until_exit(std::shared_ptr<void> held);

private:
    UpdateChecking checking_;
    std::string pubkey_;
    mutable std::mutex found_lock_;
    std::optional<Release> found_;
    mutable std::mutex downloaded_lock_;
    std::optional<std::pair<std::string, std::shared_ptr<const Bundle>>> downloaded_;
    std::atomic<bool> begun_{false};
    std::mutex held_lock_;
    std::vector<std::shared_ptr<void>> held_;
};

// One check: asks the manifest at the endpoint and keeps what it found.
CheckOutcome check(Updates& updates, UpdateHost& host, std::string_view current_version, std::string_view architecture);
// The launch check: after `wait`, unless a check has begun meanwhile; tells
// the page only of an available build.
void check_at_launch(Updates& updates, UpdateHost& host, std::string_view current_version,
                     std::string_view architecture, const std::function<void()>& wait, const Emit& emit);
// The menu's check: tells the page whatever it came to.
void check_on_demand(Updates& updates, UpdateHost& host, std::string_view current_version,
                     std::string_view architecture, const Emit& emit);

// Pressing Install: a bundle is installed only when its signature vouches
// for the found release and for a version newer than `current_version`.
Installed install(Updates& updates, UpdateHost& host, std::string_view current_version, InstallGate& gate,
                  Installer& installer, const Emit& emit, const Now& now);

}  // namespace zev::update
