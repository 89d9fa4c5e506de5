/*
 * Checks the calls that hand out the roster key and the device seed through Items: what they
 * answer on first use, on later use, when the filed key has the wrong size and when several
 * callers ask at once. An Items object stands for one launch and the store for what outlasts it,
 * so a second Items over the same store plays the next launch. GatedStore holds a mint inside its
 * add while other calls are made, to show that they wait and that one key is filed.
 */
#include "session/keychain/keys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "session/keychain/tests/support/memory_store.hpp"
#include "core/support/try.hpp"

namespace zev::keychain {
namespace ZEV_TEST_FILE {

using testing::MemoryStore;

TEST(SealingKey, SixteenFiledBytesAreWrongSizeAndStayFiled) {
    MemoryStore store;
    store.put("roster.key", std::string(16, 'x'), "Zev roster key");
    Items items(store);
    // The second attempt shows that a refusal leaves nothing behind that would let a later call
    // succeed or overwrite the 16 bytes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto key = sealing_key(items).get();
        ASSERT_FALSE(key);
        EXPECT_EQ(json::write_compact(key.error().to_json()),
                  R"({"fault":"wrong-size","detail":{"filed":16,"expected":32}})");
    }
    EXPECT_EQ(json::write_compact(mint_roster_key_at_launch(items).to_json()),
              R"({"state":"refused","message":{"fault":"wrong-size","detail":{"filed":16,"expected":32}}})");
    EXPECT_EQ(store.text("roster.key"), std::string(16, 'x'));
    EXPECT_EQ(store.calls(MemoryStore::Call::replace), 0u);
    EXPECT_EQ(store.calls(MemoryStore::Call::remove), 0u);
}

TEST(SealingKey, ConcurrentFirstCallsGetTheSameKey) {
    MemoryStore store;
    Items items(store);
    constexpr int callers = 4;
    // Each slot starts as a refusal, so a thread that stored no answer fails the check below. The
    // vector keeps its size and each thread writes its own slot, so the slots need no lock.
    std::vector<KeychainResult<sealed::SealingKey>> keys(callers, std::unexpected(KeychainRefusal::did_not_finish()));
    {
        // The jthreads join when this block ends, so the keys are read only after every caller has
        // finished.
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i) threads.emplace_back([&, i] { keys[i] = sealing_key(items).get(); });
    }
    for (const auto& key : keys) {
        ASSERT_TRUE(key);
        EXPECT_TRUE(std::ranges::equal(key->bytes(), keys[0]->bytes()));
    }
    // Four equal keys could also be four buffers that were never filled; this rules that out.
    EXPECT_FALSE(keys[0]->all_zero());
    EXPECT_FALSE(store.overlapped()) << "keychain calls must never run at the same time";
    EXPECT_EQ(store.size(), 1u);
}

// Another caller of the same launch (the retention pass) may reach the
// keychain first and draw the key: the launch still made it.
TEST(LaunchMint, CreatedWhenAnotherCallerOfThisLaunchDrewItFirst) {
    MemoryStore store;
    Items items(store);
    ASSERT_TRUE(roster_key(items).get());
    EXPECT_EQ(json::write_compact(mint_roster_key_at_launch(items).to_json()), R"({"state":"created"})");
}

TEST(LaunchMint, CreatedOnFirstLaunchThenPreexisting) {
    MemoryStore store;
    Items items(store);
    EXPECT_EQ(json::write_compact(mint_roster_key_at_launch(items).to_json()), R"({"state":"created"})");
    // This Items did not draw the key and finds it already filed, which is what makes the state
    // preexisting. The first Items would still answer created.
    Items next_launch(store);
    EXPECT_EQ(json::write_compact(mint_roster_key_at_launch(next_launch).to_json()), R"({"state":"preexisting"})");
    auto key = roster_key(items).get();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);

    MemoryStore unreachable;
    unreachable.fail(MemoryStore::Call::add, {true, 2});
    Items refusing(unreachable);
    EXPECT_EQ(json::write_compact(mint_roster_key_at_launch(refusing).to_json()),
              R"({"state":"refused","message":{"fault":"unsupported"}})");
}

