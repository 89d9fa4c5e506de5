/*
 * Exercises the updater from its config to the swapped program. Updates::make reads the key and
 * endpoint, check puts a newer release into the state, and install downloads and verifies the
 * bundle, takes the gate, replaces the program file and restarts. UpdateTest gives these steps a
 * loopback HTTP host, a real signing key and a folder whose program is a small shell script, while
 * gate, restart and clock are usually replaced by fakes. The state carries the found release and a
 * downloaded bundle from one call to the next, so the order of the calls matters.
 */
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

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/update/minisign.hpp"
#include "desktop/src/update/tests/support/update_host.hpp"
#include "desktop/tests/support/bounded_run.hpp"
#include "net/tests/support/endless_reply.hpp"
#include "store/fs/tests/support/sync_seam.hpp"

namespace zev::update {
namespace ZEV_TEST_FILE {

namespace fs = std::filesystem;
using loopback::bundle_of;
using loopback::contents;
using loopback::Signer;
using loopback::tar_gz;
using loopback::UpdateServer;

std::string program_text(std::string_view version) {
    return "#!/bin/sh\necho \"" + std::string(version) + " $*\" > \"$ZEV_UPDATE_PROBE\"\n";
}

// A file that cannot be opened reads as an empty string, so comparing with a program text fails
// instead of throwing.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps each event as its kebab-case name and its JSON payload, in the order sent. The function
// from emit() points back at this object, which therefore has to stay in place while an updater
// may still call it.
struct Events {
    std::vector<std::pair<std::string, std::string>> seen;
    Emit emit() {
        return [this](const UpdateEvent& sent) {
            std::visit(
                [this](const auto& payload) {
                    seen.emplace_back(ipc::kebab_case(payload.type_name), wire::write(payload));
                },
                sent);
        };
    }
};

// Counts the holds that are alive. The returned pointer is null but owns a deleter, so `held`
// drops when its last copy goes, and the gate has to outlive that copy. Unlike a real gate it
// allows several holds at once; only `busy` makes it refuse.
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
    // Installs go through to the real installer, so the tests see its true effect on the folder.
    // Its argument list can stay empty, because restart() is not passed on to it.
    ProgramInstaller real;
    int restarts = 0;
    explicit RecordingInstaller(fs::path program) : real(std::move(program), {}) {}
    bool install(const Bundle& bundle) override { return real.install(bundle); }
    bool restart() override {
        ++restarts;
        return true;
    }
};

// Time that stands still: after the first downloading step no further one falls due, so a test
// with this clock can count on exactly one per download.
Now frozen_clock() {
    return [] { return std::chrono::steady_clock::time_point{}; };
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs that go on at the same time out of each other's
        // folder; whatever an earlier run left under the same name is removed first.
        dir = fs::temp_directory_path() / ("zev-update-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The only entry in the folder. Tests count the entries afterwards to show that an install
        // left no temporary file behind.
        program = dir / "zev-desktop";
        // The stream is a temporary and closes at the end of the statement, so the text is on file
        // before anything reads it.
        std::ofstream(program) << program_text("1.0.0");
        fs::permissions(program, fs::perms::owner_all);
        config = {{"endpoints", {server.base() + "/desktop/latest.json"}}, {"pubkey", signer.pubkey()}};
    }
    void TearDown() override { fs::remove_all(dir); }

    // Reads `config` as it is at the call, so a test that wants another endpoint has to change it
    // before. The result is taken without a check, which needs a config that names a key and an
    // endpoint.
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
    // The key is looked at first: without one, or with an empty one, the answer is NoKey even if
    // endpoints are given. With a key, a list that is missing, empty or holds no text is an error.
    // Of several endpoints the first is used, and each placeholder in it is filled wherever it
    // occurs, so {{target}} becomes linux twice.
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
        // A null pointer stands for a build whose config has no updater section.
        auto made = Updates::make(c.updater.is_null() ? nullptr : &c.updater, "aarch64");
        if (!c.expected) {
            ASSERT_FALSE(made.has_value()) << c.updater.dump();
            EXPECT_EQ(message(made.error()), "this build checks for updates and its config names no updater endpoint");
        } else {
            ASSERT_TRUE(made.has_value()) << c.updater.dump();
            EXPECT_EQ(made->checking(), *c.expected) << c.updater.dump();
        }
    }
    EXPECT_EQ(wire::to_json(to_wire(UpdateChecking{UpdateChecking::Checks{"e"}})).dump(),
              R"({"state":"checks","endpoint":"e"})");
    EXPECT_EQ(wire::to_json(to_wire(UpdateChecking{UpdateChecking::NoKey{}})).dump(), R"({"state":"no-key"})");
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
    // With checks_for_updates off the settings are not consulted: even a config without an
    // endpoint gives no error, and debug_assertions just picks which of the two states is named.
    // With it on, debug_assertions changes nothing and the missing endpoint is an error again.
    const std::vector<Case> cases = {
        {{.checks_for_updates = false, .debug_assertions = true}, &checks, R"({"state":"debug-build"})"},
        {{.checks_for_updates = false, .debug_assertions = false}, &checks, R"({"state":"dev-pinned"})"},
        {{.checks_for_updates = false, .debug_assertions = false}, &no_endpoint, R"({"state":"dev-pinned"})"},
        {{.checks_for_updates = false, .debug_assertions = true}, nullptr, R"({"state":"debug-build"})"},
        {{.checks_for_updates = true, .debug_assertions = true},
         &checks,
         R"({"state":"checks","endpoint":"https://u"})"},
        {{.checks_for_updates = true, .debug_assertions = true}, &no_endpoint, "NoEndpoint"},
    };
    for (const auto& c : cases) {
        auto made = Updates::make(c.updater, "x86_64", c.build);
        const std::string got = made ? wire::to_json(to_wire(made->checking())).dump() : "NoEndpoint";
        EXPECT_EQ(got, c.expected) << c.build.checks_for_updates << c.build.debug_assertions;
    }
}

TEST(UpdateConfig, HeadersAndVersions) {
    // A tab may stand in a header value, while a line feed or the delete character may not. Bytes
    // beyond ASCII pass through unchanged.
    EXPECT_TRUE(updater_headers("Zev/1.0\t(x)"));
    EXPECT_FALSE(updater_headers("Zev/1.0\n"));
    EXPECT_FALSE(updater_headers(std::string("Zev\x7f")));
    EXPECT_EQ((*updater_headers("Zev/1 é"))[0], (std::pair<std::string, std::string>{"User-Agent", "Zev/1 é"}));

    // Versions compare by semantic versioning. Numbers compare as numbers, so rc.10 comes after
    // rc.9 and 10.0.0 after 9.9.9; a pre-release comes before its release; build metadata does not
    // count. A version without all three numbers gives no answer, which differs from "not newer".
    EXPECT_EQ(is_newer("2.1.0", "2.0.9"), true);
    EXPECT_EQ(is_newer("2.1.0", "2.1.0"), false);
    EXPECT_EQ(is_newer("2.1.0-rc1", "2.1.0"), false);
    EXPECT_EQ(is_newer("2.1.0", "2.1.0-rc1"), true);
    EXPECT_EQ(is_newer("2.1.0-rc.10", "2.1.0-rc.9"), true);
    EXPECT_EQ(is_newer("10.0.0", "9.9.9"), true);
    EXPECT_EQ(is_newer("2.1.0+build7", "2.1.0"), false);
    EXPECT_EQ(is_newer("2.1", "2.0.0"), std::nullopt);
}

// The kept bundle is matched by the whole version text, so 2.1.0-rc1 does not serve for 2.1.0.
TEST(UpdateConfig, DownloadedIsKeptForItsExactVersion) {
    Updates updates(UpdateChecking{UpdateChecking::NoKey{}}, "");
    updates.keep_downloaded(std::pair{std::string("2.1.0-rc1"), bundle_of("bytes")});
    EXPECT_FALSE(updates.downloaded("2.1.0"));
    ASSERT_TRUE(updates.downloaded("2.1.0-rc1"));
    EXPECT_EQ(contents(*updates.downloaded("2.1.0-rc1")), "bytes");
    EXPECT_EQ(contents(*updates.downloaded("2.1.0-rc1")), "bytes");  // the pair stays
}

TEST(UpdateConfig, ATrustedCommentNamesOneFileAndOneVersion) {
    struct Case {
        std::string_view comment;
        std::optional<SignedRelease> read;
    };
    // Fields are separated by tabs and may come in any order, and unknown ones are passed over.
    // With spaces instead, the fourth comment is one long timestamp field and names neither file
    // nor version. A field given twice is refused, as it would leave open which of the two was
    // meant.
    const std::vector<Case> cases = {
        {"timestamp:1766131200\tfile:zev-2.1.0.tar.gz\tversion:2.1.0", SignedRelease{"zev-2.1.0.tar.gz", "2.1.0"}},
        {"version:2.1.0\tfile:zev.tar.gz\thashed", SignedRelease{"zev.tar.gz", "2.1.0"}},
        // What minisign writes when told nothing: no version is vouched for.
        {"timestamp:1766131200\tfile:zev.tar.gz", std::nullopt},
        {"timestamp:1 file:zev.tar.gz version:2.1.0", std::nullopt},
        {"file:zev.tar.gz\tversion:", std::nullopt},
        {"file:zev.tar.gz\tversion:0.1.0\tversion:9.9.9", std::nullopt},
        {"file:a.tar.gz\tfile:b.tar.gz\tversion:2.1.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_trusted_comment(c.comment), c.read) << c.comment;

    // The name is the last part of the path, with query and fragment cut off; an address without a
    // path gives an empty name.
    EXPECT_EQ(bundle_file_name("https://u.example/desktop/zev-2.1.0.tar.gz?sig=1#x"), "zev-2.1.0.tar.gz");
    EXPECT_EQ(bundle_file_name("http://127.0.0.1:8080/bundle.tar.gz"), "bundle.tar.gz");
    EXPECT_EQ(bundle_file_name("https://u.example"), "");
    EXPECT_EQ(bundle_file_name("https://u.example/"), "");

    // Three things have to hold: the file is the one the address ends in, the version is the one
    // the release claims, and that version is newer than the running one. The third case passes
    // 0.0.1 as running, so 0.1.0 would count as newer and the refusal comes from the mismatch
    // alone.
    const Release release{"2.1.0", "https://u.example/zev-2.1.0.tar.gz", 10, "sig"};
    EXPECT_TRUE(vouches_for({"zev-2.1.0.tar.gz", "2.1.0"}, release, "2.0.0"));
    EXPECT_FALSE(vouches_for({"zev-2.1.0.tar.gz", "2.1.0"}, release, "2.1.0"));  // not newer than this one
    EXPECT_FALSE(vouches_for({"zev-2.1.0.tar.gz", "0.1.0"}, release, "0.0.1"));  // another version
    EXPECT_FALSE(vouches_for({"zev-0.1.0.tar.gz", "2.1.0"}, release, "2.0.0"));  // another file
}

TEST(Minisign, VerifiesOnlyTheKeysOwnSignatureOverTheBytes) {
    Signer signer, other;
    const std::string message = "bundle bytes";
    const auto signature = signer.sign(message, "2.0.0");
    EXPECT_TRUE(minisign_verifies(signer.pubkey(), signature, message));
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), signature, "bundle bytez"));
    EXPECT_FALSE(minisign_verifies(other.pubkey(), other.sign(message, "2.0.0"), "x"));
    // Prehashed, the message streamed past the hash.
    const auto prehashed = signer.sign(message, "2.0.0", "bundle.tar.gz", true);
    EXPECT_TRUE(minisign_verifies(signer.pubkey(), prehashed, message));
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), prehashed, "bundle bytez"));
    // The trusted comment is signed too: changed, it no longer verifies.
    const auto decoded = Botan::base64_decode(signature);
    std::string lines(decoded.begin(), decoded.end());
    const auto at = lines.find("version:2.0.0");
    ASSERT_NE(at, std::string::npos);
    lines.replace(at, 13, "version:9.9.9");
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), lines, message));
    // With the key id made equal, the refusal has to come from the signature itself and not from
    // an id that differs.
    other.key_id = signer.key_id;
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), other.sign(message, "2.0.0"), message));
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), "", message));
    // Text that is not base64 answers false like a wrong signature.
    EXPECT_FALSE(minisign_verifies(signer.pubkey(), "not base64!", message));
}

