/*
 * Checks how sessions and the account list are written to and read from the keychain, using an
 * in-memory store whose raw item text can be seen and whose calls can be made to fail. Sessions go
 * through file_session, session and drop_session, and the tests compare both the typed result and
 * the exact stored text. The two kinds of item treat trouble differently: a session that can't be
 * fetched counts as not filed, while an account list that can't be fetched or parsed is reported
 * as a fault. Random handles and the refresh lock are covered at the end.
 */
#include "session/signin/secrets.hpp"

#include <gtest/gtest.h>

#include "session/keychain/tests/support/memory_store.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::signin {
namespace ZEV_TEST_FILE {

using keychain::Items;
using keychain::testing::MemoryStore;

const std::string pair_text = R"({"client_id":"desk","client_secret":"s3cret"})";

// Builds the same session on each call, so a test can compare what it reads back with a fresh
// held(). Passing std::nullopt gives a session without a refresh token.
HeldSession held(std::optional<std::string> refresh = "r-1") {
    return HeldSession{direct_session::DirectSession{*account::AccountId::make("acct-1"),
                                                     account::Provider::got_photo,
                                                     {StudioId{3}},
                                                     "at",
                                                     "Bearer",
                                                     1'700'000'000'000,
                                                     std::move(refresh)},
                       *DeliveredPair::read(pair_text)};
}

// Member order matters: items refers to store, and secrets is built from items and a path in dir,
// so each must be declared after what it uses.
struct Fixture {
    fs::testing::TempDir dir;
    MemoryStore store;
    Items items{store};
    Keychain secrets{items, dir / "refresh.lock"};
};

TEST(SecretStoreSessions, FiledThenReadBackThenDropped) {
    Fixture f;
    const auto account = *account::AccountId::make("acct-1");
    EXPECT_EQ(f.secrets.session(account).get(), FoundSession(NothingFiled{}));

    ASSERT_TRUE(f.secrets.file_session(held()).get());
    // The session and the pair are stored as JSON texts inside JSON strings, hence the escaped
    // quotes. The exact text is pinned because items filed earlier must still be readable.
    EXPECT_EQ(f.store.text("session.gotphoto.acct-1"),
              R"({"format":"desktop.direct.v1","session":"{\"format\":\"direct.v1\",\"account\":\"acct-1\",)"
              R"(\"provider\":\"got_photo\",\"studios\":[3],\"access_token\":\"at\",\"token_type\":\"Bearer\",)"
              R"(\"access_expires_at_ms\":1700000000000,\"refresh_token\":\"r-1\"}",)"
              R"("pair":"{\"client_id\":\"desk\",\"client_secret\":\"s3cret\"}"})");
    // The item carries no label of its own.
    EXPECT_EQ(f.store.item("session.gotphoto.acct-1")->label, std::nullopt);
    EXPECT_EQ(f.secrets.session(account).get(), FoundSession(held()));

    ASSERT_TRUE(f.secrets.file_session(held(std::nullopt)).get()) << "a renewal replaces the filed session";
    EXPECT_EQ(f.secrets.session(account).get(), FoundSession(held(std::nullopt)));

    ASSERT_TRUE(f.secrets.drop_session(account).get());
    EXPECT_EQ(f.secrets.session(account).get(), FoundSession(NothingFiled{}));
    EXPECT_TRUE(f.secrets.drop_session(account).get()) << "dropping what is not there succeeds";
}

TEST(SecretStoreSessions, WhatIsFiledButDoesNotReadIsUnreadableAndLeftAlone) {
    const std::string session = *held().session.encode();
    // Builds a filed record around a valid session and pair. The extra text goes in just before
    // the closing brace, so it must start with a comma to stay valid JSON.
    auto record = [&](std::string_view format, std::string_view extra = "") {
        json::Out out = json::Out::object();
        out["format"] = std::string(format);
        out["session"] = session;
        out["pair"] = pair_text;
        std::string text = json::write_compact(out);
        if (!extra.empty()) text.insert(text.size() - 1, extra);
        return text;
    };
    struct Case {
        std::string filed;
        bool reads;
    };
    // An unknown member is skipped, and a plain array with the three values in order reads as well
    // as an object. A missing member, another format word, a second "pair" member, a stray 0xff
    // byte after the end, or an inner text that doesn't parse makes the whole item unreadable.
    const Case cases[] = {
        {record("desktop.direct.v1"), true},
        {record("desktop.direct.v1", R"(,"note":[1,2])"), true},
        {json::write_compact(json::Out::array({"desktop.direct.v1", session, pair_text})), true},
        {"{}", false},
        {record("direct.v1"), false},
        {record("desktop.direct.v1", R"(,"pair":"x")"), false},
        {record("desktop.direct.v1") + "\xff", false},
        {R"({"format":"desktop.direct.v1","session":"{}","pair":")" + std::string("x") + "\"}", false},
        {json::write_compact(json::Out{{"format", "desktop.direct.v1"}, {"session", session}, {"pair", "{}"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filed);
        Fixture f;
        f.store.put("session.gotphoto.acct-1", c.filed);
        auto found = f.secrets.session(*account::AccountId::make("acct-1")).get();
        EXPECT_EQ(std::holds_alternative<HeldSession>(found), c.reads);
        if (!c.reads) {
            EXPECT_TRUE(std::holds_alternative<UnreadableSession>(found));
        }
        // Reading must not repair or remove the item, whether or not it could be read.
        EXPECT_EQ(f.store.text("session.gotphoto.acct-1"), c.filed);
    }
}

TEST(SecretStoreSessions, ARefusedReadCountsAsNothingFiledAndWriteRefusalsPassThrough) {
    Fixture f;
    f.store.put("session.gotphoto.acct-1", "whatever");
    // The first value of a fault marks the store as unsupported and the second is its error code:
    // {false, 4} comes back as refused(4), {true, 0} as unsupported().
    f.store.fail(MemoryStore::Call::find, {false, 3});
    f.store.fail(MemoryStore::Call::remove, {false, 4});
    f.store.fail(MemoryStore::Call::add, {true, 0});
    // The item is there, but the failed find hides it, so the answer is NothingFiled and not
    // UnreadableSession.
    EXPECT_EQ(f.secrets.session(*account::AccountId::make("acct-1")).get(), FoundSession(NothingFiled{}));
    EXPECT_EQ(f.secrets.drop_session(*account::AccountId::make("acct-1")).get().error(), KeychainRefusal::refused(4));
    EXPECT_EQ(f.secrets.file_session(held()).get().error(), KeychainRefusal::unsupported());
}

TEST(SecretStoreAccounts, ReadsTheListAndNeverTakesADamagedOneAsEmpty) {
    {
        Fixture f;
        // A missing item is a valid empty list, unlike an item with empty text, which is damaged.
        auto empty = f.secrets.accounts().get();
        ASSERT_TRUE(empty);
        EXPECT_EQ(*empty, account::AccountIndex{});

        account::AccountIndex index;
        index.upsert(account::AccountRecord{
            *account::AccountId::make("acct-1"), account::Provider::got_photo, {StudioId{3}}, "ann"});
        ASSERT_TRUE(f.secrets.file_accounts(index).get());
        // The index was given one record and no explicit selection, yet "selected" names acct-1:
        // upsert selects the account it adds.
        EXPECT_EQ(f.store.text("accounts.index"),
                  R"({"accounts":[{"id":"acct-1","provider":"got_photo","studios":[3],"label":"ann"}],)"
                  R"("selected":"acct-1"})");
        EXPECT_EQ(f.secrets.accounts().get(), index);
    }
    {
        Fixture f;
        // "selected" may be left out, and then no account is selected; "accounts" may not, as the
        // first damaged text below shows.
        f.store.put("accounts.index", R"({"accounts":[]})");
        auto read = f.secrets.accounts().get();
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->selected);
    }
    // The last text has its bad byte in a member the reader has no use for, and still the whole
    // list is damaged.
    for (std::string_view damaged : {R"({"selected":null})", "", "{\"accounts\":[],\"x\":\"\xff\"}"}) {
        SCOPED_TRACE(damaged);
        Fixture f;
        f.store.put("accounts.index", damaged);
        EXPECT_EQ(f.secrets.accounts().get().error(), AccountsFault(AccountsFault::Damaged{}));
        EXPECT_EQ(f.store.text("accounts.index"), damaged);
    }
    {
        Fixture f;
        f.store.fail(MemoryStore::Call::find, {true, 0});
        EXPECT_EQ(f.secrets.accounts().get().error(),
                  AccountsFault(AccountsFault::Refused{KeychainRefusal::unsupported()}));
    }
}

TEST(FreshHandle, ThirtyTwoLowerCaseHexDigitsHighHalfFirst) {
    auto counting = [](std::span<std::uint8_t> out) {
        // Byte i becomes i * 17, which is the same hex digit twice: 1 gives 11, 10 gives aa and 15
        // gives ff. Sixteen bytes therefore spell out the 32 digits expected below.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 17);
        return true;
    };
    auto handle = fresh_handle(counting);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->text(), "00112233445566778899aabbccddeeff");

    // Without a source argument the handle comes from the default random source, so just its
    // length and alphabet can be checked.
    auto drawn = fresh_handle();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->text().size(), 32u);
    EXPECT_EQ(drawn->text().find_first_not_of("0123456789abcdef"), std::string::npos);

    // A source that returns false must give an error, not a handle made from unfilled bytes.
    EXPECT_EQ(fresh_handle([](std::span<std::uint8_t>) { return false; }).error(), KeychainRefusal::no_entropy());
}

TEST(SecretStore, HoldRefreshLocksTheStoresLockFile) {
    Fixture f;
    // Holding the lock creates the file at the path the Keychain was given.
    auto hold = f.secrets.hold_refresh().get();
    ASSERT_TRUE(hold && hold->holds_lock());
    EXPECT_TRUE(std::filesystem::exists(f.dir / "refresh.lock"));
}

}  // namespace
}  // namespace zev::signin
