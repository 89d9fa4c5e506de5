/*
 * Feeds hand-made replies to GotPhoto's parse and read functions and checks the value that comes
 * out, or the kind, status and name of the error. Nothing is sent: reply() packs a status, a body
 * and headers into a ProviderReply, and client() lends one GotPhoto whose parse functions are
 * called directly. Table tests put their case in SCOPED_TRACE, so a failure names the row it came
 * from. The last two tests leave replies aside and check the text of photo ids and the JSON in
 * which a confirmed upload is kept and rebuilt.
 */
#include <gtest/gtest.h>

#include "provider/gotphoto.hpp"

namespace zev::provider {
namespace ZEV_TEST_FILE {

using Kind = ProviderError::Kind;

// Takes the body before the headers, while ProviderReply is filled as status, headers, body; cases
// that need no header can then leave them out.
ProviderReply reply(std::uint16_t status, std::string body, HeaderPairs headers = {}) {
    return ProviderReply{status, std::move(headers), std::move(body)};
}

// Built on first use and shared by the tests here. It is handed out const, so one test cannot
// change it for the next.
const GotPhoto& client() {
    static const GotPhoto p = GotPhoto::at("https://h/v4");
    return p;
}

// The "[]" bodies are well-formed JSON lists, so in those rows it is the status that makes the
// read fail, not the text.
TEST(ProviderReplies, StatusesMapToKindsAndNames) {
    struct Case {
        std::uint16_t status;
        std::string body;
        Kind kind;
        std::string_view name;
    };
    // Status 0 gives no_reply. A status without a kind of its own falls to refused, and its name
    // carries the number: 418 gives "refused-418". The edges are covered on both sides: 500 and
    // 599 are unavailable, while 600 and 199 are refused. Under 200 both broken JSON and an object
    // in place of a list are unreadable, and the error still reports 200.
    const Case cases[] = {
        {0, "", Kind::no_reply, "no-reply"},
        {200, "{not json", Kind::unreadable, "unreadable"},
        {200, R"({"id":1})", Kind::unreadable, "unreadable"},
        {302, "[]", Kind::refused, "refused-302"},
        {401, "[]", Kind::needs_sign_in, "needs-sign-in"},
        {403, "[]", Kind::not_permitted, "not-permitted"},
        {404, "[]", Kind::not_found, "not-found"},
        {418, "[]", Kind::refused, "refused-418"},
        {429, "[]", Kind::rate_limited, "rate-limited"},
        {500, "[]", Kind::unavailable, "unavailable"},
        {599, "[]", Kind::unavailable, "unavailable"},
        {600, "[]", Kind::refused, "refused-600"},
        {199, "[]", Kind::refused, "refused-199"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto read = client().parse_accounts(reply(c.status, c.body));
        // An ASSERT, so that error() below is not asked of a result that holds a value.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), c.kind);
        EXPECT_EQ(read.error().status(), c.status);
        EXPECT_EQ(read.error().name(), c.name);
    }
    // 299 still counts as success, so the body is read. Ids keep the order of the list, 12 before
    // 7, and a row without a name is taken.
    auto accounts = client().parse_accounts(reply(299, R"([{"id":12,"name":"x"},{"id":7}])"));
    ASSERT_TRUE(accounts);
    EXPECT_EQ(*accounts, (std::vector<StudioId>{{12}, {7}}));
}

// The second job holds words that have no counterpart here. A status "deleted" and a shoot "soon"
// read as nothing and a null name as empty text, and neither spoils the list.
TEST(ProviderReplies, JobsAndClientsReadThePlatformWords) {
    auto jobs = client().parse_jobs(reply(
        200, R"([{"id":3,"name":"Oak","internal_name":"oak-24","status":"published","shoot":"2026-05-04",)"
             R"("contractee_id":8,"estimated_subjects":120},)"
             R"({"id":4,"name":null,"internal_name":"x","status":"deleted","shoot":"soon","contractee_id":null}])"));
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 2u);
    // "published" is the platform's word for live; jobs_request sends the same word when it asks
    // for JobStatus::live.
    EXPECT_EQ((*jobs)[0].status, JobStatus::live);
    EXPECT_EQ((*jobs)[0].shoot_date, CalendarDate::make(2026, 5, 4));
    EXPECT_EQ((*jobs)[0].client, 8);
    EXPECT_EQ((*jobs)[0].estimated_subjects, 120u);
    EXPECT_EQ((*jobs)[1].name, "");
    EXPECT_FALSE((*jobs)[1].status);
    EXPECT_FALSE((*jobs)[1].shoot_date);

    auto clients = client().parse_clients(reply(200, R"([{"id":8,"name":"Oak School"},{"id":9,"name":null}])"));
    ASSERT_TRUE(clients);
    EXPECT_EQ(*clients, (std::vector<Client>{{8, "Oak School"}, {9, ""}}));
}

// Four rows go in and two come out. Types are compared without regard to case, so "Photo" and
// "PHOTO" stay while the "order" row goes although it is active. Row 3 has a code that does not
// read, but being inactive it is left out and the list still stands.
TEST(ProviderReplies, PasswordListKeepsPhotoRowsAndRefusesAnActiveRowWithoutACode) {
    auto rows = client().parse_passwords(
        reply(200, R"([{"id":1,"code":"AB12","subject_id":5,"type":"Photo","active":true},)"
                   R"({"id":2,"code":"CD34","subject_id":6,"type":"order","active":true},)"
                   R"({"id":3,"code":"bad,code","subject_id":7,"type":"photo","active":false},)"
                   R"({"id":4,"code":"EF56","subject_id":null,"type":"PHOTO","active":false}])"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].id, PasswordId{1});
    EXPECT_EQ((*rows)[0].subject, SubjectId{5});
    EXPECT_EQ((*rows)[0].code.text(), "AB12");
    EXPECT_TRUE((*rows)[0].active);
    // This second result is the row with id 4: a photo password that belongs to no subject is
    // kept, with the subject empty.
    EXPECT_FALSE((*rows)[1].subject);
    EXPECT_FALSE((*rows)[1].active);

    // One bad photo row spoils the whole list here: active without a code, active with an empty
    // code, or without an id.
    for (const char* body : {R"([{"id":1,"subject_id":5,"type":"photo","active":true}])",
                             R"([{"id":1,"code":"","subject_id":5,"type":"photo","active":true}])",
                             R"([{"code":"AB","type":"photo","active":true}])"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(client().parse_passwords(reply(200, body)).error().kind(), Kind::unreadable);
    }

    // The first row is the very one parse_passwords refuses above. This form does not ask for
    // codes, so a missing code is no failure; id 2 drops out for its type "x".
    auto ids = client().parse_password_ids(
        reply(200, R"([{"id":1,"subject_id":5,"type":"photo","active":true},{"id":2,"type":"x","active":true}])"));
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<JobPassword>{{SubjectId{5}, PasswordId{1}, true}}));
}

TEST(ProviderReplies, SinglePasswordFormsCheckTheIdAndReadJobZeroAsNone) {
    // The arguments are pasted in as raw JSON, so a code is passed with its own quotes, as "AB12"
    // in quotes, or as a bare null.
    const auto body = [](std::string_view id, std::string_view job, std::string_view code, std::string_view active) {
        return R"({"id":)" + std::string(id) + R"(,"code":)" + std::string(code) +
               R"(,"subject_id":5,"type":"photo","active":)" + std::string(active) + R"(,"job_id":)" +
               std::string(job) + "}";
    };
    // The id that was asked for goes in beside the reply, so the parser can tell an answer about
    // another password.
    auto read = client().parse_password_code(reply(200, body("9", "77", R"("AB12")", "true")), PasswordId{9});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->job, JobId{77});
    EXPECT_TRUE(read->photo && read->active);
    EXPECT_EQ(read->code->text(), "AB12");

