// The diagnostics report and installing a newer build through the
// dispatcher, over a temporary data directory, a private keyring and the
// loopback update host: the report waits for the launch's mint and says what
// it has, or its one fault; an install is refused with nothing found, takes
// a found build with its progress events, and refuses a bundle whose
// signature does not verify.
#include "desktop/src/app/update_bodies.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "core/support/tests/support/spin.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/update/tests/support/update_host.hpp"
#include "desktop/src/usage/outbox.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::Events;

namespace ZEV_TEST_FILE {

using testing::Back;

namespace fs = std::filesystem;

// Records installs; restarting is counted, never done.
struct RecordingInstaller final : update::Installer {
    std::mutex lock;
    std::vector<std::string> bundles;
    int restarts = 0;
    bool install(const update::Bundle& bundle) override {
        std::lock_guard held(lock);
        bundles.push_back(update::loopback::contents(bundle));
        return true;
    }
    bool restart() override {
        ++restarts;
        return true;
    }
};

struct Machine {
    keychain::testing::PrivateKeyring keyring;
    zev::fs::testing::TempDir data;
    std::shared_ptr<JobsService> jobs;

    Machine() {
        PlatformSettings settings;
        settings.api_base = "http://127.0.0.1:9";
        settings.token_url = token_url_of(settings.api_base);
        settings.client_pair = R"({"client_id":"desk","client_secret":"s"})";
        auto session = SessionService::open(data.path(), settings, ::zev::app::desktop_user_agent("1.0"));
        if (!session) throw std::runtime_error(session.error());
        jobs = JobsService::open(data.path(), *session, settings, "https://relay.zev.test");
    }
};

// One keyring per process: GLib keeps its first session-bus connection.
Machine* machine_now = nullptr;
class OneMachine final : public ::testing::Environment {
public:
    void SetUp() override {
        if (keychain::testing::suite_runs("UpdateBodies")) machine_now = (held_ = std::make_unique<Machine>()).get();
    }
    void TearDown() override {
        machine_now = nullptr;
        held_.reset();
    }

private:
    std::unique_ptr<Machine> held_;
};
const auto* const one_machine = ::testing::AddGlobalTestEnvironment(new OneMachine);

TEST(UpdateBodies, DiagnosticsWaitsForTheMintAndReportsWhatTheMachineHas) {
    Machine& machine = *machine_now;
    Back back;
    back.state->manage(machine.jobs);
    auto service = UpdateService::open(nullptr, "1.4.0", "Zev/1.4.0 (test)", "/nonexistent/zev-desktop");
    ASSERT_TRUE(service) << service.error();
    back.state->manage(*service);

    // Until the launch work is registered the report says so rather than wait.
    const Answer unmanaged = back.call("diagnostics");
    EXPECT_FALSE(unmanaged.ok);
    EXPECT_NE(unmanaged.json.find("state not managed for field `launch`"), std::string::npos) << unmanaged.json;

    // A mint that ended without reporting is the report's one fault.
    auto gone = std::make_shared<LaunchReadings>();
    back.state->manage(gone);
    gone->mint_gone();
    const Answer fault = back.call("diagnostics");
    EXPECT_FALSE(fault.ok);
    EXPECT_EQ(fault.json, R"({"fault":"mint-never-answered"})");

    // Two reports waiting in the outbox; the mint answers while the report
    // waits for it; the retention pass still runs.
    const auto outbox = usage::Pending::of(machine.jobs->where.usage);
    for (std::int64_t job : {4242, 4243}) {
        usage::JobUsage u;
        u.photos = 3;
        ASSERT_TRUE(outbox.stage(usage::report(std::move(u), "gotphoto", 12, job, 1700, usage::Finish::committed())));
    }
    auto launch = std::make_shared<LaunchReadings>();
    back.state->manage(launch);
    std::thread mint([launch] {
        (void)zev::poll_until([&] { return launch->waiting_for_mint() != 0; });
        EXPECT_EQ(launch->waiting_for_mint(), 1u) << "the report did not wait for the mint";
        launch->minted(wire::RosterKeyStatus::created());
    });
    const Answer report = back.call("diagnostics");
    mint.join();
    ASSERT_TRUE(report.ok) << report.json;
    EXPECT_EQ(report.json,
              R"({"appVersion":"1.4.0","coreVersion":"0.1.0","updates":{"state":"no-key"},)"
              R"("apiUrl":"https://relay.zev.test","rosterKey":{"state":"created"},"retention":null,)"
              R"("deviceKey":{"state":"not-yet"},"colleagues":null,"scans":[],"lastScanFault":null,"pendingUsage":2})");

    // Once the pass has run, the report holds it.
    launch->swept(store::retention::PassStatus{store::retention::PassStatus::Ran{store::retention::Pass{}}});
    const auto again = nlohmann::json::parse(back.call("diagnostics").json);
    EXPECT_EQ(again["retention"]["state"], "ran");
}

TEST(UpdateBodies, SetAsideAnswersThroughTheJobsState) {
    Machine& machine = *machine_now;
    Back back;
    EXPECT_NE(back.call("set_aside_upload_record", R"({"job":4100})").json.find("state not managed"),
              std::string::npos);
    back.state->manage(machine.jobs);
    EXPECT_FALSE(back.call("set_aside_upload_record", R"({"job":"x"})").ok);
    // Nobody is signed in on this machine: no login's record to set aside.
    const Answer nobody = back.call("set_aside_upload_record", R"({"job":4100})");
    ASSERT_TRUE(nobody.ok) << nobody.json;
    EXPECT_EQ(nobody.json, R"({"outcome":"no-login"})");
}

TEST(UpdateBodies, InstallTakesTheFoundBuildWithItsStepsAndRefusesABadSignature) {
    Machine& machine = *machine_now;
    update::loopback::UpdateServer host;
    update::loopback::Signer signer;
    const nlohmann::json settings = {{"endpoints", {host.base() + "/desktop/latest.json"}},
                                     {"pubkey", signer.pubkey()}};

    Back back;
    back.state->manage(machine.jobs);
    auto opened = UpdateService::open(settings, "1.0.0", "Zev/1.0.0 (test)", "/nonexistent/zev-desktop");
    ASSERT_TRUE(opened) << opened.error();
    auto installer = std::make_unique<RecordingInstaller>();
    auto* installs = installer.get();
    auto service = std::make_shared<UpdateService>(std::move((*opened)->updates),
                                                   update::make_http_host(*update::updater_headers("Zev/1.0.0")),
                                                   std::move(installer), "1.0.0", update::machine_architecture());
    back.state->manage(service);

    // Nothing found yet.
    EXPECT_EQ(back.call("install_update").json, R"({"outcome":"refused","detail":{"refusal":"nothing-to-install"}})");
    EXPECT_TRUE(back.events.empty());

    // A launch check that finds nothing newer tells nothing.
    host.offer("1.0.0", "", "");
    service->check_at_launch(std::chrono::milliseconds(0), update_events(back.state->find<Events>()));
    EXPECT_TRUE(back.events.empty());

    // A bundle whose signature is another's is refused, with no installing step.
    const std::string bundle = update::loopback::tar_gz({{"zev-desktop", "#!/bin/sh\n", 0755}});
    update::loopback::Signer stranger;
    host.offer("2.0.0", bundle, stranger.sign(bundle, "2.0.0"));
    service->check_on_demand(update_events(back.state->find<Events>()));
    ASSERT_EQ(back.events.size(), 1u);
    EXPECT_EQ(back.events[0], (std::pair<std::string, std::string>{
                                  "update-checked", R"({"outcome":{"outcome":"available","version":"2.0.0"}})"}));
    EXPECT_EQ(back.call("install_update").json, R"({"outcome":"refused","detail":{"refusal":"could-not-download"}})");
    for (const auto& [name, payload] : back.events) EXPECT_EQ(payload.find("installing"), std::string::npos);
    EXPECT_TRUE(installs->bundles.empty());

    // Signed by the configured key: one downloading step (one chunk), then
    // installing, then the restart.
    back.events.clear();
    host.offer("2.0.0", bundle, signer.sign(bundle, "2.0.0"));
    service->check_on_demand(update_events(back.state->find<Events>()));
    EXPECT_EQ(back.call("install_update").json, R"({"outcome":"restarting"})");
    ASSERT_EQ(back.events.size(), 3u);
    EXPECT_EQ(back.events[1].first, "update-progress");
    EXPECT_EQ(back.events[1].second, R"({"step":{"step":"downloading","downloaded":)" + std::to_string(bundle.size()) +
                                         R"(,"total":)" + std::to_string(bundle.size()) + "}}");
    EXPECT_EQ(back.events[2],
              (std::pair<std::string, std::string>{"update-progress", R"({"step":{"step":"installing"}})"}));
    EXPECT_EQ(installs->bundles, std::vector<std::string>{bundle});
    EXPECT_EQ(installs->restarts, 1);
    // The found build is spent.
    EXPECT_EQ(back.call("install_update").json, R"({"outcome":"refused","detail":{"refusal":"nothing-to-install"}})");
}

// Counts its starts of the new program and fails each, as a program that
// cannot be run would.
struct FailingExec final : update::Exec {
    std::atomic<int> tries{0};
    int replace(const fs::path&, const std::vector<std::string>&) override {
        ++tries;
        return EACCES;
    }
};

TEST(UpdateBodies, TheRestartRunsOnTheWayOutAndOneThatCannotStartGivesTheMachineBack) {
    Machine& machine = *machine_now;
    update::loopback::UpdateServer host;
    update::loopback::Signer signer;
    const nlohmann::json settings = {{"endpoints", {host.base() + "/desktop/latest.json"}},
                                     {"pubkey", signer.pubkey()}};
    const fs::path program = machine.data.path() / "installed" / "zev-desktop";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    const std::string bundle = update::loopback::tar_gz({{"zev-desktop", "#!/bin/sh\necho new\n", 0755}});

    // The way out runs the restart at once, or keeps it for later as the
    // main loop's end does.
    bool keep_for_later = false;
    std::function<void()> kept;
    auto exec = std::make_shared<FailingExec>();
    auto opened = UpdateService::open(settings, "1.0.0", "Zev/1.0.0 (test)", program);
    ASSERT_TRUE(opened) << opened.error();
    auto& service = *opened;
    // The service's own installer, its start the failing one.
    service->installer = std::make_unique<update::ProgramInstaller>(program, std::vector<std::string>{program.string()},
                                                                    exec, [&](const std::function<void()>& start) {
                                                                        if (keep_for_later) {
                                                                            kept = start;
                                                                            return true;
                                                                        }
                                                                        start();
                                                                        return false;
                                                                    });
    Back back;
    back.state->manage(machine.jobs);
    back.state->manage(service);
    auto& scans = *machine.jobs->scans;

    // The new program is swapped in but cannot be started: the press is
    // answered so and the slot is free for the next taker.
    host.offer("2.0.0", bundle, signer.sign(bundle, "2.0.0"));
    service->check_on_demand(update_events(back.state->find<Events>()));
    EXPECT_EQ(back.call("install_update").json, R"({"outcome":"refused","detail":{"refusal":"could-not-install"}})");
    EXPECT_EQ(exec->tries, 1);
    EXPECT_EQ(zev::fs::testing::slurp(program), "#!/bin/sh\necho new\n");
    EXPECT_TRUE(scans.take_or_holder(std::nullopt, scan::kind::install).has_value());

    // Handed to the way out: answered "restarting" with the slot still held,
    // and nothing started until the way out runs it.
    keep_for_later = true;
    service->check_on_demand(update_events(back.state->find<Events>()));
    EXPECT_EQ(back.call("install_update").json, R"({"outcome":"restarting"})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(exec->tries, 1);
    EXPECT_FALSE(scans.take_or_holder(std::nullopt, scan::kind::install).has_value());
    kept();
    EXPECT_EQ(exec->tries, 2);
}

TEST(UpdateBodies, SettingsWithAKeyAndNoEndpointStopTheStart) {
    auto opened = UpdateService::open(nlohmann::json{{"pubkey", "a key"}, {"endpoints", nlohmann::json::array()}},
                                      "1.0.0", "Zev/1.0.0", "/nonexistent/zev-desktop");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "this build checks for updates and its config names no updater endpoint");
    auto bad_agent = UpdateService::open(nullptr, "1.0.0", "Zev\n", "/nonexistent/zev-desktop");
    ASSERT_FALSE(bad_agent);
    EXPECT_EQ(bad_agent.error(), "updater: failed to parse header value");
}

}  // namespace
}  // namespace zev::app