TEST_F(UpdateTest, NoUpdateAndAnUpdateOffered) {
    auto state = updates();
    auto http = host();
    Events events;
    // offer() states a size of at least 1, so this manifest is readable and the outcome rests on
    // the equal version alone.
    server.offer("1.0.0", "", "");
    check_on_demand(state, *http, "1.0.0", machine_architecture(), events.emit());
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].second, R"({"outcome":{"outcome":"up-to-date"}})");
    EXPECT_FALSE(state.found());
    EXPECT_EQ(server.user_agent, "Zev/1.0.0 (test)");

    // A launch check that finds nothing tells nothing.
    Updates fresh = updates();
    check_at_launch(fresh, *http, "1.0.0", machine_architecture(), [] {}, events.emit());
    EXPECT_EQ(events.seen.size(), 1u);

    // A check reads the manifest and nothing more, so placeholder bytes and a signature that would
    // never verify still count as an available update.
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
    // Refused before anything is fetched: no downloading step is told, and the event count below
    // stays at 2.
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::nothing_to_install});
    EXPECT_EQ(events.seen.size(), 2u);

    server.manifest_status = 200;
    server.manifest = "{not json";
    EXPECT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::CouldNotCheck{}});
    // A release states its size, which bounds its download.
    for (const auto& size : {nlohmann::json(nullptr), nlohmann::json(0), nlohmann::json(-5), nlohmann::json("12")}) {
        // The null case leaves the size out altogether; the others state zero, a negative number
        // and a text. Each makes the whole manifest unusable, although the version is newer and
        // the platform matches.
        nlohmann::json entry = {{"url", server.base() + "/bundle.tar.gz"}, {"signature", "s"}};
        if (!size.is_null()) entry["size"] = size;
        server.manifest =
            nlohmann::json{{"version", "2.0.0"}, {"platforms", {{"linux-" + machine_architecture(), entry}}}}.dump();
        EXPECT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::CouldNotCheck{}})
            << size.dump();
    }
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
    check_at_launch(no_key, *http, "1.0.0", machine_architecture(), [] {}, events.emit());
    EXPECT_EQ(server.manifest_requests.load(), 1);
    EXPECT_EQ(events.seen.size(), 1u);
}