    // Both forms keep the same rules: job_id 0 reads as no job, an answer for password 8 when 9
    // was asked is unreadable, and 404 is not_found even with an empty body.
    for (bool with_code : {true, false}) {
        SCOPED_TRACE(with_code);
        auto parse = [&](const ProviderReply& r, PasswordId asked) {
            return with_code ? client().parse_password_code(r, asked) : client().parse_password(r, asked);
        };
        EXPECT_FALSE(parse(reply(200, body("9", "0", R"("AB12")", "true")), PasswordId{9})->job);
        EXPECT_EQ(parse(reply(200, body("8", "77", R"("AB12")", "true")), PasswordId{9}).error().kind(),
                  Kind::unreadable);
        EXPECT_EQ(parse(reply(404, ""), PasswordId{9}).error().kind(), Kind::not_found);
    }
    // A null code is unreadable while the password is active. Once it is inactive, as in the next
    // case, the same null reads as a password without a code.
    EXPECT_EQ(client().parse_password_code(reply(200, body("9", "1", "null", "true")), PasswordId{9}).error().kind(),
              Kind::unreadable);
    auto inactive = client().parse_password_code(reply(200, body("9", "1", "null", "false")), PasswordId{9});
    ASSERT_TRUE(inactive);
    EXPECT_FALSE(inactive->code);
    // The body does hold a code here, yet parse_password leaves it out of its result.
    EXPECT_FALSE(client().parse_password(reply(200, body("9", "1", R"("AB")", "true")), PasswordId{9})->code);
}

