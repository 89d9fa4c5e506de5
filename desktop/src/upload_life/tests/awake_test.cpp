/*
 * Tests the keep-awake choice, the holds that call for it and the system services behind it. The
 * `Activity` tests use a recording or an inert power, and the marker tests work in a temporary
 * directory. The `SystemBus` tests replace the login and power services with fakes on a private
 * bus, where each inhibitor is one end of a pipe, so its release shows up as a hang-up on the
 * other end. Those fakes and their recorded calls are shared by the whole suite.
 */
#include <gtest/gtest.h>

#include <gio/gunixfdlist.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/src/upload_life/awake.hpp"
#include "desktop/src/upload_life/tests/support/fake_bus.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/sync_seam.hpp"

namespace zev::upload::life {
namespace ZEV_TEST_FILE {

// Records what the power is told.
struct Told : Power {
    // Points at the test's own vector, because the `Activity` takes ownership of this object. The
    // vector has to be declared before the `Activity` so that it outlives it.
    std::vector<std::optional<Hold>>* told;
    explicit Told(std::vector<std::optional<Hold>>* into) : told(into) {}
    void hold(std::optional<Hold> wanted) override { told->push_back(wanted); }
};

using Sent = std::vector<std::optional<Hold>>;

TEST(Activity, ThePowerHearsOnlyChangesOfWhatTheHoldsAndChoiceCallFor) {
    Sent told;
    Activity activity(std::make_unique<Told>(&told), true);
    {
        auto first = activity.stay_awake();
        {
            auto second = activity.stay_awake();
            EXPECT_TRUE(activity.busy());
        }
        // Two overlapping holds lead to a single message, and the end of the inner one adds none
        // because the outer one still stands.
        EXPECT_EQ(told, (Sent{Hold::keep_awake}));
        activity.keep_awake(true);  // the value it already has
        activity.keep_awake(false);
        EXPECT_EQ(told, (Sent{Hold::keep_awake, Hold::let_sleep}));
    }
    // The end of the last hold withdraws the wish altogether, which is told as an empty value and
    // is distinct from `let_sleep`.
    EXPECT_EQ(told, (Sent{Hold::keep_awake, Hold::let_sleep, std::nullopt}));
    EXPECT_FALSE(activity.busy());

    Sent quiet;
    Activity idle(std::make_unique<Told>(&quiet), true);
    // With no hold in place a changed choice is not passed on; it shows in the first message once
    // a hold begins.
    idle.keep_awake(false);
    EXPECT_TRUE(quiet.empty());
    auto hold = idle.stay_awake();
    EXPECT_EQ(quiet, (Sent{Hold::let_sleep}));
}

TEST(Activity, RunsAndInstallsExcludeEachOtherAndOneQuestionIsAskedAtATime) {
    Activity activity(std::make_unique<Unheld>(), true);
    {
        auto run = activity.begin_upload();
        ASSERT_TRUE(run);
        EXPECT_TRUE(activity.busy());
        // While `run` lives, both a second run and an install are refused. The claim ends with the
        // scope, which is why `busy` is false after it.
        EXPECT_FALSE(activity.begin_upload());
        EXPECT_FALSE(activity.begin_install());
    }
    EXPECT_FALSE(activity.busy());
    {
        auto install = activity.begin_install();
        ASSERT_TRUE(install);
        EXPECT_FALSE(activity.busy());  // an install alone does not make quitting ask
        EXPECT_FALSE(activity.begin_upload());
    }
    EXPECT_TRUE(activity.begin_upload());
    auto asking = activity.begin_asking();
    ASSERT_TRUE(asking);
    EXPECT_FALSE(activity.begin_asking());
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // `mkdtemp` overwrites the X's in place, so the pattern has to be a writable string and
        // not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "zev-awake-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(KeepAwakeChoice, TheMarkerDecidesAtLaunchAndChangesOnlyWhenTheFileAgrees) {
    TempDir temp;
    const auto data = temp.path / "a" / "b";
    // Neither `a` nor `b` exists yet. A missing marker means keep awake, so a fresh machine starts
    // with true.
    EXPECT_TRUE(awake::stored(data));
    Activity activity(std::make_unique<Unheld>(), awake::stored(data));
    // Choosing to let it sleep makes the missing directories first.
    EXPECT_EQ(choose_keep_awake(data, activity, false), (json::Out{{"outcome", "kept"}, {"detail", false}}));
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "LetSleepWhileUploading"));
    EXPECT_FALSE(awake::stored(data));
    EXPECT_FALSE(activity.chosen());
    // The first pass removes the marker and the second finds nothing to remove; both must answer
    // the same.
    for (int twice = 0; twice < 2; ++twice) {  // an absent marker is still kept
        EXPECT_EQ(choose_keep_awake(data, activity, true), (json::Out{{"outcome", "kept"}, {"detail", true}}));
        EXPECT_TRUE(awake::stored(data));
    }
    // A directory by the marker's name counts as present and cannot be removed.
    std::filesystem::create_directories(data / "LetSleepWhileUploading" / "x");
    EXPECT_FALSE(awake::stored(data));
    // Sets the choice in memory only, so the failed attempt below can show that it stays false
    // when the marker could not be removed.
    activity.keep_awake(false);
    EXPECT_EQ(choose_keep_awake(data, activity, true), (json::Out{{"outcome", "could-not-keep"}}));
    EXPECT_FALSE(activity.chosen());
    EXPECT_EQ(choose_keep_awake(std::nullopt, activity, true), (json::Out{{"outcome", "could-not-keep"}}));
}