// A host that hands a bundle over in many chunks, with or without a total.
struct ChunkedHost final : UpdateHost {
    // Set by the test and handed out in pieces of ten bytes.
    std::string bundle;
    // Left empty, it makes the steps say "total":null.
    std::optional<std::uint64_t> total;
    std::expected<Reply, HostFault> get(const std::string&) override { return std::unexpected(HostFault::failed); }
    std::expected<void, HostFault> download(
        const std::string&, std::uint64_t, Bundle& into,
        const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& on_chunk) override {
        // The last piece is shorter: 95 bytes make nine of 10 and one of 5. on_chunk is given the
        // size of this piece, and adding up is left to the updater.
        for (std::size_t at = 0; at < bundle.size(); at += 10) {
            const auto chunk = std::string_view(bundle).substr(at, 10);
            if (!into.append(chunk)) return std::unexpected(HostFault::failed);
            on_chunk(chunk.size(), total);
        }
        return {};
    }
};

TEST_F(UpdateTest, DownloadStepsAreOnePerHundredMilliseconds) {
    auto state = updates();
    ChunkedHost chunked;
    chunked.bundle = std::string(95, 'x');  // ten chunks
    // Put into the state directly, since this host's get() fails and a check would find nothing.
    // The size of 95 lets the whole bundle through, and the bad signature then ends the install
    // before an installing step could join the list.
    state.keep(Release{"2.0.0", "u", 95, "bad"});
    FakeGate gate;
    RecordingInstaller installer(program);
    Events events;
    std::chrono::steady_clock::time_point clock{};
    // Each chunk arrives 40 ms after the one before.
    auto now = [&] { return clock += std::chrono::milliseconds(40); };
    EXPECT_EQ(install(state, chunked, "1.0.0", gate, installer, events.emit(), now),
              Installed{InstallRefusal::could_not_download});
    std::vector<std::string> steps;
    for (const auto& [name, payload] : events.seen) steps.push_back(name + payload);
    // The first chunk, at 40 ms, is told at once. At 80 and 120 ms fewer than 100 ms have passed
    // since, so the next step comes with chunk 4 at 160 ms, then with chunk 7 at 280 ms and chunk
    // 10 at 400 ms: 10, 40, 70 and 95 bytes. Bytes between steps are not lost, as each step gives
    // the sum so far.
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
    // A well-formed signature over the right bytes, file and version; only the key is a
    // stranger's.
    server.offer("2.0.0", bundle, stranger.sign(bundle, "2.0.0"));
    check(state, *http, "1.0.0", machine_architecture());
    FakeGate gate;
    RecordingInstaller installer(program);
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::could_not_download});
    EXPECT_EQ(wire::to_json(to_wire(Installed{InstallRefusal::could_not_download})).dump(),
              R"({"outcome":"refused","detail":{"refusal":"could-not-download"}})");
    ASSERT_EQ(events.seen.size(), 1u);  // one downloading step, no installing step
    const auto step = nlohmann::json::parse(events.seen[0].second)["step"];
    EXPECT_EQ(step["step"], "downloading");
    EXPECT_EQ(step["total"], bundle.size());
    EXPECT_EQ(read(program), program_text("1.0.0"));
    // The release stays found, so another press can try again, but the refused bytes are not kept
    // and would be fetched anew.
    EXPECT_TRUE(state.found());
    EXPECT_FALSE(state.downloaded("2.0.0"));
    EXPECT_EQ(gate.held, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(UpdateTest, ADownloadThatBreaksOffIsRefused) {
    auto state = updates();
    auto http = host();
    const auto bundle = tar_gz({{"zev-desktop", program_text("2.0.0") + std::string(4000, '#'), 0755}});
    server.offer("2.0.0", bundle, signer.sign(bundle, "2.0.0"));
    // offer() supplies the bytes that the broken route halves; keep() then points the release at
    // that route. The signature names broken.tar.gz, matching the address, so the file name cannot
    // be the reason for the refusal.
    state.keep(Release{"2.0.0", server.base() + "/broken.tar.gz", bundle.size(),
                       signer.sign(bundle, "2.0.0", "broken.tar.gz")});
    FakeGate gate;
    RecordingInstaller installer(program);
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, {}, frozen_clock()),
              Installed{InstallRefusal::could_not_download});
    EXPECT_EQ(read(program), program_text("1.0.0"));
    EXPECT_EQ(gate.held, 0);

    // A status outside 200 to 299 likewise.
    state.keep(Release{"2.0.0", server.base() + "/missing.tar.gz", bundle.size(),
                       signer.sign(bundle, "2.0.0", "missing.tar.gz")});
    // The host has no route of this name, so the reply is an error status without a bundle.
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, {}, frozen_clock()),
              Installed{InstallRefusal::could_not_download});
    EXPECT_EQ(read(program), program_text("1.0.0"));
}

