#include "desktop/src/update/update.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <botan/auto_rng.h>
#include <botan/base64.h>
#include <botan/ed25519.h>
#include <botan/pubkey.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/src/update/minisign.hpp"
#include "desktop/src/update/tests/support/update_host.hpp"

namespace zev::update {
namespace ZEV_TEST_FILE {

namespace fs = std::filesystem;
using loopback::Signer;
using loopback::tar_gz;
using loopback::UpdateServer;

std::string program_text(std::string_view version) {
    return "#!/bin/sh\necho \"" + std::string(version) + " $*\" > \"$ZEV_UPDATE_PROBE\"\n";
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Events {
    std::vector<std::pair<std::string, std::string>> seen;
    Emit emit() {
        return [this](std::string_view name, const nlohmann::ordered_json& payload) {
            seen.emplace_back(std::string(name), payload.dump());
        };
    }
};

struct FakeGate final : InstallGate {
    bool busy = false;
    int held = 0;
    void settle() override {}
    std::optional<std::shared_ptr<void>> hold() override {
        if (busy) return std::nullopt;
        ++held;
        return std::shared_ptr<void>(nullptr, [this](void*) { --held; });
    }
};

// Records installs; restarting is told, never done.
struct RecordingInstaller final : Installer {
    ProgramInstaller real;
    int restarts = 0;
    explicit RecordingInstaller(fs::path program) : real(std::move(program), {}) {}
    bool install(std::string_view bundle) override { return real.install(bundle); }
    bool restart() override {
        ++restarts;
        return true;
    }
};

Now frozen_clock() {
    return [] { return std::chrono::steady_clock::time_point{}; };
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zev-update-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        program = dir / "zev-desktop";
        std::ofstream(program) << program_text("1.0.0");
        fs::permissions(program, fs::perms::owner_all);
        config = {{"endpoints", {server.base() + "/desktop/latest.json"}}, {"pubkey", signer.pubkey()}};
    }
    void TearDown() override { fs::remove_all(dir); }

    Updates updates() { return std::move(*Updates::make(&config, machine_architecture())); }
    std::unique_ptr<UpdateHost> host() { return make_http_host(*updater_headers("Zev/1.0.0 (test)")); }

    Signer signer;
    UpdateServer server;
    fs::path dir, program;
    nlohmann::json config;
};

TEST(UpdateConfig, ChecksOnlyWithKeyAndEndpoint) {
    using J = nlohmann::json;
    struct Case {
        J updater;
        std::optional<UpdateChecking> expected;  // none: NoEndpoint
    };
    const std::vector<Case> cases = {
        {J(nullptr), UpdateChecking{UpdateChecking::NoKey{}}},
        {J{{"pubkey", ""}}, UpdateChecking{UpdateChecking::NoKey{}}},
        {J{{"endpoints", {"https://u/x"}}}, UpdateChecking{UpdateChecking::NoKey{}}},
        {J{{"pubkey", "k"}, {"endpoints", J::array()}}, std::nullopt},
        {J{{"pubkey", "k"}, {"endpoints", {5}}}, std::nullopt},
        {J{{"pubkey", "k"}}, std::nullopt},
        {J{{"pubkey", "k"}, {"endpoints", {"https://u/{{target}}/{{arch}}/{{target}}", "https://v"}}},
         UpdateChecking{UpdateChecking::Checks{"https://u/linux/aarch64/linux"}}},
        {J{{"pubkey", "k"}, {"endpoints", {"https://u/desktop/latest.json"}}},
         UpdateChecking{UpdateChecking::Checks{"https://u/desktop/latest.json"}}},
    };
    for (const auto& c : cases) {
        auto made = Updates::make(c.updater.is_null() ? nullptr : &c.updater, "aarch64");
        if (!c.expected) {
            ASSERT_FALSE(made.has_value()) << c.updater.dump();
            EXPECT_EQ(message(made.error()), "this build checks for updates and its config names no updater endpoint");
        } else {
            ASSERT_TRUE(made.has_value()) << c.updater.dump();
            EXPECT_EQ(made->checking(), *c.expected) << c.updater.dump();
        }
    }
    EXPECT_EQ(to_json(UpdateChecking{UpdateChecking::Checks{"e"}}).dump(), R"({"state":"checks","endpoint":"e"})");
    EXPECT_EQ(to_json(UpdateChecking{UpdateChecking::NoKey{}}).dump(), R"({"state":"no-key"})");
}

TEST(UpdateConfig, DeveloperPinsNeverCheckWhateverTheSettings) {
    using J = nlohmann::json;
    const J checks = {{"pubkey", "k"}, {"endpoints", {"https://u"}}};
    const J no_endpoint = {{"pubkey", "k"}};
    struct Case {
        BuildConditions build;
        const J* updater;
        std::string expected;  // the JSON form, or "NoEndpoint"
    };
    const std::vector<Case> cases = {
        {{.checks_for_updates = false, .debug_assertions = true}, &checks, R"({"state":"debug-build"})"},
        {{.checks_for_updates = false, .debug_assertions = false}, &checks, R"({"state":"dev-pinned"})"},
        {{.checks_for_updates = false, .debug_assertions = false}, &no_endpoint, R"({"state":"dev-pinned"})"},
        {{.checks_for_updates = false, .debug_assertions = true}, nullptr, R"({"state":"debug-build"})"},
        {{.checks_for_updates = true, .debug_assertions = true}, &checks, R"({"state":"checks","endpoint":"https://u"})"},
        {{.checks_for_updates = true, .debug_assertions = true}, &no_endpoint, "NoEndpoint"},
    };
    for (const auto& c : cases) {
        auto made = Updates::make(c.updater, "x86_64", c.build);
        const std::string got = made ? to_json(made->checking()).dump() : "NoEndpoint";
        EXPECT_EQ(got, c.expected) << c.build.checks_for_updates << c.build.debug_assertions;
    }
}

TEST(UpdateConfig, HeadersAndVersions) {
    EXPECT_TRUE(updater_headers("Zev/1.0\t(x)"));
    EXPECT_FALSE(updater_headers("Zev/1.0\n"));
    EXPECT_FALSE(updater_headers(std::string("Zev\x7f")));
    EXPECT_EQ((*updater_headers("Zev/1 é"))[0], (std::pair<std::string, std::string>{"User-Agent", "Zev/1 é"}));

    EXPECT_EQ(is_newer("2.1.0", "2.0.9"), true);
    EXPECT_EQ(is_newer("2.1.0", "2.1.0"), false);
    EXPECT_EQ(is_newer("2.1.0-rc1", "2.1.0"), false);
    EXPECT_EQ(is_newer("2.1.0", "2.1.0-rc1"), true);
    EXPECT_EQ(is_newer("2.1.0-rc.10", "2.1.0-rc.9"), true);
    EXPECT_EQ(is_newer("10.0.0", "9.9.9"), true);
    EXPECT_EQ(is_newer("2.1.0+build7", "2.1.0"), false);
    EXPECT_EQ(is_newer("2.1", "2.0.0"), std::nullopt);
}

TEST(UpdateConfig, DownloadedIsKeptForItsExactVersion) {
    Updates updates(UpdateChecking{UpdateChecking::NoKey{}}, "");
    updates.keep_downloaded(std::pair{std::string("2.1.0-rc1"), std::string("bytes")});
    EXPECT_FALSE(updates.downloaded("2.1.0"));
    EXPECT_EQ(updates.downloaded("2.1.0-rc1"), "bytes");
    EXPECT_EQ(updates.downloaded("2.1.0-rc1"), "bytes");  // the pair stays
}

TEST(Minisign, VerifiesOnlyTheKeysOwnSignatureOverTheBytes) {
    Signer signer, other;
    const std::string message = "bundle bytes";
    const auto signature = signer.sign(message);
    EXPECT_TRUE(minisign_verifies(signer.pubkey(), signature, message));
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), signature, "bundle bytez"));
    EXPECT_FALSE(minisign_verifies(other.pubkey(), other.sign(message), "x"));
    other.key_id = signer.key_id;
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), other.sign(message), message));
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), "", message));
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), "not base64!", message));
}