// The marker is written whole and synced, and its removal synced, so the
// choice holds after a crash.
TEST(KeepAwakeChoice, TheMarkerAndItsRemovalAreSynced) {
    TempDir temp;
    const auto data = temp.path / "data";
    auto& seam = fs::testing::sync_seam();
    seam.arm();
    ASSERT_TRUE(awake::keep(data, false));
    // The file is synced under its temporary name, before it carries the marker's name. The sync
    // of the directory is what makes the new name itself last.
    EXPECT_TRUE(seam.was_synced(data / "LetSleepWhileUploading.writing"));
    EXPECT_TRUE(seam.was_synced(data));
    seam.arm();
    ASSERT_TRUE(awake::keep(data, true));
    EXPECT_TRUE(seam.was_synced(data));
    // A sync that fails is a choice not kept.
    seam.arm([](const std::filesystem::path&) { return true; });
    // With each sync made to fail, the choice must be reported as not kept, and the old answer
    // must still be the one read back.
    EXPECT_FALSE(awake::keep(data, false));
    seam.disarm();
    EXPECT_TRUE(awake::stored(data));
}

// logind and UPower faked on a private bus, which this process reaches as
// its system bus.
class SystemBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The bus has to run before its address can be exported, and the address has to be set
        // before anything here connects to the system bus, because GLib shares one such connection
        // within a process.
        bus = new keychain::testing::PrivateKeyring(keychain::testing::PrivateKeyring::With::bus_only);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->bus_address().c_str(), 1);
        services = new testing::FakeBus(bus->bus_address());
        services->serve("org.freedesktop.login1", "/org/freedesktop/login1",
                        "<node><interface name='org.freedesktop.login1.Manager'><method name='Inhibit'>"
                        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                        "<arg type='s' direction='in'/><arg type='h' direction='out'/></method></interface></node>",
                        [](const std::string&, GVariant* parameters, GDBusMethodInvocation* invocation) {
                            const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
                            // The `&s` formats borrow the strings from `parameters`, so what is
                            // recorded below is copied into a `std::string`.
                            g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
                            // The read end stays with the test and the write end goes to the
                            // caller as its inhibitor.
                            int ends[2];
                            EXPECT_EQ(::pipe(ends), 0);
                            {
                                std::lock_guard lock(mutex);
                                inhibits.push_back({std::string(what) + "|" + why + "|" + mode, ends[0]});
                            }
                            GUnixFDList* list = g_unix_fd_list_new();
                            // Appending duplicates the descriptor, so the original is closed right
                            // after, and the list's duplicate goes with the unref. Otherwise the
                            // read end would not see a hang-up when the caller lets go.
                            g_unix_fd_list_append(list, ends[1], nullptr);
                            ::close(ends[1]);
                            // The 0 in the reply is an index into the descriptor list, not a
                            // descriptor.
                            g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0),
                                                                                    list);
                            g_object_unref(list);
                        });
        services->serve(
            "org.freedesktop.UPower", "/org/freedesktop/UPower",
            "<node><interface name='org.freedesktop.UPower'>"
            "<property name='LidIsPresent' type='b' access='read'/></interface></node>",
            [](const std::string&, GVariant*, GDBusMethodInvocation*) {},
            [](const std::string& property) -> GVariant* {
                // Read on each request, so a test can change the lid while the service is up.
                return property == "LidIsPresent" ? g_variant_new_boolean(lid_present.load()) : nullptr;
            });
    }
    static void TearDownTestSuite() {
        // The services are connected to the bus, so they go before it.
        delete services;
        delete bus;
        for (auto& inhibit : inhibits) ::close(inhibit.read_end);
    }

    struct Inhibit {
        std::string call;
        int read_end;
    };
    static std::vector<Inhibit> taken() {
        // Answers a copy made under the lock, since the handler may add an entry while a test is
        // looking.
        std::lock_guard lock(mutex);
        return inhibits;
    }
    // Whether the other end of the pipe is still held, waiting up to a minute
    // (a bound that only stops a hang) for it to be let go when `expect_released`.
    static bool held(int read_end, bool expect_released) {
        pollfd watch{read_end, POLLIN, 0};
        const int waited = ::poll(&watch, 1, expect_released ? 60'000 : 200);
        // Nothing is ever written to the pipe, so `poll` returns 0 on its time limit while the
        // write end is open, and 1 on the hang-up once it is closed. A check for "still held"
        // therefore costs 200 ms.
        return waited == 0;
    }

    static inline keychain::testing::PrivateKeyring* bus = nullptr;
    static inline testing::FakeBus* services = nullptr;
    static inline std::mutex mutex;
    static inline std::vector<Inhibit> inhibits;
    static inline std::atomic<bool> lid_present = true;
};

