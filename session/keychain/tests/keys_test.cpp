#include "session/keychain/keys.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "session/keychain/tests/support/memory_store.hpp"

namespace zev::keychain {
namespace {

using testing::MemoryStore;

TEST(SealingKey, SixteenFiledBytesAreWrongSizeAndStayFiled) {
    MemoryStore store;
    store.put("roster.key", std::string(16, 'x'), "Zev roster key");
    Items items(store);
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
    std::vector<KeychainResult<sealed::SealingKey>> keys(callers, std::unexpected(KeychainRefusal::did_not_finish()));
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i) threads.emplace_back([&, i] { keys[i] = sealing_key(items).get(); });
    }
    for (const auto& key : keys) {
        ASSERT_TRUE(key);
        EXPECT_TRUE(std::ranges::equal(key->bytes(), keys[0]->bytes()));
    }
    EXPECT_FALSE(keys[0]->all_zero());
    EXPECT_FALSE(store.overlapped()) << "keychain calls must never run at the same time";
    EXPECT_EQ(store.size(), 1u);
}

TEST(LaunchMint, CreatedOnFirstLaunchThenPreexisting) {
    MemoryStore store;
    Items items(store);
    EXPECT_EQ(json::write_compact(mint_roster_key_at_launch(items).to_json()), R"({"state":"created"})");
    EXPECT_EQ(json::write_compact(mint_roster_key_at_launch(items).to_json()), R"({"state":"preexisting"})");
    auto key = roster_key(items).get();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);

    MemoryStore unreachable;
    unreachable.fail(MemoryStore::Call::add, {true, 2});
    Items refusing(unreachable);
    EXPECT_EQ(json::write_compact(mint_roster_key_at_launch(refusing).to_json()),
              R"({"state":"refused","message":{"fault":"unsupported"}})");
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
    EXPECT_EQ(again->bytes, first->bytes);
}

}  // namespace
}  // namespace zev::keychain