TEST_F(UpdateTest, ATruncatedArchiveIsRefusedAndTheProgramStaysWhole) {
    auto state = updates();
    auto http = host();
    Events events;
    auto bundle = tar_gz({{"zev-desktop", program_text("2.0.0") + std::string(4000, '#'), 0755}});
    bundle.resize(bundle.size() / 2);
    server.offer("2.0.0", bundle, signer.sign(bundle, "2.0.0"));  // signed as it is: the archive itself is short
    check(state, *http, "1.0.0", machine_architecture());
    FakeGate gate;
    RecordingInstaller installer(program);
    // The signature matches the shortened bytes, so the download counts as good and the fault
    // shows only on unpacking. That is why the answer is could_not_install, and why the installing
    // step has been told.
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::could_not_install});
    EXPECT_EQ(events.seen.back().second, R"({"step":{"step":"installing"}})");
    EXPECT_EQ(read(program), program_text("1.0.0"));
    EXPECT_EQ(gate.held, 0);  // slot and install mark given back
    EXPECT_EQ(installer.restarts, 0);
    EXPECT_TRUE(state.found());
    // A bundle that failed to install is dropped, so the next press downloads again instead of
    // failing on the same bytes.
    EXPECT_FALSE(state.downloaded("2.0.0"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // An archive without the program is refused the same way.
    const auto other = tar_gz({{"something-else", "x", 0755}});
    server.offer("2.0.0", other, signer.sign(other, "2.0.0"));
    check(state, *http, "1.0.0", machine_architecture());
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::could_not_install});
    EXPECT_EQ(read(program), program_text("1.0.0"));
}