TEST_F(UpdateTest, NoUpdateAndAnUpdateOffered) {
    auto state = updates();
    auto http = host();
    Events events;
    server.offer("1.0.0", "", "");
    check_on_demand(state, *http, "1.0.0", machine_architecture(), events.emit());
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].second, R"({"outcome":{"outcome":"up-to-date"}})");
    EXPECT_FALSE(state.found());
    EXPECT_EQ(server.user_agent, "Zev/1.0.0 (test)");

    // A launch check that finds nothing tells nothing.
    Updates fresh = updates();
    check_at_launch(
        fresh, *http, "1.0.0", machine_architecture(), [] {}, events.emit());
    EXPECT_EQ(events.seen.size(), 1u);

    server.offer("2.0.0", "b", "s");
    check_on_demand(state, *http, "1.0.0", machine_architecture(), events.emit());
    ASSERT_EQ(events.seen.size(), 2u);
    EXPECT_EQ(events.seen[1].second, R"({"outcome":{"outcome":"available","version":"2.0.0"}})");
    ASSERT_TRUE(state.found());
    EXPECT_EQ(state.found()->version, "2.0.0");

    // A failed check empties what was found: an install has nothing to do.
    server.manifest_status = 500;
    EXPECT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::CouldNotCheck{}});
    EXPECT_FALSE(state.found());
    FakeGate gate;
    RecordingInstaller installer(program);
    EXPECT_EQ(install(state, *http, gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::nothing_to_install});
    EXPECT_EQ(events.seen.size(), 2u);

    server.manifest_status = 200;
    server.manifest = "{not json";
    EXPECT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::CouldNotCheck{}});
}

