/*
 * Checks the requests GotPhoto builds before anything is sent: method, address, headers, JSON body
 * and the parts of an upload form. A client is made with GotPhoto::at for a given base, one
 * request function is called, and the result is compared with exact text. The addresses, field
 * lists and form order pinned here are also what the fake platform of the provider tests accepts,
 * so the two have to change together.
 */
#include <gtest/gtest.h>

#include "provider/gotphoto.hpp"

namespace zev::provider {
namespace ZEV_TEST_FILE {

// A base other than the production one serves uploads as well, which keeps a client pointed at a
// local server away from the real upload host.
TEST(GotPhotoClient, AtCutsOneTrailingSlashAndChoosesTheUploadBase) {
    auto local = GotPhoto::at("http://127.0.0.1:9/v4/");
    EXPECT_EQ(local.api_base(), "http://127.0.0.1:9/v4");
    EXPECT_EQ(local.upload_base(), "http://127.0.0.1:9/v4");
    EXPECT_EQ(local.display_name(), "GotPhoto");

    // The production base is recognised with its trailing slash too, and then uploads get a base
    // of their own.
    auto production = GotPhoto::at(std::string(gotphoto_api_base) + "/");
    EXPECT_EQ(production.api_base(), gotphoto_api_base);
    EXPECT_EQ(production.upload_base(), gotphoto_upload_base);
    EXPECT_EQ(GotPhoto().upload_base(), gotphoto_upload_base);
}

TEST(GotPhotoClient, GetCarriesJsonAcceptAndTheBearerToken) {
    auto request = GotPhoto::at("https://h/v4").get("tok", "/accounts");
    EXPECT_EQ(request.method, Method::get);
    EXPECT_EQ(request.url, "https://h/v4/accounts");
    // The whole list is compared, so a third header or another order fails as well.
    EXPECT_EQ(request.headers, (HeaderPairs{{"Accept", "application/json"}, {"Authorization", "Bearer tok"}}));
    EXPECT_FALSE(request.body);
}

TEST(GotPhotoClient, BuildsEveryRequestAtItsExactAddress) {
    auto p = GotPhoto::at("https://h/v4");
    auto photo = PhotoId::parse("0A1B2C3D-0000-4000-8000-00000000000F").value();
    struct Case {
        ProviderRequest request;
        Method method;
        std::string_view path;
    };
    // "%7C" is the encoded bar between field names; the fake platform refuses a bare one. Without
    // a status the jobs request leaves the key out altogether. The subjects request is unwrapped
    // with value() because building it can fail, as the token test below shows. The photos under a
    // password are asked for by limit alone, with no page.
    const Case cases[] = {
        {p.accounts_request("t"), Method::get, "/accounts"},
        {p.jobs_request("t", JobStatus::planning, 2, 100), Method::get,
         "/jobs?fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id%7Cestimated_subjects"
         "&sort=id:desc&page=2&limit=100&status=created"},
        {p.jobs_request("t", JobStatus::live, 1, 100), Method::get,
         "/jobs?fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id%7Cestimated_subjects"
         "&sort=id:desc&page=1&limit=100&status=published"},
        {p.jobs_request("t", std::nullopt, 1, 50), Method::get,
         "/jobs?fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id%7Cestimated_subjects"
         "&sort=id:desc&page=1&limit=50"},
        {p.clients_request("t", 3, 100), Method::get, "/contractees?fields=id%7Cname&sort=id&page=3&limit=100"},
        {p.subjects_request("t", JobId{77}, 1, 100).value(), Method::get,
         "/jobs/77/subjects?fields=id%7Cfirst_name%7Clast_name%7Cinstitution%7Cgroup%7Cteacher%7Cidentifier"
         "&sort=id&page=1&limit=100"},
        {p.passwords_request("t", JobId{77}, 4, 100), Method::get,
         "/passwords?job_id=77&type=photo&fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive&sort=id&page=4&limit=100"},
        {p.password_ids_request("t", JobId{77}, 1, 100), Method::get,
         "/passwords?job_id=77&type=photo&fields=id%7Csubject_id%7Ctype%7Cactive&sort=id&page=1&limit=100"},
        {p.password_code_request("t", PasswordId{5}), Method::get,
         "/passwords/5?fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive%7Cjob_id"},
        {p.password_request("t", PasswordId{5}), Method::get,
         "/passwords/5?fields=id%7Csubject_id%7Ctype%7Cactive%7Cjob_id"},
        {p.job_status_request("t", JobId{77}), Method::get, "/jobs/77?fields=id%7Cstatus"},
        {p.storage_request("t", StudioId{12}), Method::get, "/accounts/12/quota"},
        {p.albums_request("t", JobId{77}, 1, 100), Method::get,
         "/jobs/77/galleries?fields=id%7Cname%7Cjob_wide&sort=id&page=1&limit=100"},
        {p.album_request("t", JobId{77}, AlbumId{9}), Method::get, "/jobs/77/galleries/9"},
        {p.album_photos_request("t", JobId{77}, AlbumId{9}, 2, 100), Method::get,
         "/jobs/77/galleries/9/photos?limit=100&page=2&sort=id"},
        {p.album_create_request("t", JobId{77}, "3a - Ms Green"), Method::post, "/jobs/77/galleries"},
        {p.filing_request("t", PasswordId{5}, photo), Method::post, "/passwords/5/photos"},
        {p.password_photos_request("t", PasswordId{5}, 51), Method::get, "/passwords/5/photos?limit=51"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.request.method, c.method);
        EXPECT_EQ(c.request.url, "https://h/v4" + std::string(c.path));
        // Looked up in lower case, so the check does not hang on how the client spells the header
        // name.
        EXPECT_EQ(header_value(c.request.headers, "authorization"), "Bearer t");
    }
    // The name goes out as given: outer blanks and the slash stay, and the quotes are escaped as
    // JSON asks. The job is repeated in the body as a number.
    EXPECT_EQ(p.album_create_request("t", JobId{77}, " 3a/\"x\" ").body, R"({"name":" 3a/\"x\" ","job_id":77})");
    // The id was given in upper case above and is sent in lower case.
    EXPECT_EQ(p.filing_request("t", PasswordId{5}, photo).body,
              R"([{"photo_id":"0a1b2c3d-0000-4000-8000-00000000000f"}])");
    EXPECT_EQ(header_value(p.filing_request("t", PasswordId{5}, photo).headers, "content-type"), "application/json");
}

TEST(GotPhotoClient, SubjectsRequestRefusesATokenThatCannotTravelInAHeader) {
    auto p = GotPhoto::at("https://h/v4");
    // A carriage return and line feed would end the Authorization header and start another one,
    // here "X-Evil".
    EXPECT_FALSE(p.subjects_request("a\r\nX-Evil: 1", JobId{1}, 1, 100));
    // The length 3 is given because a string built from the bare literal would stop at the zero
    // byte and hold just "a".
    EXPECT_FALSE(p.subjects_request(std::string("a\0b", 3), JobId{1}, 1, 100));
}

TEST(GotPhotoClient, UploadAndReplaceFormsGoToTheUploadBase) {
    auto p = GotPhoto::at("http://127.0.0.1:9/v4");
    auto upload = p.upload_request("t", AlbumId{9}, FilePart{"Anne Smith.png", PhotoFormat::png}, 3, PhotoKind::group);
    EXPECT_EQ(upload.url, "http://127.0.0.1:9/v4/photos");
    EXPECT_EQ(header_value(upload.headers, "Authorization"), "Bearer t");
    // Held as a list of pairs because the order counts: the fake platform refuses an upload unless
    // type, gallery_id and order come in this order, with the file last.
    EXPECT_EQ(upload.fields, (std::vector<std::pair<std::string, std::string>>{
                                 {"type", "group"}, {"gallery_id", "9"}, {"order", "3"}}));
    EXPECT_EQ(upload.file_field, "file");
    EXPECT_EQ(upload.file_name, "Anne Smith.png");
    EXPECT_EQ(upload.content_type, "image/png");

    auto photo = PhotoId::parse("0a1b2c3d-0000-4000-8000-00000000000f").value();
    auto replace = p.replace_request("t", photo, FilePart{"a.jpg", PhotoFormat::jpeg});
    EXPECT_EQ(replace.url, "http://127.0.0.1:9/v4/photos/0a1b2c3d-0000-4000-8000-00000000000f/replace");
    // The photo is named by the path alone, so a replace carries the file and no fields.
    EXPECT_TRUE(replace.fields.empty());
    EXPECT_EQ(replace.content_type, "image/jpeg");
}

}  // namespace
}  // namespace zev::provider