TEST(ProviderReplies, JobStatusReadsObjectOrPairAndRefusesAnotherJob) {
    struct Case {
        std::string_view body;
        std::optional<JobStatus> status;
    };
    // The status may come as an object or as a pair of id and word. An unknown word such as
    // "draft" is a successful read that holds no status, which is why the loop asserts the read
    // itself before it compares.
    const Case cases[] = {
        {R"({"id":7,"status":"created"})", JobStatus::planning},
        {R"([7,"published"])", JobStatus::live},
        {R"({"id":7,"status":"archived"})", JobStatus::closed},
        {R"({"id":7,"status":"draft"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = client().parse_job_status(reply(200, std::string(c.body)), JobId{7});
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.status);
    }
    // The body names job 8 while job 7 was asked for, so a status that reads well on its own is
    // still refused.
    EXPECT_EQ(client().parse_job_status(reply(200, R"({"id":8,"status":"created"})"), JobId{7}).error().kind(),
              Kind::unreadable);
}

TEST(ProviderReplies, TotalCountForms) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> total;
    };
    // Blanks and tabs around the number and one leading plus are accepted, but digits must follow.
    // 4294967296 is 2^32 and still reads, so the count is wider than 32 bits; 18446744073709551616
    // is 2^64, one more than 64 bits hold, and gives nothing.
    const Case cases[] = {
        {" +3 ", 3},
        {"3", 3},
        {"\t12\t", 12},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"1.5", std::nullopt},
        {"4294967296", 4294967296},
        {"18446744073709551616", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_total_count(c.text), c.total);
    }
}

TEST(ProviderReplies, PasswordPhotosWeighTheListAgainstTheTotal) {
    const std::string a = "0a1b2c3d-0000-4000-8000-00000000000a";
    const std::string b = "0a1b2c3d-0000-4000-8000-00000000000b";
    // Three rows but two photos, since a is listed twice. The totals below are weighed against
    // two.
    const std::string body = R"([{"id":")" + a + R"("},{"id":")" + b + R"("},{"id":")" + a + R"("}])";
    struct Case {
        std::optional<std::string> total;
        // The outer optional says whether the reply reads at all. The inner one is the expected
        // `more`, empty when the list is complete.
        std::optional<std::optional<std::uint32_t>> more;  // nothing: unreadable
    };
    // A total of 2 equals the distinct photos, so nothing more is reported; 3 is reported as 3.
    // 4294967295 is the largest total that fits 32 bits, and one more is unreadable. So are a
    // total below the two photos listed, a negative one and a missing header.
    const Case cases[] = {
        {" +2 ", std::optional<std::uint32_t>{}},
        {"3", std::optional<std::uint32_t>{3}},
        {"4294967295", std::optional<std::uint32_t>{4294967295u}},
        {"4294967296", std::nullopt},
        {"1", std::nullopt},
        {"-1", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total.value_or("(missing)"));
        HeaderPairs headers;
        if (c.total) headers.emplace_back("X-Total-Count", *c.total);
        auto read = client().parse_password_photos(reply(200, body, headers));
        if (!c.more) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind(), Kind::unreadable);
            continue;
        }
        ASSERT_TRUE(read);
        // The second a is dropped, and the photos stay in the order they were first seen.
        ASSERT_EQ(read->photos.size(), 2u);
        EXPECT_EQ(read->photos[0].text(), a);
        EXPECT_EQ(read->photos[1].text(), b);
        EXPECT_EQ(read->more, *c.more);
    }
}

