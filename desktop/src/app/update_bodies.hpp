#pragma once

// The application's own life as the page reaches it: the diagnostics report,
// installing a newer build, and the check for one at launch. Their state is
// built once at start-up.
//
// The updater's settings are this build's, {"endpoints": [...], "pubkey":
// "<minisign public key>"}. Built without a key, it carries none to verify a
// download against and never checks.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/update/update.hpp"
#include "store/retention/pass.hpp"

namespace zev::app {

// What the launch work reports: how the roster key's mint ended and what the
// retention pass did. Each is written once; the report waits for the first
// and reads the second as it stands.
class LaunchReadings {
public:
    // The mint's status in its JSON form ({"state":"created"}, ...).
    void minted(wire::RosterKeyStatus status);
    // The mint ended without reporting.
    void mint_gone();
    void swept(store::retention::PassStatus status);

    // Waits until the mint has reported; none when it ended without a value.
    std::optional<wire::RosterKeyStatus> roster_key() const;
    // How many callers of `roster_key` wait for the mint now.
    std::size_t waiting_for_mint() const;
    std::optional<store::retention::PassStatus> retention() const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool mint_ended_ = false;
    mutable std::size_t waiting_ = 0;
    std::optional<wire::RosterKeyStatus> roster_key_;
    std::optional<store::retention::PassStatus> retention_;
};

// The updater's settings as configured; null when they are not JSON.
nlohmann::json configured_updater_settings();

// Everything the update commands use, held for the life of the process.
class UpdateService {
public:
    // Fails with the start-up sentence: the settings hold a key but no
    // endpoint, or the User-Agent is no header value. An install restarts
    // `program` on `way_out` (at once without one).
    static std::expected<std::shared_ptr<UpdateService>, std::string> open(const nlohmann::json& settings,
                                                                           std::string version,
                                                                           std::string_view user_agent,
                                                                           std::filesystem::path program,
                                                                           update::WayOut way_out = {});
    // With a host and installer of the caller's (tests).
    UpdateService(update::Updates updates, std::unique_ptr<update::UpdateHost> host,
                  std::unique_ptr<update::Installer> installer, std::string version, std::string architecture);

    // The launch check: waits `wait` unless stopped first, then checks
    // unless a check has begun meanwhile; an available build is told.
    void check_at_launch(std::chrono::milliseconds wait, const update::Emit& emit);
    // The menu's check.
    void check_on_demand(const update::Emit& emit);
    // Ends a launch check's wait at once; it then checks nothing.
    void stop();

    update::Updates updates;
    std::unique_ptr<update::UpdateHost> host;
    std::unique_ptr<update::Installer> installer;
    std::string version;
    std::string architecture;

private:
    std::mutex lock_;
    std::condition_variable stopping_;
    bool stopped_ = false;
};

// "update-checked" and "update-progress" as typed events to every window.
update::Emit update_events(std::shared_ptr<const ipc::Events> events);

// `diagnostics` and `install_update`, reading the `UpdateService`,
// `LaunchReadings` and the jobs list's state from the application state.
void register_update_bodies(ipc::Registry& registry);

}  // namespace zev::app