TEST_F(UpdateTest, ALaunchCheckAfterAnOnDemandCheckDoesNotAskAgain) {
    auto state = updates();
    auto http = host();
    Events events;
    server.offer("2.0.0", "b", "s");
    // The menu's check runs while the launch check waits.
    check_at_launch(
        state, *http, "1.0.0", machine_architecture(),
        [&] { check_on_demand(state, *http, "1.0.0", machine_architecture(), events.emit()); }, events.emit());
    EXPECT_EQ(server.manifest_requests.load(), 1);
    EXPECT_EQ(events.seen.size(), 1u);

    // A build without a key never asks.
    Updates no_key(UpdateChecking{UpdateChecking::NoKey{}}, "");
    check_on_demand(no_key, *http, "1.0.0", machine_architecture(), events.emit());
    check_at_launch(
        no_key, *http, "1.0.0", machine_architecture(), [] {}, events.emit());
    EXPECT_EQ(server.manifest_requests.load(), 1);
    EXPECT_EQ(events.seen.size(), 1u);
}

// A host that hands a bundle over in many chunks, with or without a total.
struct ChunkedHost final : UpdateHost {
    std::string bundle;
    std::optional<std::uint64_t> total;
    std::optional<Reply> get(const std::string&) override { return std::nullopt; }
    std::optional<std::string> download(
        const std::string&, const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& on_chunk) override {
        for (std::size_t at = 0; at < bundle.size(); at += 10)
            on_chunk(std::min<std::size_t>(10, bundle.size() - at), total);
        return bundle;
    }
};

TEST_F(UpdateTest, DownloadStepsAreOnePerHundredMilliseconds) {
    auto state = updates();
    ChunkedHost chunked;
    chunked.bundle = std::string(95, 'x');  // ten chunks
    state.keep(Release{"2.0.0", "u", "bad"});
    FakeGate gate;
    RecordingInstaller installer(program);
    Events events;
    std::chrono::steady_clock::time_point clock{};
    // Each chunk arrives 40 ms after the one before.
    auto now = [&] { return clock += std::chrono::milliseconds(40); };
    EXPECT_EQ(install(state, chunked, gate, installer, events.emit(), now),
              Installed{InstallRefusal::could_not_download});
    std::vector<std::string> steps;
    for (const auto& [name, payload] : events.seen) steps.push_back(name + payload);
    EXPECT_EQ(steps, (std::vector<std::string>{
                         R"(update-progress{"step":{"step":"downloading","downloaded":10,"total":null}})",
                         R"(update-progress{"step":{"step":"downloading","downloaded":40,"total":null}})",
                         R"(update-progress{"step":{"step":"downloading","downloaded":70,"total":null}})",
                         R"(update-progress{"step":{"step":"downloading","downloaded":95,"total":null}})",
                     }));
}