TEST(ProviderReplies, FilingOutcomes) {
    struct Case {
        ProviderReply reply;
        std::optional<Filing> filing;
        // Compared only where `filing` is empty; rows that expect an outcome fill it with a value
        // nobody reads.
        Kind kind;
    };
    // A 404 is an outcome here, not an error: the password is gone. A 500 is told apart by its
    // message, so "Photos not found" is an outcome and "database down" is unavailable. A 201 must
    // name the password back, so resource 6 for password 5 is unreadable.
    const Case cases[] = {
        {reply(201, R"({"resource_id":5})"), Filing::filed, Kind::unreadable},
        {reply(404, ""), Filing::password_gone, Kind::unreadable},
        {reply(500, R"({"message":"Photos not found"})"), Filing::photos_not_found, Kind::unreadable},
        {reply(500, R"({"message":"database down"})"), std::nullopt, Kind::unavailable},
        {reply(201, R"({"resource_id":6})"), std::nullopt, Kind::unreadable},
        {reply(403, ""), std::nullopt, Kind::not_permitted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.status);
        auto read = client().parse_filing(c.reply, PasswordId{5});
        if (c.filing) {
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, *c.filing);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind(), c.kind);
        }
    }
}

TEST(ProviderReplies, UploadAnswersAlbumsAndStorage) {
    // Upper case on purpose: the id must come out in lower case and still match when a later
    // answer repeats it in upper case.
    const std::string id = "0A1B2C3D-0000-4000-8000-00000000000A";
    auto photo = client().read_photo_id(reply(201, R"({"id":")" + id + R"("})"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->text(), "0a1b2c3d-0000-4000-8000-00000000000a");
    EXPECT_EQ(client().read_photo_id(reply(201, R"({"id":"42"})")).error().kind(), Kind::unreadable);
    // *photo holds the lower-case text while the body repeats the id in upper case, so the two are
    // compared as ids and not letter by letter. An answer that names another photo is unreadable.
    EXPECT_TRUE(client().parse_replaced(reply(200, R"({"id":")" + id + R"("})"), *photo));
    EXPECT_EQ(
        client().parse_replaced(reply(200, R"({"id":"0a1b2c3d-0000-4000-8000-00000000000b"})"), *photo).error().kind(),
        Kind::unreadable);

    EXPECT_EQ(client().read_resource_id(reply(201, R"({"resource_id":44})")), AlbumId{44});
    EXPECT_EQ(client().parse_album(reply(200, R"({"id":44,"name":"3a","job_wide":true})")), (AlbumInfo{"3a", true}));
    EXPECT_EQ(client().parse_album(reply(404, "")).error().kind(), Kind::not_found);

    // The total comes under a header name in lower case, so names are matched without regard to
    // case. The checksum 4294967295 is the largest 32-bit value.
    auto page = client().parse_album_photos(reply(
        200,
        R"([{"id":")" + id +
            R"(","file_name":"a.jpg","file_size":10,"file_crc":4294967295,"type":"group"},)"
            R"({"id":"0a1b2c3d-0000-4000-8000-00000000000b","file_name":"b.jpg","type":"portrait","archived":true}])",
        {{"x-total-count", "2"}}));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total, 2u);
    EXPECT_EQ(page->photos[0].kind, ListedKind::group);
    EXPECT_EQ(page->photos[0].file_crc, 4294967295u);
    // A type the client has no kind for, "portrait", lists as unknown. The missing file_size
    // likewise stays empty and does not fail the page.
    EXPECT_EQ(page->photos[1].kind, ListedKind::unknown);
    EXPECT_FALSE(page->photos[1].file_size);
    EXPECT_TRUE(page->photos[1].archived);

    auto storage = client().parse_storage(
        reply(200, R"({"allowed_byte":100,"used_byte":40,"free_byte":60,"unlimited_webspace":false})"));
    EXPECT_EQ(storage, (Storage{100, 40, 60, false}));
    EXPECT_EQ(client().parse_storage(reply(200, R"({"allowed_byte":-1,"used_byte":0,"free_byte":0})")).error().kind(),
              Kind::unreadable);
}

