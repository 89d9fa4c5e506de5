/*
 * Drives Items over an in-memory store and judges each call by what it returns and, where items
 * change, by what is then filed. The tests cover the JSON of refusals, plain reads, writes and
 * deletes, the turning of store faults into refusals, and minting, which draws a secret once and
 * afterwards answers the filed one. A test first files items or sets faults on the MemoryStore,
 * then calls Items. The lock test puts OverlapStore between the two and runs a mint and a read on
 * separate threads, where the mint must reach its add before the reader starts.
 */
#include "session/keychain/items.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include "session/keychain/tests/support/memory_store.hpp"

namespace zev::keychain {
namespace ZEV_TEST_FILE {

using testing::MemoryStore;
using Call = MemoryStore::Call;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    // The span borrows the text's memory and copies nothing, so the text must outlive every use of
    // the span.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(const SecretBytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(KeychainRefusalJson, EachArmHasItsFaultWordAndDetail) {
    struct Case {
        KeychainRefusal refusal;
        std::string_view json;
    };
    // Filed sizes are capped at 32 bits: 5'000'000'000 comes out as 4294967295, not as the wrapped
    // value 705032704. An arm without data has no detail member at all, while not_moved without a
    // status keeps the member and writes null in it.
    const Case cases[] = {
        {KeychainRefusal::refused(-25293), R"({"fault":"refused","detail":{"status":-25293}})"},
        {KeychainRefusal::wrong_size(16, 32), R"({"fault":"wrong-size","detail":{"filed":16,"expected":32}})"},
        {KeychainRefusal::wrong_size(5'000'000'000, 32),
         R"({"fault":"wrong-size","detail":{"filed":4294967295,"expected":32}})"},
        {KeychainRefusal::unreadable(7), R"({"fault":"unreadable","detail":{"status":7}})"},
        {KeychainRefusal::no_entropy(), R"({"fault":"no-entropy"})"},
        {KeychainRefusal::not_a_key(), R"({"fault":"not-a-key"})"},
        {KeychainRefusal::did_not_finish(), R"({"fault":"did-not-finish"})"},
        {KeychainRefusal::unentitled(), R"({"fault":"unentitled"})"},
        {KeychainRefusal::not_moved(std::nullopt), R"({"fault":"not-moved","detail":{"status":null}})"},
        {KeychainRefusal::not_moved(-34018), R"({"fault":"not-moved","detail":{"status":-34018}})"},
        {KeychainRefusal::unsupported(), R"({"fault":"unsupported"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The texts are compared whole, so member order and spacing count as part of the format.
        EXPECT_EQ(json::write_compact(c.refusal.to_json()), c.json);
        EXPECT_FALSE(c.refusal.message().empty());
    }
}

TEST(KeychainItems, ReadWriteReplaceAndDelete) {
    MemoryStore store;
    Items items(store);

    // The result has two layers: the outer one says whether the store answered, the inner one
    // whether the item exists. A missing item is a successful call with an empty inner value, not
    // a refusal.
    auto missing = items.read_now("accounts.index");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(items.write_now("accounts.index", bytes_of("one")));
    EXPECT_EQ(store.text("accounts.index"), "one");
    EXPECT_EQ(store.item("accounts.index")->label, std::nullopt);

    // A replacement changes the value only: the label stays as filed.
    store.put("roster.key", "old", "Zev roster key");
    ASSERT_TRUE(items.write_now("roster.key", bytes_of("new")));
    EXPECT_EQ(store.text("roster.key"), "new");
    EXPECT_EQ(store.item("roster.key")->label, "Zev roster key");

    auto read = items.read_now("roster.key");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(text_of(**read), "new");

    // The second delete below needs this one to have removed the item, so that it runs on a
    // missing name.
    ASSERT_TRUE(items.delete_now("roster.key"));
    EXPECT_FALSE(store.item("roster.key"));
    EXPECT_TRUE(items.delete_now("roster.key")) << "removing an item that is not there succeeds";
}

TEST(KeychainItems, StoreFaultsBecomeRefusals) {
    struct Case {
        Call call;
        StoreFault fault;
        KeychainRefusal refusal;
    };
    // The fault's flag picks the refusal. With true the status is dropped, so {true, 2} becomes
    // unsupported; with false it is carried along, so {false, 4} becomes refused(4).
    const Case cases[] = {
        {Call::find, {true, 2}, KeychainRefusal::unsupported()},
        {Call::find, {false, 4}, KeychainRefusal::refused(4)},
        {Call::add, {true, 2}, KeychainRefusal::unsupported()},
        {Call::add, {false, 9}, KeychainRefusal::refused(9)},
        {Call::replace, {false, 11}, KeychainRefusal::refused(11)},
        {Call::remove, {false, 13}, KeychainRefusal::refused(13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        MemoryStore store;
        // With the item already filed, write_now goes on from add to replace, so the same setup
        // reaches a fault in either call.
        store.put("item", "filed");
        store.fail(c.call, c.fault);
        Items items(store);
        // No case expects this starting value, so a switch arm that failed to assign its result
        // would show as a mismatch.
        KeychainRefusal got = KeychainRefusal::did_not_finish();
        switch (c.call) {
            case Call::find:
                got = items.read_now("item").error();
                break;
            case Call::add:
            case Call::replace:
                got = items.write_now("item", bytes_of("x")).error();
                break;
            case Call::remove:
                got = items.delete_now("item").error();
                break;
        }
        EXPECT_EQ(got, c.refusal);
    }
}

TEST(KeychainMint, DrawsOnceThenAnswersWhatIsFiled) {
    MemoryStore store;
    Items items(store);
    auto first = items.mint_into("roster.key", 32);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->minted, Minted::drawn_now);
    EXPECT_EQ(first->bytes.size(), 32u);
    // The caller passes only a name and a size; the label comes from the name. The name
    // other.secret below has none and is filed without a label.
    EXPECT_EQ(store.item("roster.key")->label, "Zev roster key");

    auto second = items.mint_into("roster.key", 32);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->minted, Minted::already_filed);
    // Equal bytes show that the second call answered the filed secret and not a fresh draw.
    EXPECT_EQ(second->bytes, first->bytes);

    ASSERT_TRUE(items.mint_into("other.secret", 8));
    EXPECT_EQ(store.item("other.secret")->label, std::nullopt);
}

// A store that notes which of its calls overlap; a mint's add waits a
// little for another call to come in beside it.
class OverlapStore final : public SecretStore {
public:
    // The inner store is borrowed and must outlive this wrapper.
    explicit OverlapStore(SecretStore& inner) : inner_(inner) {}
    StoreResult<std::optional<SecretBytes>> find(std::string_view name) override {
        Inside inside(*this);
        return inner_.find(name);
    }
    StoreResult<Added> add(std::string_view name, std::span<const std::uint8_t> value,
                           std::optional<std::string_view> label) override {
        // Inside spans the whole add, the wait included, so a call arriving during the wait counts
        // as an overlap.
        Inside inside(*this);
        {
            // The wait gives this mutex up while it sleeps, which lets another call's Inside take
            // it and set overlapped_. The lock ends with the block, before the inner store is
            // called.
            std::unique_lock lock(mutex_);
            add_entered_ = true;
            changed_.notify_all();
            // Long enough for a call that is not held back to arrive; a call
            // that is held back never does.
            changed_.wait_for(lock, std::chrono::milliseconds(300), [&] { return overlapped_; });
        }
        return inner_.add(name, value, label);
    }
    StoreResult<void> replace(std::string_view name, std::span<const std::uint8_t> value) override {
        Inside inside(*this);
        return inner_.replace(name, value);
    }
    StoreResult<void> remove(std::string_view name) override {
        Inside inside(*this);
        return inner_.remove(name);
    }
    void wait_for_add() {
        std::unique_lock lock(mutex_);
        // The time limit turns a mint that never reaches add into a test failure instead of a
        // hang.
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return add_entered_; }));
    }
    bool overlapped() {
        std::lock_guard lock(mutex_);
        return overlapped_;
    }

private:
    struct Inside {
        explicit Inside(OverlapStore& s) : store(s) {
            std::lock_guard lock(store.mutex_);
            // The first call raises the count to 1 and is fine; a second one arriving before it
            // leaves raises it to 2 and sets the flag. Nothing clears the flag, so one overlap at
            // any moment is remembered.
            if (++store.in_flight_ > 1) store.overlapped_ = true;
            // Wakes a waiting add, which ends its wait early once an overlap has been seen.
            store.changed_.notify_all();
        }
        ~Inside() {
            std::lock_guard lock(store.mutex_);
            --store.in_flight_;
        }
        OverlapStore& store;
    };
    SecretStore& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int in_flight_ = 0;
    bool add_entered_ = false;
    bool overlapped_ = false;
};