// Waits for the keep-awake thread to have taken `count` inhibitors, within a
// bound generous enough never to matter but for a fault.
void wait_for_inhibits(const std::function<std::size_t()>& count, std::size_t wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count() < wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(SystemBus, TheInhibitorIsHeldExactlyWhileAnUploadRuns) {
    auto power = ProcessActivity::start(std::shared_ptr<Inhibitor>(logind_inhibitor()));
    ASSERT_TRUE(power);
    Activity activity(std::move(*power), true);
    auto count = [] { return taken().size(); };
    EXPECT_EQ(count(), 0u);
    {
        auto awake = activity.stay_awake();
        auto run = activity.begin_upload();
        // The inhibitor is taken on another thread, so the count may still be 0 just after the
        // hold begins.
        wait_for_inhibits(count, 1);
        ASSERT_EQ(count(), 1u);
        EXPECT_EQ(taken()[0].call, "sleep:idle|Uploading photos|block");
        EXPECT_TRUE(held(taken()[0].read_end, false));
    }
    EXPECT_FALSE(held(taken()[0].read_end, true));

    // Letting the computer sleep while uploading holds no inhibitor; choosing
    // to keep it awake mid-run takes one at once.
    activity.keep_awake(false);
    auto awake = activity.stay_awake();
    activity.keep_awake(true);
    // Released inhibitors stay in the list, so index 0 is still the one from the first half and
    // the new one arrives at index 1.
    wait_for_inhibits(count, 2);
    ASSERT_EQ(count(), 2u);
    EXPECT_TRUE(held(taken()[1].read_end, false));
    activity.keep_awake(false);
    EXPECT_FALSE(held(taken()[1].read_end, true));
}

TEST_F(SystemBus, TheLidIsReadFromUPowerOncePerProcess) {
    // A loaded test machine may need more than the second the shell waits.
    const auto patient = std::chrono::seconds(20);
    EXPECT_TRUE(lid::read(patient));
    lid_present = false;
    EXPECT_FALSE(lid::read(patient));
    const bool first = lid::has_lid();
    // Flips the lid relative to the first answer instead of to a fixed value, because `has_lid`
    // may already have settled its answer earlier in the process.
    lid_present = !first;
    EXPECT_EQ(lid::has_lid(), first);
}

}  // namespace
}  // namespace zev::upload::life