// A sync that fails is a failed install: before the rename it leaves the
// old program in place, after it the new one is there but the install is
// still not answered as made, and nothing restarts.
TEST_F(UpdateTest, AnInstallWhoseSyncsFailIsRefused) {
    using Fails = std::function<bool(const fs::path&)>;
    struct Case {
        std::string name;
        Fails fails;
        bool old_program_stays;
    };
    // With every sync failing, the install stops at the first one, before the rename. When only
    // directories fail, the new file is synced and renamed, and the failure comes with the
    // folder's sync after it.
    const std::vector<Case> cases = {
        {"every sync", [](const fs::path&) { return true; }, true},
        {"the folder's sync", [](const fs::path& p) { return fs::is_directory(p); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the old program, as the install before it may already have
        // replaced the file.
        std::ofstream(program, std::ios::trunc) << program_text("1.0.0");
        FakeGate gate;  // outlives the holds the state keeps
        auto state = updates();
        auto http = host();
        const auto bundle = tar_gz({{"zev-desktop", program_text("2.0.0"), 0755}});
        server.offer("2.0.0", bundle, signer.sign(bundle, "2.0.0"));
        ASSERT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::Available{"2.0.0"}});
        RecordingInstaller installer(program);
        // Armed around the install alone, so the set-up and the checks after it run with working
        // syncs.
        zev::fs::testing::sync_seam().arm(c.fails);
        const auto installed = install(state, *http, "1.0.0", gate, installer, {}, frozen_clock());
        zev::fs::testing::sync_seam().disarm();
        EXPECT_EQ(installed, Installed{InstallRefusal::could_not_install});
        if (c.old_program_stays) {
            EXPECT_EQ(read(program), program_text("1.0.0"));
        }
        EXPECT_EQ(installer.restarts, 0);
        EXPECT_EQ(gate.held, 0);
        EXPECT_TRUE(state.found());
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
    }
}