// A store that looks before it files, as the Secret Service does (a second
// store of the same item overwrites it), and whose first add waits at a gate
// until the test opens it: a keyring waiting on an unlock prompt.
class GatedStore final : public SecretStore {
public:
    StoreResult<std::optional<SecretBytes>> find(std::string_view name) override { return inner.find(name); }
    StoreResult<Added> add(std::string_view name, std::span<const std::uint8_t> value,
                           std::optional<std::string_view> label) override {
        // The look comes before the gate and the filing after it. Two mints let in together would
        // both find nothing, and the later one would overwrite the first one's key.
        auto filed = ZEV_TRY(inner.find(name));
        if (filed) return Added::already_filed;
        {
            std::unique_lock lock(mutex_);
            if (!gated_once_) {
                // Set before the wait, which gives the mutex up: a second add coming in meanwhile
                // passes the gate and does not stop there too.
                gated_once_ = true;
                waiting_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return open_; });
            }
        }
        (void)inner.remove(name);
        // MemoryStore's add leaves an existing item alone, so the removal just before is what
        // makes this one overwrite.
        return inner.add(name, value, label);
    }
    StoreResult<void> replace(std::string_view name, std::span<const std::uint8_t> value) override {
        return inner.replace(name, value);
    }
    StoreResult<void> remove(std::string_view name) override { return inner.remove(name); }

    void wait_until_gated() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_; });
    }
    void open() {
        {
            // Changing open_ under the mutex keeps the notification from falling between the
            // waiter's check and its sleep, where it would be lost.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

    // Public so that a test can file and inspect items without going through the gate.
    MemoryStore inner;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool gated_once_ = false;
    bool waiting_ = false;
    bool open_ = false;
};

TEST(LaunchMint, OtherCallsWaitForAMintWhoseStoreIsSlowAndOneKeyIsFiled) {
    GatedStore store;
    store.inner.put("session.gotphoto.ann", "token");
    Items items(store);
    // The async policy is needed: a deferred task would not run before get(), and the wait for the
    // gate below would never end.
    auto launch = std::async(std::launch::async, [&] { return mint_roster_key_at_launch(items); });
    store.wait_until_gated();

    // Another item's read and a second mint of the roster key, asked while
    // the mint's store call hangs, are answered once it has answered.
    auto other = std::async(std::launch::async, [&] { return items.read_now("session.gotphoto.ann"); });
    auto second = std::async(std::launch::async, [&] { return sealing_key(items).get(); });
    // The gate must open before any get() below, since the launch mint cannot finish while it is
    // shut and the other calls wait for that mint.
    store.open();

    auto session = other.get();
    ASSERT_TRUE(session && *session);
    EXPECT_EQ(std::string(session->value().begin(), session->value().end()), "token");

    EXPECT_EQ(json::write_compact(launch.get().to_json()), R"({"state":"created"})");
    auto key = second.get();
    ASSERT_TRUE(key);
    auto filed = store.inner.item("roster.key");
    ASSERT_TRUE(filed);
    // The caller's key is compared with the filed one, because a second mint that overwrote the
    // first would leave one item in the store just the same.
    EXPECT_TRUE(std::ranges::equal(key->bytes(), filed->value)) << "two mints filed two keys";
    EXPECT_EQ(filed->label, "Zev roster key");
}

TEST(DeviceSeed, MintedOnceUnderItsOwnLabel) {
    MemoryStore store;
    Items items(store);
    auto first = mint_device_seed(items).get();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->minted, Minted::drawn_now);
    EXPECT_EQ(store.item("device.seed")->label, "Zev device key");
    auto again = mint_device_seed(items).get();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->minted, Minted::already_filed);
    // The two answers must carry the same bytes, so the seed stays the same once it has been
    // filed.
    EXPECT_EQ(again->bytes, first->bytes);
}

}  // namespace
}  // namespace zev::keychain