TEST_F(UpdateTest, ABadSignatureIsRefusedAndNothingChanges) {
    auto state = updates();
    auto http = host();
    Events events;
    const auto bundle = tar_gz({{"zev-desktop", program_text("2.0.0"), 0755}});
    Signer stranger;
    server.offer("2.0.0", bundle, stranger.sign(bundle));
    check(state, *http, "1.0.0", machine_architecture());
    FakeGate gate;
    RecordingInstaller installer(program);
    EXPECT_EQ(install(state, *http, gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::could_not_download});
    EXPECT_EQ(to_json(Installed{InstallRefusal::could_not_download}).dump(),
              R"({"outcome":"refused","detail":{"refusal":"could-not-download"}})");
    ASSERT_EQ(events.seen.size(), 1u);  // one downloading step, no installing step
    const auto step = nlohmann::json::parse(events.seen[0].second)["step"];
    EXPECT_EQ(step["step"], "downloading");
    EXPECT_EQ(step["total"], bundle.size());
    EXPECT_EQ(read(program), program_text("1.0.0"));
    EXPECT_TRUE(state.found());
    EXPECT_FALSE(state.downloaded("2.0.0"));
    EXPECT_EQ(gate.held, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(UpdateTest, ADownloadThatBreaksOffIsRefused) {
    auto state = updates();
    auto http = host();
    const auto bundle = tar_gz({{"zev-desktop", program_text("2.0.0") + std::string(4000, '#'), 0755}});
    server.offer("2.0.0", bundle, signer.sign(bundle));
    state.keep(Release{"2.0.0", server.base() + "/broken.tar.gz", signer.sign(bundle)});
    FakeGate gate;
    RecordingInstaller installer(program);
    EXPECT_EQ(install(state, *http, gate, installer, {}, frozen_clock()),
              Installed{InstallRefusal::could_not_download});
    EXPECT_EQ(read(program), program_text("1.0.0"));
    EXPECT_EQ(gate.held, 0);

    // A status outside 200 to 299 likewise.
    state.keep(Release{"2.0.0", server.base() + "/missing.tar.gz", signer.sign(bundle)});
    EXPECT_EQ(install(state, *http, gate, installer, {}, frozen_clock()),
              Installed{InstallRefusal::could_not_download});
    EXPECT_EQ(read(program), program_text("1.0.0"));
}

TEST_F(UpdateTest, ATruncatedArchiveIsRefusedAndTheProgramStaysWhole) {
    auto state = updates();
    auto http = host();
    Events events;
    auto bundle = tar_gz({{"zev-desktop", program_text("2.0.0") + std::string(4000, '#'), 0755}});
    bundle.resize(bundle.size() / 2);
    server.offer("2.0.0", bundle, signer.sign(bundle));  // signed as it is: the archive itself is short
    check(state, *http, "1.0.0", machine_architecture());
    FakeGate gate;
    RecordingInstaller installer(program);
    EXPECT_EQ(install(state, *http, gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::could_not_install});
    EXPECT_EQ(events.seen.back().second, R"({"step":{"step":"installing"}})");
    EXPECT_EQ(read(program), program_text("1.0.0"));
    EXPECT_EQ(gate.held, 0);  // slot and install mark given back
    EXPECT_EQ(installer.restarts, 0);
    EXPECT_TRUE(state.found());
    EXPECT_FALSE(state.downloaded("2.0.0"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // An archive without the program is refused the same way.
    const auto other = tar_gz({{"something-else", "x", 0755}});
    server.offer("2.0.0", other, signer.sign(other));
    check(state, *http, "1.0.0", machine_architecture());
    EXPECT_EQ(install(state, *http, gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::could_not_install});
    EXPECT_EQ(read(program), program_text("1.0.0"));
}

TEST_F(UpdateTest, ABusyMachineKeepsTheBundleForTheNextPress) {
    FakeGate gate;  // outlives the holds the state keeps
    auto state = updates();
    auto http = host();
    Events events;
    const auto bundle = tar_gz({{"zev-desktop", program_text("2.0.0"), 0755}});
    server.offer("2.0.0", bundle, signer.sign(bundle));
    check(state, *http, "1.0.0", machine_architecture());
    gate.busy = true;
    RecordingInstaller installer(program);
    EXPECT_EQ(install(state, *http, gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::a_scan_is_running});
    EXPECT_EQ(state.downloaded("2.0.0"), bundle);
    events.seen.clear();
    gate.busy = false;
    server.offer("2.0.0", "gone", "gone");  // the second press does not download
    EXPECT_EQ(install(state, *http, gate, installer, events.emit(), frozen_clock()), Installed{});
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].second, R"({"step":{"step":"installing"}})");
    EXPECT_EQ(installer.restarts, 1);
    EXPECT_EQ(gate.held, 1);  // held until the process ends
    EXPECT_FALSE(state.found());
    EXPECT_FALSE(state.downloaded("2.0.0"));
    EXPECT_EQ(read(program), program_text("2.0.0"));
    EXPECT_EQ(to_json(Installed{}).dump(), R"({"outcome":"restarting"})");
}

TEST_F(UpdateTest, AnInstallSwapsTheProgramAndStartsTheNewOne) {
    auto state = updates();
    auto http = host();
    const auto bundle = tar_gz({{"./zev-desktop", program_text("2.0.0"), 0755}, {"README", "notes", 0644}});
    server.offer("2.0.0", bundle, signer.sign(bundle));
    ASSERT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::Available{"2.0.0"}});
    // The bundle is fetched here; the child only swaps and starts again, as
    // the running program would.
    FakeGate busy;
    busy.busy = true;
    RecordingInstaller unused(program);
    ASSERT_EQ(install(state, *http, busy, unused, {}, frozen_clock()), Installed{InstallRefusal::a_scan_is_running});

    const auto probe = dir / "probe";
    ::setenv("ZEV_UPDATE_PROBE", probe.c_str(), 1);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FakeGate gate;
        ProgramInstaller installer(program, {program.string(), "--restarted"});
        install(state, *http, gate, installer, {}, frozen_clock());
        ::_exit(3);  // reached only when starting the new program failed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read(probe), "2.0.0 --restarted\n");
    EXPECT_EQ(read(program), program_text("2.0.0"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // program and probe
}

}  // namespace
}  // namespace zev::update