TEST_F(UpdateTest, ABusyMachineKeepsTheBundleForTheNextPress) {
    FakeGate gate;  // outlives the holds the state keeps
    auto state = updates();
    auto http = host();
    Events events;
    const auto bundle = tar_gz({{"zev-desktop", program_text("2.0.0"), 0755}});
    server.offer("2.0.0", bundle, signer.sign(bundle, "2.0.0"));
    check(state, *http, "1.0.0", machine_architecture());
    gate.busy = true;
    RecordingInstaller installer(program);
    // The gate is asked after the download and the signature check, so a refusal here costs no
    // second download: the verified bundle waits in the state under its version.
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, events.emit(), frozen_clock()),
              Installed{InstallRefusal::a_scan_is_running});
    ASSERT_TRUE(state.downloaded("2.0.0"));
    EXPECT_EQ(contents(*state.downloaded("2.0.0")), bundle);
    events.seen.clear();
    gate.busy = false;
    // What the host offers now would not verify, so the success below proves that the kept bundle
    // was used. The found release is untouched, because no check runs in between.
    server.offer("2.0.0", "gone", "gone");  // the second press does not download
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, events.emit(), frozen_clock()), Installed{});
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].second, R"({"step":{"step":"installing"}})");
    EXPECT_EQ(installer.restarts, 1);
    // The state keeps the hold after a successful install, so no scan can start between the swap
    // and the end of the old process.
    EXPECT_EQ(gate.held, 1);  // held until the process ends
    EXPECT_FALSE(state.found());
    EXPECT_FALSE(state.downloaded("2.0.0"));
    EXPECT_EQ(read(program), program_text("2.0.0"));
    EXPECT_EQ(wire::to_json(to_wire(Installed{})).dump(), R"({"outcome":"restarting"})");
}