TEST(ProviderValues, PhotoIdsAreUuidTextInLowerCase) {
    EXPECT_EQ(PhotoId::parse("ABCDEF01-2345-6789-abcd-ef0123456789")->text(), "abcdef01-2345-6789-abcd-ef0123456789");
    // Beside the empty text: one digit short, one digit long, no hyphens, a "g" that is no hex
    // digit, and a good id in braces.
    for (std::string_view bad : {"", "abcdef01-2345-6789-abcd-ef012345678", "abcdef01-2345-6789-abcd-ef01234567890",
                                 "abcdef0123456789abcdef0123456789", "abcdeg01-2345-6789-abcd-ef0123456789",
                                 "{abcdef01-2345-6789-abcd-ef0123456789}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PhotoId::parse(bad));
    }
    // parse just gives nothing for bad text; read from a JSON value, the same failure carries a
    // message.
    auto v = json::parse(R"("nope")").value();
    EXPECT_EQ(read_photo_id_json(v).error().message(), "not a photo id");
}

TEST(ProviderValues, KeptUploadRoundTripsAndRebuildsOnlyUnderTheRules) {
    // The two frames differ in each optional part: one has an album and a password, the other has
    // neither and is a group photo.
    ConfirmedUpload upload{JobId{7},
                           {"Group"},
                           "Oak 2026",
                           {UploadFrame{"a.jpg", "3a", PhotoKind::individual, PhotoFormat::jpeg, {PasswordId{5}}, 1},
                            UploadFrame{"g.png", std::nullopt, PhotoKind::group, PhotoFormat::png, {}, 2}},
                           {"raw.cr3"}};
    const roster::Upload rules = GotPhoto().commit_capabilities().upload;
    std::string text = json::write_compact(write_json(upload.kept()));
    // The exact text is pinned, key order included. "kind" is written for the group frame and left
    // out for the individual one, whereas a missing album is written as null.
    EXPECT_EQ(text, R"({"job":7,"scheme":["Group"],"one_album":"Oak 2026","frames":[{"frame":"a.jpg","format":"jpeg",)"
                    R"("album":"3a","passwords":[5],"order":1},{"frame":"g.png","format":"png","kind":"group",)"
                    R"("album":null,"passwords":[],"order":2}],"raws":["raw.cr3"]})");
    // Rebuilt from the text and not from upload.kept(), so the writer and the reader are checked
    // against each other.
    auto kept = json::read_document(text, read_kept_upload);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(ConfirmedUpload::from_kept(*kept, rules), upload);

    // Each copy spoils one field of a form that was just accepted, so the refusal comes from that
    // field. The same two names are offered as Group then Teacher; turned round they are no
    // offered scheme.
    auto unoffered = *kept;
    unoffered.scheme = {"Teacher", "Group"};
    EXPECT_FALSE(ConfirmedUpload::from_kept(unoffered, rules));
    auto blank = *kept;
    blank.one_album = "  ";
    EXPECT_FALSE(ConfirmedUpload::from_kept(blank, rules));
    auto blank_frame = *kept;
    // A no-break space counts as blank, just as the two plain spaces above do.
    blank_frame.frames[0].album = "\u00a0";
    EXPECT_FALSE(ConfirmedUpload::from_kept(blank_frame, rules));
    EXPECT_EQ(offered_schemes(rules),
              (std::vector<std::vector<std::string>>{{"Group"}, {"Teacher"}, {"Group", "Teacher"}}));
}

}  // namespace
}  // namespace zev::provider
