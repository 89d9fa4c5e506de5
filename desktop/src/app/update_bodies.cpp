#include "desktop/src/app/update_bodies.hpp"

#include <utility>

#include "desktop/src/config/configured.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/state.hpp"
#include "desktop/src/update/diagnostics.hpp"
#include "desktop/src/update/install_gate.hpp"
#include "desktop/src/upload_life/awake.hpp"
#include "desktop/src/usage/outbox.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "directory/device/device.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::Events;
using ipc::Invocation;
using ipc::Registry;

void LaunchReadings::minted(wire::RosterKeyStatus status) {
    {
        std::lock_guard lock(lock_);
        if (mint_ended_) return;
        roster_key_ = std::move(status);
        mint_ended_ = true;
    }
    changed_.notify_all();
}

void LaunchReadings::mint_gone() {
    {
        std::lock_guard lock(lock_);
        mint_ended_ = true;
    }
    changed_.notify_all();
}

void LaunchReadings::swept(store::retention::PassStatus status) {
    std::lock_guard lock(lock_);
    retention_ = std::move(status);
}

std::optional<wire::RosterKeyStatus> LaunchReadings::roster_key() const {
    std::unique_lock lock(lock_);
    ++waiting_;
    changed_.wait(lock, [this] { return mint_ended_; });
    --waiting_;
    return roster_key_;
}

std::size_t LaunchReadings::waiting_for_mint() const {
    std::lock_guard lock(lock_);
    return waiting_;
}

std::optional<store::retention::PassStatus> LaunchReadings::retention() const {
    std::lock_guard lock(lock_);
    return retention_;
}

nlohmann::json configured_updater_settings() {
    auto parsed = nlohmann::json::parse(config::configured().updater, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}

std::expected<std::shared_ptr<UpdateService>, std::string> UpdateService::open(const nlohmann::json& settings,
                                                                               std::string version,
                                                                               std::string_view user_agent,
                                                                               std::filesystem::path program,
                                                                               update::WayOut way_out) {
    auto architecture = update::machine_architecture();
    auto updates = update::Updates::make(settings.is_null() ? nullptr : &settings, architecture, update::this_build());
    if (!updates) return std::unexpected(update::message(updates.error()));
    auto headers = update::updater_headers(user_agent);
    if (!headers) return std::unexpected(std::string(update::updater_header_fault));
    std::vector<std::string> arguments{program.string()};
    return std::make_shared<UpdateService>(
        std::move(*updates), update::make_http_host(std::move(*headers)),
        std::make_unique<update::ProgramInstaller>(program, std::move(arguments), update::system_exec(),
                                                   std::move(way_out)),
        std::move(version), std::move(architecture));
}

UpdateService::UpdateService(update::Updates updates, std::unique_ptr<update::UpdateHost> host,
                             std::unique_ptr<update::Installer> installer, std::string version,
                             std::string architecture)
    : updates(std::move(updates)),
      host(std::move(host)),
      installer(std::move(installer)),
      version(std::move(version)),
      architecture(std::move(architecture)) {}

void UpdateService::check_at_launch(std::chrono::milliseconds wait, const update::Emit& emit) {
    bool stopped = false;
    update::check_at_launch(
        updates, *host, version, architecture,
        [&] {
            std::unique_lock lock(lock_);
            stopping_.wait_for(lock, wait, [this] { return stopped_; });
            stopped = stopped_;
            // A stopped wait checks nothing: the process is on its way out,
            // and a check marked as begun is skipped.
            if (stopped) updates.mark_begun();
        },
        emit);
}

void UpdateService::check_on_demand(const update::Emit& emit) {
    update::check_on_demand(updates, *host, version, architecture, emit);
}

void UpdateService::stop() {
    {
        std::lock_guard lock(lock_);
        stopped_ = true;
    }
    stopping_.notify_all();
}

update::Emit update_events(std::shared_ptr<const Events> events) {
    return [events = std::move(events)](const update::UpdateEvent& sent) {
        if (events) std::visit([&](const auto& payload) { events->emit(payload); }, sent);
    };
}

namespace {

// Every value of the report, gathered afresh; none when the roster key's
// mint never answered.
std::expected<wire::Diagnostics, update::MintNeverAnswered> gather(const UpdateService& service,
                                                                   const LaunchReadings& launch, JobsService& jobs) {
    update::DiagnosticsReadings readings;
    readings.retention = launch.retention();
    readings.roster_key = launch.roster_key();
    if (!readings.roster_key) return std::unexpected(update::MintNeverAnswered{});
    if (auto login = jobs.whose()) {
        readings.scans = scan::scan_counts(jobs.where.scans / *login, [](const scan_dir::ScanDir& dir) {
            return ledger::Ledger::of(dir).first_review_ms();
        });
    }
    readings.last_scan_fault = jobs.scans ? jobs.scans->last_fault() : std::nullopt;
    readings.app_version = service.version;
    readings.updates = service.updates.checking();
    readings.api_url = jobs.relay_base;
    readings.device_key = device::DeviceKeyStatus::of(jobs.keys.filed_public_key()).to_wire();
    if (auto key = configured_directory_key()) {
        auto held = directory::held_directory(jobs.session->items(), *key);
        if (held.claims) readings.colleagues = directory::DirectoryReading::of(*held.claims).to_wire();
    }
    readings.pending_usage = usage::Pending::of(jobs.where.usage).count();
    return update::diagnostics(readings);
}

}  // namespace

void register_update_bodies(Registry& registry) {
    registry.add("diagnostics", [](Invocation& call) {
        auto service = call.state<UpdateService>("updates");
        if (!service) return service.error();
        auto launch = call.state<LaunchReadings>("launch");
        if (!launch) return launch.error();
        auto jobs = call.state<JobsService>("jobs");
        if (!jobs) return jobs.error();
        auto report = gather(**service, **launch, **jobs);
        if (!report) return Answer::error_value(wire::to_json(update::to_wire(report.error())));
        return Answer::value(wire::to_json(*report));
    });
    registry.add("install_update", [](Invocation& call) {
        auto service = call.state<UpdateService>("updates");
        if (!service) return service.error();
        auto jobs = call.state<JobsService>("jobs");
        if (!jobs) return jobs.error();
        // The install mark: while uploads are not set up, none can run and
        // nothing stands in the way.
        auto activity = call.state<upload::life::Activity>("activity");
        update::SlotGate gate(*(*jobs)->scans, [activity]() -> std::optional<std::shared_ptr<void>> {
            if (!activity) return std::make_shared<bool>(true);
            auto installing = (*activity)->begin_install();
            if (!installing) return std::nullopt;
            return std::make_shared<upload::life::Installing>(std::move(*installing));
        });
        auto events = call.state<Events>("events");
        const auto emit = update_events(events ? *events : nullptr);
        auto& s = **service;
        const net::Clock& clock = (*jobs)->session->clock();
        const auto installed =
            update::install(s.updates, *s.host, s.version, gate, *s.installer, emit, [&clock] { return clock.now(); });
        return Answer::value(wire::to_json(update::to_wire(installed)));
    });
}

}  // namespace zev::app
