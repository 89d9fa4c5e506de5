/*
 * Exercises the request building and reply parsing on hand-written values, with no network or
 * Sender involved. Errors are compared through debug(), so each table can hold the expected
 * outcome as plain text, and SCOPED_TRACE names the row that failed.
 */
#include "directory/service/service.hpp"

#include <gtest/gtest.h>

namespace zev::service {
namespace ZEV_TEST_FILE {

TEST(LicenseError, CodesMapToTheirArms) {
    struct Case {
        std::string_view code;
        std::string_view debug;
    };
    // The last two rows show that the lookup is exact: "Rate_Limited" differs only in case and the
    // empty code equals no entry, so both come out unrecognized and keep the 409 passed in below.
    const Case cases[] = {
        {"malformed_request", "MalformedRequest"},     {"unusable_device_key", "UnusableDeviceKey"},
        {"bad_device_proof", "BadDeviceProof"},        {"bad_challenge", "BadChallenge"},
        {"challenge_expired", "StaleChallenge"},       {"device_removed", "DeviceRemoved"},
        {"unknown_provider", "UnknownProvider"},       {"rate_limited", "RateLimited"},
        {"storage_unavailable", "ServiceUnavailable"}, {"challenge_not_issued", "ServiceUnavailable"},
        {"clock_unreadable", "ServiceUnavailable"},    {"Rate_Limited", "Unrecognized { status: 409 }"},
        {"", "Unrecognized { status: 409 }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LicenseError::from_code(c.code, 409).debug(), c.debug);
    }
    // No code in the table leads to unreadable, so this arm is built directly to check the last
    // entry of the name list.
    EXPECT_EQ(LicenseError::of(LicenseError::Kind::unreadable).debug(), "Unreadable");
}

TEST(EnrollChallenge, RequestTrimsTheBaseAndSendsJson) {
    // None, one and three trailing slashes must all give the same URL.
    for (std::string_view base : {"https://zev.test/api", "https://zev.test/api/", "https://zev.test/api///"}) {
        SCOPED_TRACE(base);
        const Request request = enroll_challenge_request(base);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, "https://zev.test/api/enroll/challenge");
        EXPECT_EQ(request.body, "{}");
        EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                       {"Content-Type", "application/json"}, {"Accept", "application/json"}}));
    }
}

TEST(EnrollChallenge, ReplyReadsTheChallengeOrTheServiceError) {
    struct Case {
        std::uint16_t status;
        std::string_view body;
        std::string_view answer;
    };
    // At status 200 the key order is free and the extra "other" is ignored, while a missing or
    // fractional expires_in_ms makes the whole reply unreadable. At other statuses the body's code
    // decides, and a body without one leaves just the status, down to 0 for no reply.
    const Case cases[] = {
        {200, R"({"challenge":"c-1","expires_in_ms":60000})", "c-1"},
        {200, R"({"expires_in_ms":60000,"challenge":"c-2","other":[]})", "c-2"},
        {200, R"({"challenge":"c-1"})", "Unreadable"},
        {200, R"({"challenge":"c-1","expires_in_ms":1.5})", "Unreadable"},
        {200, "not json", "Unreadable"},
        {400, R"({"error":"bad_challenge","detail":"x"})", "BadChallenge"},
        {429, R"({"error":"rate_limited"})", "RateLimited"},
        {503, R"({"error":"storage_unavailable"})", "ServiceUnavailable"},
        {500, "<html>", "Unrecognized { status: 500 }"},
        {0, "", "Unrecognized { status: 0 }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto answer = parse_enroll_challenge(Reply{c.status, std::string(c.body)});
        // The answer column holds the challenge on success and the name of the error arm
        // otherwise.
        EXPECT_EQ(answer ? *answer : answer.error().debug(), c.answer);
    }
}

}  // namespace
}  // namespace zev::service