TEST_F(UpdateTest, AnInstallSwapsTheProgramAndStartsTheNewOne) {
    auto state = updates();
    auto http = host();
    // The program is found with a leading "./" too, and the README is not unpacked: at the end the
    // folder holds just the program and the probe.
    const auto bundle = tar_gz({{"./zev-desktop", program_text("2.0.0"), 0755}, {"README", "notes", 0644}});
    server.offer("2.0.0", bundle, signer.sign(bundle, "2.0.0"));
    ASSERT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::Available{"2.0.0"}});
    // The bundle is fetched here; the child only swaps and starts again, as
    // the running program would.
    FakeGate busy;
    busy.busy = true;
    RecordingInstaller unused(program);
    // The busy gate stops the install once the bundle is in the state. The child needs that,
    // because after a fork only the calling thread exists in it and the loopback server no longer
    // answers there.
    ASSERT_EQ(install(state, *http, "1.0.0", busy, unused, {}, frozen_clock()),
              Installed{InstallRefusal::a_scan_is_running});

    // Set before the fork, so the child and the script it turns into both inherit it.
    const auto probe = dir / "probe";
    ::setenv("ZEV_UPDATE_PROBE", probe.c_str(), 1);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // From here the child must not return into the test, or the fixture would be torn down
        // twice. It either becomes the new program or leaves by _exit with status 3.
        FakeGate gate;
        ProgramInstaller installer(program, {program.string(), "--restarted"});
        install(state, *http, "1.0.0", gate, installer, {}, frozen_clock());
        ::_exit(3);  // reached only when starting the new program failed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A 0 is the script's own status; a 3 would mean that the new program was never started.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The arguments after the program's own path reach the new process.
    EXPECT_EQ(read(probe), "2.0.0 --restarted\n");
    EXPECT_EQ(read(program), program_text("2.0.0"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // program and probe
}

TEST_F(UpdateTest, AnOldSignedBundleOfferedAsNewerIsRefused) {
    // A real release of 0.9.0, validly signed as what it is.
    const auto old_bundle = tar_gz({{"zev-desktop", program_text("0.9.0"), 0755}});
    const auto old_signature = signer.sign(old_bundle, "0.9.0");
    struct Case {
        std::string name;
        std::string signature;
    };
    // Each signature is valid for these bytes under the right key, so only the trusted comment can
    // give the bundle away: the first names version 0.9.0, the second no version, the third the
    // right version but another file.
    const std::vector<Case> cases = {
        {"replayed under a newer version", old_signature},
        {"signed without a version, as minisign does untold",
         signer.sign_with_comment(old_bundle, "timestamp:1766131200\tfile:bundle.tar.gz")},
        {"signed as 9.9.9 of another file", signer.sign(old_bundle, "9.9.9", "zev-desktop-9.9.9.tar.gz")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = updates();
        auto http = host();
        server.offer("9.9.9", old_bundle, c.signature);
        // The check believes the manifest and reports 9.9.9. The claim is first held against the
        // signature during the install.
        ASSERT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::Available{"9.9.9"}});
        FakeGate gate;
        RecordingInstaller installer(program);
        Events events;
        EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, events.emit(), frozen_clock()),
                  Installed{InstallRefusal::could_not_download});
        for (const auto& [name, payload] : events.seen) EXPECT_EQ(payload.find("installing"), std::string::npos);
        EXPECT_EQ(read(program), program_text("1.0.0"));
        EXPECT_EQ(gate.held, 0);
        EXPECT_FALSE(state.downloaded("9.9.9"));
    }

    // Signed as what it is, but no newer than the running build: refused
    // even when a release of it is found.
    FakeGate gate;  // outlives the holds the state keeps
    RecordingInstaller installer(program);
    auto state = updates();
    auto http = host();
    server.offer("0.9.0", old_bundle, old_signature);
    // Kept by hand, since a check would not report 0.9.0 to a running 1.0.0. File and version
    // match here, which leaves the comparison with the running version to refuse it.
    state.keep(Release{"0.9.0", server.base() + "/bundle.tar.gz", old_bundle.size(), old_signature});
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, {}, frozen_clock()),
              Installed{InstallRefusal::could_not_download});
    EXPECT_EQ(read(program), program_text("1.0.0"));

    // A newer build signed as itself, prehashed as minisign signs by
    // default, installs.
    const auto bundle = tar_gz({{"zev-desktop", program_text("2.0.0"), 0755}});
    server.offer("2.0.0", bundle, signer.sign(bundle, "2.0.0", "bundle.tar.gz", true));
    ASSERT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::Available{"2.0.0"}});
    EXPECT_EQ(install(state, *http, "1.0.0", gate, installer, {}, frozen_clock()), Installed{});
    EXPECT_EQ(read(program), program_text("2.0.0"));
    EXPECT_EQ(installer.restarts, 1);
}

