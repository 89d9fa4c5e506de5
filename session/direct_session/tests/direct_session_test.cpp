#include "session/direct_session/direct_session.hpp"

#include <gtest/gtest.h>

namespace zev::direct_session {
namespace ZEV_TEST_FILE {

DirectSession session(std::optional<std::string> refresh = "r-1") {
    return DirectSession{*account::AccountId::make("acct-1"),
                         account::Provider::got_photo,
                         {StudioId{3}, StudioId{-9}},
                         "tok\"en\x01\x7f\xc3\xa9",
                         "Bearer",
                         1'700'000'000'000,
                         std::move(refresh)};
}

TEST(DirectSessionStoredForm, EncodesInOrderAndDecodesToAnEqualSession) {
    auto text = session().encode();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\"format\":\"direct.v1\",\"account\":\"acct-1\",\"provider\":\"got_photo\",\"studios\":[3,-9],"
              "\"access_token\":\"tok\\\"en\\u0001\x7f\xc3\xa9\",\"token_type\":\"Bearer\","
              "\"access_expires_at_ms\":1700000000000,\"refresh_token\":\"r-1\"}");
    for (const auto& s : {session(), session(std::nullopt)}) {
        auto round = DirectSession::decode(*s.encode());
        ASSERT_TRUE(round);
        EXPECT_EQ(*round, s);
    }
    auto bad_text = session();
    bad_text.access_token = "\xff";
    EXPECT_EQ(bad_text.encode().error(), SessionRefusal::malformed);
}

TEST(DirectSessionStoredForm, StrictReader) {
    const std::string tail = R"("studios":[1],"access_token":"a","token_type":"Bearer","access_expires_at_ms":5)";
    auto with = [&](std::string_view head) { return "{" + std::string(head) + "," + tail + "}"; };
    struct Case {
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {with(R"("format":"direct.v1","account":"a","provider":"got_photo")"), true},
        {with(R"("format":"direct.v2","account":"a","provider":"got_photo")"), false},
        {with(R"("format":"desktop.direct.v1","account":"a","provider":"got_photo")"), false},
        {with(R"("format":"direct.v1","account":"a","provider":"gotphoto")"), false},
        {with(R"("format":"direct.v1","account":"a.b","provider":"got_photo")"), false},
        {with(R"("format":"direct.v1","account":")" + std::string(65, 'a') + R"(","provider":"got_photo")"), false},
        {with(R"("format":"direct.v1","account":"a","provider":"got_photo","extra":[{}])"), true},
        {with(R"("format":"direct.v1","format":"direct.v1","account":"a","provider":"got_photo")"), false},
        {with(R"("format":"direct.v1","account":"a","provider":"got_photo","refresh_token":null)"), true},
        {with(R"("format":"direct.v1","account":"a","provider":"got_photo","refresh_token":5)"), false},
        {R"({"format":"direct.v1","account":"a","provider":"got_photo","studios":[],"access_token":"",)"
         R"("access_expires_at_ms":5})",
         false},  // no token_type
        {R"({"format":"direct.v1","account":"a","provider":"got_photo","studios":[],"access_token":"",)"
         R"("token_type":"","access_expires_at_ms":5.0})",
         false},
        {R"(["direct.v1","a","got_photo",[],"","",5,null])", false},
        {with(R"("format":"direct.v1","account":"a","provider":"got_photo")") + " \n", true},
        {with(R"("format":"direct.v1","account":"a","provider":"got_photo")") + " x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DirectSession::decode(c.text).has_value(), c.reads);
    }
    auto no_refresh = DirectSession::decode(with(R"("format":"direct.v1","account":"a","provider":"got_photo")"));
    ASSERT_TRUE(no_refresh);
    EXPECT_FALSE(no_refresh->refresh_token);
    auto no_studios = DirectSession::decode(
        R"({"format":"direct.v1","account":"a","provider":"got_photo","studios":[],"access_token":"",)"
        R"("token_type":"","access_expires_at_ms":-5})");
    ASSERT_TRUE(no_studios);
    EXPECT_TRUE(no_studios->studios.empty());
}

TEST(DirectSession, WithStudiosAndEquality) {
    const DirectSession held = session();
    EXPECT_EQ(DirectSession::with_studios(held, {}).error(), SessionRefusal::no_studio);
    EXPECT_EQ(held, session());
    auto moved = DirectSession::with_studios(held, {StudioId{-9}, StudioId{3}});
    ASSERT_TRUE(moved);
    EXPECT_NE(*moved, held) << "studios in another order are another session";
    EXPECT_EQ(moved->access_token, held.access_token);
}

}  // namespace
}  // namespace zev::direct_session

namespace zev::direct_session {
namespace ZEV_TEST_FILE {

TEST(DirectSessionFromGrant, TakesTheGrantAndRefusesNoStudio) {
    const auto account = *account::AccountId::make("acct-9");
    auto session = DirectSession::from_grant(account, direct::DirectGrant{"a", "Bearer", std::nullopt, 200'000},
                                             {StudioId{4}, StudioId{4}}, 1'700'000'000'000);
    ASSERT_TRUE(session);
    EXPECT_EQ(*session, (DirectSession{account,
                                       account::Provider::got_photo,
                                       {StudioId{4}, StudioId{4}},
                                       "a",
                                       "Bearer",
                                       1'700'000'000'000 + 180'000'000,
                                       std::nullopt}))
        << "a lifetime above 50 hours counts as 50 hours; repeats are kept";
    EXPECT_EQ(DirectSession::from_grant(account, direct::DirectGrant{"a", "Bearer", "r", 60}, {}, 0).error(),
              SessionRefusal::no_studio);
}

// Moving a session, into a new one or over one held, takes its tokens'
// allocations along rather than copying them.
TEST(DirectSession, MovesItsTokensWithoutACopy) {
    DirectSession from = session(std::string(40, 'r'));
    from.access_token = std::string(50, 'a');
    const char* access = from.access_token.data();
    const char* refresh = from.refresh_token->data();
    DirectSession moved = std::move(from);
    EXPECT_EQ(moved.access_token.data(), access);
    EXPECT_EQ(moved.refresh_token->data(), refresh);

    DirectSession held = session(std::string(20, 'o'));
    held = std::move(moved);
    EXPECT_EQ(held.access_token.data(), access);
    EXPECT_EQ(held.refresh_token->data(), refresh);
    EXPECT_EQ(*held.refresh_token, std::string(40, 'r'));

    DirectSession without = session(std::nullopt);
    held = std::move(without);
    EXPECT_FALSE(held.refresh_token) << "a session without a refresh token moved over one with it";
    held = session(std::string(30, 'c'));
    const DirectSession copied = held;
    held = copied;
    EXPECT_EQ(held, copied);
}

}  // namespace
}  // namespace zev::direct_session