TEST(KeychainMint, HoldsTheKeychainLockAcrossItsStoreCalls) {
    MemoryStore memory;
    memory.put("session.gotphoto.a", "token");
    OverlapStore store(memory);
    Items items(store);
    std::thread mint([&] { EXPECT_TRUE(items.mint_into("roster.key", 32)); });
    // The reader may start only once the mint is inside add. Started earlier, it could finish its
    // read before the mint and the test would prove nothing.
    store.wait_for_add();
    // Another item's read while the mint is filing its key waits for it.
    std::thread reader([&] {
        auto read = items.read_now("session.gotphoto.a");
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(text_of(**read), "token");
    });
    mint.join();
    reader.join();
    // Read after both joins, when no store call is still running that could change the answer.
    EXPECT_FALSE(store.overlapped());
}

TEST(KeychainMint, RefusesWithoutTouchingWhatIsFiled) {
    {
        MemoryStore store;
        store.put("roster.key", std::string(16, 'k'));
        Items items(store);
        EXPECT_EQ(items.mint_into("roster.key", 32).error(), KeychainRefusal::wrong_size(16, 32));
        EXPECT_EQ(store.text("roster.key"), std::string(16, 'k'));
        // The unchanged text alone would not rule out a replace with the same bytes, so the calls
        // are counted as well.
        EXPECT_EQ(store.calls(Call::replace), 0u);
    }
    {
        MemoryStore store;
        // The second argument stands in for the source of randomness; its false means the buffer
        // was not filled.
        Items items(store, [](std::span<std::uint8_t>) { return false; });
        EXPECT_EQ(items.mint_into("device.seed", 32).error(), KeychainRefusal::no_entropy());
        EXPECT_EQ(store.size(), 0u) << "nothing is filed without randomness";
    }
    {
        MemoryStore store;
        store.put("device.seed", std::string(32, 's'));
        // A failed find during a mint is unreadable, with the status kept, where read_now turns
        // the same kind of fault into refused. A failed add is refused in both.
        store.fail(Call::find, {false, 21});
        Items items(store);
        EXPECT_EQ(items.mint_into("device.seed", 32).error(), KeychainRefusal::unreadable(21));
    }
    {
        MemoryStore store;
        store.fail(Call::add, {false, 5});
        Items items(store);
        EXPECT_EQ(items.mint_into("device.seed", 32).error(), KeychainRefusal::refused(5));
    }
}

TEST(KeychainItems, AsynchronousFormsAnswerAndATaskThatDiesDidNotFinish) {
    MemoryStore store;
    Items items(store);
    ASSERT_TRUE(items.write("directory", SecretBytes{'d'}).get());
    auto read = items.read("directory").get();
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(text_of(**read), "d");
    ASSERT_TRUE(items.delete_item("directory").get());

    // From here find throws inside the task. The future still yields a result, did_not_finish, and
    // get() does not rethrow the exception.
    store.throw_on(Call::find);
    EXPECT_EQ(items.read("directory").get().error(), KeychainRefusal::did_not_finish());
    // The mutex was released by the task that died: later calls still run.
    EXPECT_TRUE(items.write_now("directory", bytes_of("again")));
}

TEST(SecretBuffers, AreTheWipingBufferType) {
    // Every value the store and the layer hand out is held in Botan's secure
    // buffer, which overwrites its memory with zeros before freeing it.
    static_assert(std::is_same_v<SecretBytes::allocator_type, Botan::secure_allocator<std::uint8_t>>);
    static_assert(std::is_same_v<decltype(MintedSecret::bytes), SecretBytes>);
    SUCCEED();
}

}  // namespace
}  // namespace zev::keychain