// A host dripping a byte every 50 ms never trips the low-speed limit; the
// check and the download each end at their whole time instead, as a failure.
TEST_F(UpdateTest, ADrippingHostEndsTheCheckAndTheDownloadAtTheirWholeTime) {
    // A whole drip would take 400 times 50 ms, or 20 seconds, so limits of 500 and 700 ms both
    // fall while bytes still arrive.
    auto http = make_http_host(*updater_headers("Zev/1.0.0 (test)"),
                               HostLimits{std::chrono::milliseconds(500), std::chrono::milliseconds(700)});
    auto manifest = http->get(server.base() + "/drip.json");
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), HostFault::failed);
    // Changed before updates() reads it, so the check goes to the dripping route.
    config["endpoints"] = {server.base() + "/drip.json"};
    auto state = updates();
    EXPECT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::CouldNotCheck{}});

    // The third client of the drip routes, after the get and the check, which is what the final
    // count of 3 adds up to.
    auto bundle = Bundle::make();
    ASSERT_TRUE(bundle);
    std::uint64_t chunks = 0;
    auto got = http->download(server.base() + "/drip.tar.gz", server.drip_length, *bundle,
                              [&](std::uint64_t, std::optional<std::uint64_t>) { ++chunks; });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), HostFault::failed);
    // Bytes did arrive, so the failure is a transfer cut short and not a connection that never
    // came about.
    EXPECT_GT(chunks, 0u);
    EXPECT_LT(bundle->size(), server.drip_length);
    // The host saw each client go before its drip was through.
    EXPECT_TRUE(zev::poll_until([&] { return server.drips_cut == 3; }));
}

TEST_F(UpdateTest, EndlessRepliesAreCutAtWhatTheirReaderTakes) {
    zev::net::testing::EndlessReply endless;
    auto http = host();

    // The manifest is cut at its small limit; the check could not check.
    auto manifest = http->get(endless.url("/desktop/latest.json"));
    ASSERT_FALSE(manifest);
    // A fault of its own, apart from `failed`, so a reply that is too long can be told from one
    // that broke off.
    EXPECT_EQ(manifest.error(), HostFault::too_large);
    EXPECT_EQ(message(manifest.error()), "the update host's reply ran past the size it may have and was cut off");
    config["endpoints"] = {endless.url("/desktop/latest.json")};
    auto state = updates();
    EXPECT_EQ(check(state, *http, "1.0.0", machine_architecture()), CheckOutcome{CheckOutcome::CouldNotCheck{}});

    // The bundle is written to its file up to the size the manifest states,
    // and no further.
    const std::uint64_t stated = 3 << 20;
    auto bundle = Bundle::make();
    ASSERT_TRUE(bundle);
    // Called without a progress function, which download() has to accept.
    auto got = http->download(endless.url("/bundle.tar.gz"), stated, *bundle, {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), HostFault::too_large);
    // The limit applies before a chunk is written, so the file does not pass the 3 MiB even by the
    // chunk that would cross it.
    EXPECT_LE(bundle->size(), stated);

    // A whole install against it holds no more than that in memory, in a
    // process of its own held to 1 GiB.
    const auto run = zev::testing::run_bounded(std::uint64_t{1} << 30, [&] {
        auto held = updates();
        // The stated size of 64 MiB is twice the growth allowed below, so an install that gathered
        // the bundle in memory up to its limit would be noticed.
        held.keep(Release{"2.0.0", endless.url("/bundle.tar.gz"), 64 << 20, signer.sign("x", "2.0.0")});
        FakeGate gate;
        RecordingInstaller installer(program);
        return install(held, *http, "1.0.0", gate, installer, {}, frozen_clock()) ==
               Installed{InstallRefusal::could_not_download};
    });
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(run.answered);
    EXPECT_LT(run.peak_growth, std::uint64_t{32} << 20);
    // One reply each for the get, the check, the download and the bounded install.
    EXPECT_TRUE(zev::spin_until([&] { return endless.answered() == 4; }));
}

}  // namespace
}  // namespace zev::update
