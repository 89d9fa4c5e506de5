// Against a real gnome-keyring-daemon on a private bus, started by this test.

#include "session/keychain/secret_service.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>

#include "session/keychain/items.hpp"
#include "session/keychain/keys.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"

// GLib and libsecret keep type registrations and the bus connection for the
// life of the process (for every test of this module's program).
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer asks this hook for its rules, one per line. A rule drops a leak whose
    // allocation stack passes through a matching library; other leaks are still reported.
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libsecret-1.so\n";
}

namespace zev::keychain {
namespace ZEV_TEST_FILE {

// Owned by the environment below; it stays null when this suite is not part of the run.
testing::PrivateKeyring* keyring = nullptr;

class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Started only when the suite runs, so that other tests of the program can start and drop
        // keyrings of their own.
        if (testing::suite_runs("SecretServiceKeychain")) keyring = new testing::PrivateKeyring();
    }
    void TearDown() override {
        delete keyring;
        keyring = nullptr;
    }
};
// Registration happens while globals are initialised, before the tests run. GoogleTest takes
// ownership of the environment and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string read_text(Items& items, std::string_view name) {
    auto read = items.read_now(name);
    // A refusal, a missing item and a value all become text, so one comparison covers the three
    // and a failure prints which one came back.
    if (!read) return "refused: " + read.error().message();
    if (!*read) return "nothing";
    return {(*read)->begin(), (*read)->end()};
}

// The label the Secret Service shows for the item filed under the name.
std::string label_of(std::string_view name) {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!service) return "no service";
    // The table has no destroy functions and only borrows its key and value, so the string below
    // must live until the search is done. That string also supplies the terminating zero a
    // string_view need not have.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    std::string item(name);
    g_hash_table_insert(attributes, const_cast<char*>("item"), item.data());
    GList* found = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    std::string label = "none filed";
    if (found) {
        gchar* text = secret_item_get_label(SECRET_ITEM(found->data));
        // The label is copied here because the library's own string is freed on the next line.
        label = text;
        g_free(text);
    }
    // Frees the list and drops the reference held on each item; an empty list is a null pointer,
    // which is accepted.
    g_list_free_full(found, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return label;
}

TEST(SecretServiceKeychain, WritesReadsReplacesAndDeletesItems) {
    SecretServiceStore store;
    Items items(store);
    // The tests of this suite share one keyring, so each deletes what it filed and the next can
    // start from nothing.
    ASSERT_EQ(read_text(items, "accounts.index"), "nothing");

    ASSERT_TRUE(items.write_now("accounts.index", bytes_of(R"({"accounts":[]})")));
    EXPECT_EQ(read_text(items, "accounts.index"), R"({"accounts":[]})");

    ASSERT_TRUE(items.write_now("accounts.index", bytes_of(R"({"accounts":[],"selected":null})")));
    EXPECT_EQ(read_text(items, "accounts.index"), R"({"accounts":[],"selected":null})");

    ASSERT_TRUE(items.delete_now("accounts.index"));
    EXPECT_EQ(read_text(items, "accounts.index"), "nothing");
    EXPECT_TRUE(items.delete_now("accounts.index")) << "removing an item that is not there succeeds";
}

TEST(SecretServiceKeychain, ValuesAreRawBytesAndAReplacementKeepsTheLabel) {
    SecretServiceStore store;
    Items items(store);
    auto minted = items.mint_into("device.seed", 32);
    ASSERT_TRUE(minted) << minted.error().message();
    EXPECT_EQ(minted->minted, Minted::drawn_now);
    EXPECT_EQ(label_of("device.seed"), "Zev device key");

    // The length is given because the text begins with a zero byte, where a plain C string would
    // end: three bytes, then zev, then a final zero make 7.
    const std::string binary("\0\xff\x01zev\0", 7);
    ASSERT_TRUE(items.write_now("device.seed", bytes_of(binary)));
    EXPECT_EQ(read_text(items, "device.seed"), binary);
    EXPECT_EQ(label_of("device.seed"), "Zev device key");
    ASSERT_TRUE(items.delete_now("device.seed"));
}

TEST(SecretServiceKeychain, AWrongSizeRosterKeyIsNeverOverwritten) {
    SecretServiceStore store;
    Items items(store);
    ASSERT_TRUE(items.write_now("roster.key", bytes_of(std::string(16, 'r'))));
    auto key = sealing_key(items).get();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), KeychainRefusal::wrong_size(16, 32));
    EXPECT_EQ(read_text(items, "roster.key"), std::string(16, 'r'));
    // The refusal does not clear the bad key. Only this explicit delete makes room, after which
    // the next call mints a new one.
    ASSERT_TRUE(items.delete_now("roster.key"));

    auto first = sealing_key(items).get();
    auto second = sealing_key(items).get();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::ranges::equal(first->bytes(), second->bytes()));
    EXPECT_EQ(label_of("roster.key"), "Zev roster key");
    ASSERT_TRUE(items.delete_now("roster.key"));
}

}  // namespace
}  // namespace zev::keychain
