/*
 * Checks the handle rule, the account index, its JSON form and the trimming of logins. The small
 * builders at the top make handles and records from plain text, and the JSON cases go through one
 * helper that reads a document and writes it again, so a single expected string covers both
 * directions. Most tests run a table of cases, with SCOPED_TRACE naming the input that failed.
 */
#include "session/account/account.hpp"

#include <gtest/gtest.h>

namespace zev::account {
namespace ZEV_TEST_FILE {

// Dereferences the result unchecked, so it must be given valid handles; refusals are tested
// through AccountId::make directly.
AccountId id(std::string text) { return *AccountId::make(std::move(text)); }

AccountRecord record(std::string handle, std::string label, std::vector<StudioId> studios = {StudioId{7}}) {
    return AccountRecord{id(std::move(handle)), account::Provider::got_photo, std::move(studios), std::move(label)};
}

// Gives the rewritten JSON on success or the error text after "refused: ", so accepted and refused
// inputs fit in one table.
std::string read_index_text(std::string_view text) {
    auto index = json::read_document(text, read_account_index);
    return index ? json::write_compact(write_json(*index)) : "refused: " + index.error().message();
}

TEST(AccountHandles, FollowTheHandleRule) {
    struct Case {
        // Owns its text, because the 64 and 65 character cases are built from temporaries that a
        // view would outlive.
        std::string text;
        bool accepted;
    };
    // Covers both sides of the length limit, 64 and 65, as well as the empty text and a two-byte
    // UTF-8 letter.
    const Case cases[] = {
        {"a", true},
        {std::string(64, 'z'), true},
        {"", false},
        {std::string(65, 'z'), false},
        {"Ab-9_x", true},
        {"a.b", false},
        {"a b", false},
        {"a/b", false},
        {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto made = AccountId::make(c.text);
        EXPECT_EQ(made.has_value(), c.accepted);
        if (!made) {
            EXPECT_EQ(made.error().message(), "an account handle must be 1-64 characters of [A-Za-z0-9_-]");
        }
    }
}

TEST(AccountIndex, UpsertReplacesInPlaceOrAppendsAndSelects) {
    AccountIndex index;
    index.upsert(record("one", "ann@example.com"));
    index.upsert(record("two", "bob@example.com"));
    ASSERT_EQ(index.current()->id, id("two"));

    // The same handle with other studios: the count stays 2 and "one" keeps the first place, yet
    // the selection moves back to it from "two".
    index.upsert(record("one", "ann@example.com", {StudioId{8}, StudioId{9}}));
    ASSERT_EQ(index.accounts.size(), 2u);
    EXPECT_EQ(index.accounts[0].id, id("one"));
    EXPECT_EQ(index.accounts[0].studios, (std::vector<StudioId>{StudioId{8}, StudioId{9}}));
    EXPECT_EQ(index.accounts[1].id, id("two"));
    EXPECT_EQ(index.current()->id, id("one"));

    // A selection without a record and no selection at all must both give a null pointer.
    index.selected = id("gone");
    EXPECT_EQ(index.current(), nullptr);
    index.selected.reset();
    EXPECT_EQ(index.current(), nullptr);
}

TEST(AccountIndexJson, ReadsTheFiledFormAndRefusesAnyBadPart) {
    // Kept in a named string because the first case holds views into it.
    const std::string written =
        R"({"accounts":[{"id":"a1","provider":"got_photo","studios":[3,-4],"label":"ann"}],"selected":"a1"})";
    struct Case {
        std::string_view text;
        std::string_view answer;
    };
    // Accepted inputs come back in the full form: the missing selection turns into null, the array
    // form gains its keys and the unknown key disappears. In the last case the stray x is the 17th
    // character, hence column 17.
    const Case cases[] = {
        {written, written},
        {R"({"accounts":[]})", R"({"accounts":[],"selected":null})"},
        {R"([[["a1","got_photo",[],"ann"]],null])",
         R"({"accounts":[{"id":"a1","provider":"got_photo","studios":[],"label":"ann"}],"selected":null})"},
        {R"({"accounts":[],"selected":null,"extra":{"x":1}})", R"({"accounts":[],"selected":null})"},
        {R"({"selected":null})", "refused: missing field `accounts`"},
        {R"({"accounts":[{"id":"a1","provider":"got_photo","studios":[]}]})", "refused: missing field `label`"},
        {R"({"accounts":[],"accounts":[]})", "refused: duplicate field `accounts`"},
        {R"({"accounts":[],"selected":"a.b"})", "refused: an account handle must be 1-64 characters of [A-Za-z0-9_-]"},
        {R"({"accounts":[{"id":"a1","provider":"gotphoto","studios":[],"label":"x"}]})",
         "refused: unknown variant `gotphoto`, expected `got_photo`"},
        {R"({"accounts":[]} x)", "refused: trailing characters at line 1 column 17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_index_text(c.text), c.answer);
    }
}

TEST(NormalizedLogin, CutsInvisibleCharactersAtTheEndsOnly) {
    struct Case {
        std::string_view typed;
        std::string_view login;
    };
    // The stray byte 0xFF cannot lead a sequence, so trimming stops there and keeps it. U+2010
    // lies just past the range that ends at U+200F.
    const Case cases[] = {
        {" \t\u00A0\u200B ", ""},                // spaces, tab, no-break space, zero width space
        {" ann smith ", "ann smith"},            // the inner space stays
        {"a\u200Bb", "a\u200Bb"},                // a zero width space inside stays
        {"Ann@Example.COM", "Ann@Example.COM"},  // capitals stay
        {"ann\xc2\xad", "ann"},                  // a soft hyphen at the end is cut
        {"\uFEFFann\u3000\u2064\n", "ann"},      // BOM, ideographic space, U+2064, LF
        {"\u2010ann", "\u2010ann"},              // U+2010 (a hyphen) is not cut
        {"ann\xff", "ann\xff"},                  // a stray byte is not cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(normalized_login(c.typed), c.login);
    }
}

}  // namespace
}  // namespace zev::account
