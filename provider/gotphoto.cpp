/*
 * Speaks the platform's HTTP API without doing any I/O: request methods build a URL, headers and
 * body from ids and a token, and parse methods turn a reply into typed values or a
 * `ProviderError`. The caller sends the request and hands the reply to the matching reader. Most
 * readers go through `read_reply`, which judges the status before the body, and some then check
 * that the reply names the id that was asked for. Two base URLs are kept, one for API calls and
 * one for photo uploads.
 */
#include "provider/gotphoto.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/support/try.hpp"

namespace zev::provider {

namespace {

// `value()` throws when the text is refused, so this is for literals known to be valid field
// names, not for text out of a reply.
DimensionField field(std::string_view text) { return DimensionField::try_from(text).value(); }

json::Result<roster::Subject> read_subject_record(const json::Value& v) {
    auto record = ZEV_TRY(
        json::Record::open(v, "SubjectRecord", {"id", "first_name", "last_name", "institution", "group", "teacher"}));
    roster::Subject subject;
    subject.id = ZEV_TRY(record.required("id", read_subject_id));
    subject.given_name = ZEV_TRY(record.optional("first_name", json::read_string)).value_or("");
    subject.family_name = ZEV_TRY(record.optional("last_name", json::read_string)).value_or("");
    // The second name of each pair becomes the group's dimension and must match
    // `dimension_fields()`, which `roster()` passes along with the subjects. The array also fixes
    // the order of the groups, whatever the order of the keys in the JSON.
    constexpr std::pair<std::string_view, std::string_view> group_keys[] = {
        {"institution", "Institution"}, {"group", "Group"}, {"teacher", "Teacher"}};
    for (const auto& [key, dimension] : group_keys) {
        auto value = ZEV_TRY(record.optional(key, json::read_string));
        // An empty string counts as no group: institution "Oak", group "" and teacher "Lee" give
        // two groups, not three.
        if (value && !value->empty()) subject.groups.push_back(Group{std::string(dimension), std::move(*value)});
    }
    return subject;
}

// A header value may hold visible ASCII and tab only.
bool header_safe(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        // Line breaks, DEL and every byte from 0x80 up are refused, so an accepted text cannot end
        // its header line early. An empty text passes.
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
}

bool ascii_equal_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The status mapping every reader shares, then the body read by `reader`.
template <class F>
auto read_reply(const ProviderReply& reply, F&& reader)
    -> Read<typename std::invoke_result_t<F, const json::Value&>::value_type> {
    // The status comes first because a failing reply may have a body of another shape: a 404 is
    // then reported as `not_found` rather than `unreadable`. The detail of a JSON error is
    // dropped, and only the reply's status goes into the result.
    if (auto failure = ProviderError::of_status(reply.status)) return std::unexpected(*failure);
    auto read = json::read_document(reply.body, reader);
    if (!read) return std::unexpected(ProviderError::unreadable(reply.status));
    return std::move(*read);
}

// The inverse of `status_from_platform_word`. A word changed in one must be changed in the other,
// or jobs filtered by a status would not read back with it.
std::string_view platform_word(JobStatus status) {
    switch (status) {
        case JobStatus::planning:
            return "created";
        case JobStatus::live:
            return "published";
        case JobStatus::closed:
            return "archived";
    }
    return "created";
}

std::optional<JobStatus> status_from_platform_word(std::string_view word) {
    if (word == "created") return JobStatus::planning;
    if (word == "published") return JobStatus::live;
    if (word == "archived") return JobStatus::closed;
    // An unknown word is no failure: a job in a list is kept without a status, and
    // `parse_job_status` answers with a success that holds nothing.
    return std::nullopt;
}

// A "type" that is a string reading "photo" in any ASCII case.
bool is_photo_type(const json::Value* type) {
    return type && type->is_string() && ascii_equal_blind(type->as_string(), "photo");
}

json::Result<Job> read_platform_job(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(
        v, "JobRecord", {"id", "name", "internal_name", "status", "shoot", "contractee_id", "estimated_subjects"}));
    Job job;
    job.id = ZEV_TRY(record.required("id", read_job_id));
    job.name = ZEV_TRY(record.optional("name", json::read_string)).value_or("");
    job.internal_name = ZEV_TRY(record.optional("internal_name", json::read_string)).value_or("");
    if (auto word = ZEV_TRY(record.optional("status", json::read_string)))
        job.status = status_from_platform_word(*word);
    // The parse result is stored as it comes, without `ZEV_TRY`, so a shoot text that is no date
    // does not fail the job.
    if (auto shoot = ZEV_TRY(record.optional("shoot", json::read_string))) job.shoot_date = CalendarDate::parse(*shoot);
    job.client = ZEV_TRY(record.optional("contractee_id", json::read_i64));
    job.estimated_subjects = ZEV_TRY(record.optional("estimated_subjects", json::read_u32));
    return job;
}

json::Result<Client> read_client(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "ClientRecord", {"id", "name"}));
    Client client;
    client.id = ZEV_TRY(record.required("id", json::read_i64));
    client.name = ZEV_TRY(record.optional("name", json::read_string)).value_or("");
    return client;
}

// A password row: nothing for a row left out.
struct PasswordRow {
    PasswordId id;
    std::optional<SubjectId> subject;
    std::optional<JobId> job;
    bool photo = false;
    bool active = false;
    std::optional<AccessCode> code;  // nothing when missing or invalid
};

json::Result<PasswordRow> read_password_row(const json::Value& v) {
    auto record =
        ZEV_TRY(json::Record::open(v, "PasswordRecord", {"id", "code", "subject_id", "type", "active", "job_id"}));
    PasswordRow row;
    row.id = ZEV_TRY(record.required("id", read_password_id));
    row.subject = ZEV_TRY(record.optional("subject_id", read_subject_id));
    auto job = ZEV_TRY(record.optional("job_id", read_job_id));
    // A job id of 0 is treated like a missing one, so that callers do not take it for a real job.
    if (job && job->value != 0) row.job = job;
    const json::Value* type = record.field("type");
    // A missing or null type makes the row a password that is not for photos, while a number or an
    // object fails the read. `is_photo_type` alone would quietly turn both into false.
    if (type && !type->is_null() && !type->is_string()) return std::unexpected(json::invalid_type(*type, "a string"));
    row.photo = is_photo_type(type);
    row.active = ZEV_TRY(record.optional("active", json::read_bool)).value_or(false);
    // A missing, non-string or invalid code leaves `code` empty instead of failing the row, since
    // some requests do not ask for it. The callers decide what that means: `parse_passwords` and
    // `parse_password_code` fail on it for an active password, while `parse_password_ids` and
    // `parse_password` ignore it.
    if (const json::Value* code = record.field("code"); code && code->is_string())
        if (auto valid = AccessCode::make(code->as_string())) row.code = std::move(*valid);
    return row;
}

json::Result<Album> read_album(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "AlbumRecord", {"id", "name", "job_wide"}));
    Album album;
    album.id = ZEV_TRY(record.required("id", read_album_id));
    album.name = ZEV_TRY(record.required("name", json::read_string));
    album.job_wide = ZEV_TRY(record.optional("job_wide", json::read_bool)).value_or(false);
    return album;
}

json::Result<AlbumPhoto> read_album_photo(const json::Value& v) {
    auto record = ZEV_TRY(
        json::Record::open(v, "AlbumPhotoRecord", {"id", "file_name", "file_size", "file_crc", "type", "archived"}));
    auto id = ZEV_TRY(record.required("id", read_photo_id_json));
    AlbumPhoto photo{std::move(id), "", std::nullopt, std::nullopt, ListedKind::unknown, false};
    photo.file_name = ZEV_TRY(record.required("file_name", json::read_string));
    photo.file_size = ZEV_TRY(record.optional("file_size", json::read_u64));
    photo.file_crc = ZEV_TRY(record.optional("file_crc", json::read_u32));
    if (const json::Value* type = record.field("type"); type && type->is_string()) {
        // Another word, or a type that is no string, leaves the kind `unknown`. The comparison is
        // exact, unlike the one in `is_photo_type`, so "Group" is unknown too.
        if (type->as_string() == "individual") photo.kind = ListedKind::individual;
        if (type->as_string() == "group") photo.kind = ListedKind::group;
    }
    photo.archived = ZEV_TRY(record.optional("archived", json::read_bool)).value_or(false);
    return photo;
}

json::Result<PhotoId> read_id_object(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "PhotoRecord", {"id"}));
    return record.required("id", read_photo_id_json);
}

json::Result<std::int64_t> read_resource_id_of(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "CreatedRecord", {"resource_id"}));
    return record.required("resource_id", json::read_i64);
}

}  // namespace

std::optional<std::uint64_t> read_total_count(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // One plus sign is allowed once the outer blanks are gone: " +42 " reads as 42, while "+",
    // "-1" and "+ 5" read as nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so that the next line cannot wrap. After 1844674407370955161
        // a final digit 5 passes and gives 18446744073709551615, the largest 64-bit value; a 6 is
        // refused, because (max - 6) / 10 is 1844674407370955160.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

GotPhoto::GotPhoto() : GotPhoto(std::string(gotphoto_api_base), std::string(gotphoto_upload_base)) {}

GotPhoto::GotPhoto(std::string api_base, std::string upload_base)
    : api_base_(std::move(api_base)), upload_base_(std::move(upload_base)) {}

GotPhoto GotPhoto::at(std::string_view api_base) {
    if (api_base.ends_with('/')) api_base.remove_suffix(1);
    std::string upload = api_base == gotphoto_api_base ? std::string(gotphoto_upload_base) : std::string(api_base);
    return GotPhoto(std::string(api_base), std::move(upload));
}

std::vector<std::string> GotPhoto::dimension_fields() const { return {"Institution", "Group", "Teacher"}; }

DimensionField GotPhoto::scope_field() const { return field("Institution"); }

// Institution is not among these; `scope_field()` returns it instead. The first text of each pair
// is the platform's key and the second the dimension name, the same pairing that
// `read_subject_record` uses.
std::vector<roster::GroupPhotoField> GotPhoto::group_photo_fields() const {
    return {roster::GroupPhotoField{"group", field("Group")}, roster::GroupPhotoField{"teacher", field("Teacher")}};
}

roster::Capabilities GotPhoto::capabilities() const {
    roster::Capabilities c;
    c.pull_roster = true;
    c.requires_column_mapping = false;
    c.list_jobs = true;
    c.create_subject = true;
    c.creation_makes_findable = true;
    c.edit_subject = true;
    c.attest_actor = false;
    c.max_subjects_per_image = std::nullopt;
    return c;
}

// The album fields are names out of `dimension_fields()`, so a dimension renamed there must be
// renamed here too. Each `name_replaced` pair is a character and what it becomes: both kinds of
// slash turn into a hyphen.
CommitCapabilities GotPhoto::commit_capabilities() const {
    CommitCapabilities c;
    c.embed = roster::Embed{"CODE=", 12};
    c.upload.album_fields = {"Group", "Teacher"};
    c.upload.separator = " - ";
    c.upload.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
    c.upload.name_limit = 120;
    c.upload.max_subjects = 50;
    return c;
}

json::Result<std::vector<roster::Subject>> GotPhoto::parse_subjects(std::string_view page) const {
    auto value = ZEV_TRY(json::parse(page));
    return json::read_array(value, read_subject_record);
}

std::expected<roster::Roster, roster::RosterError> GotPhoto::roster(std::vector<roster::Subject> subjects) const {
    return roster::from_subjects(std::move(subjects), dimension_fields(), capabilities());
}

// --- Requests -------------------------------------------------------------

ProviderRequest GotPhoto::get(std::string_view token, std::string_view path) const {
    ProviderRequest request;
    request.method = Method::get;
    // The path is appended as given, so it must start with a slash and have its query
    // percent-encoded already; the callers write the `|` between field names as `%7C`.
    request.url = api_base_ + std::string(path);
    request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + std::string(token)}};
    return request;
}

ProviderRequest GotPhoto::post_json(std::string_view token, std::string_view path, std::string body) const {
    // Built on `get` so that both kinds of request carry the same Accept and Authorization
    // headers. The method must then be overwritten, or the body would belong to a GET.
    ProviderRequest request = get(token, path);
    request.method = Method::post;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    return request;
}

ProviderRequest GotPhoto::accounts_request(std::string_view token) const { return get(token, "/accounts"); }

ProviderRequest GotPhoto::jobs_request(std::string_view token, std::optional<JobStatus> status, std::uint32_t page,
                                       std::uint32_t size) const {
    std::string path =
        "/jobs?fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id%7Cestimated_subjects"
        "&sort=id:desc&page=" +
        std::to_string(page) + "&limit=" + std::to_string(size);
    // The filter is added only when a status is given; `live`, for example, adds
    // `&status=published`. Without it the query names no status.
    if (status) path += "&status=" + std::string(platform_word(*status));
    return get(token, path);
}

ProviderRequest GotPhoto::clients_request(std::string_view token, std::uint32_t page, std::uint32_t size) const {
    return get(token,
               "/contractees?fields=id%7Cname&sort=id&page=" + std::to_string(page) + "&limit=" + std::to_string(size));
}

std::optional<ProviderRequest> GotPhoto::subjects_request(std::string_view token, JobId job, std::uint32_t page,
                                                          std::uint32_t size) const {
    // A token with a line break or a non-ASCII byte gives no request at all, which the caller has
    // to handle before there is anything to send.
    if (!header_safe(token)) return std::nullopt;
    return get(token, "/jobs/" + to_string(job) +
                          "/subjects?fields=id%7Cfirst_name%7Clast_name%7Cinstitution%7Cgroup%7Cteacher%7Cidentifier"
                          "&sort=id&page=" +
                          std::to_string(page) + "&limit=" + std::to_string(size));
}

ProviderRequest GotPhoto::passwords_request(std::string_view token, JobId job, std::uint32_t page,
                                            std::uint32_t size) const {
    // `code` is asked for here because `parse_passwords` rejects a page with an active photo
    // password that lacks one. `job_id` is not among the fields, since the query already fixes the
    // job.
    return get(token, "/passwords?job_id=" + to_string(job) +
                          "&type=photo&fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive&sort=id&page=" +
                          std::to_string(page) + "&limit=" + std::to_string(size));
}

ProviderRequest GotPhoto::password_ids_request(std::string_view token, JobId job, std::uint32_t page,
                                               std::uint32_t size) const {
    // The same list without `code`, which keeps the access codes out of what is asked for. It
    // belongs with `parse_password_ids`; `parse_passwords` would find a page with an active photo
    // password unreadable.
    return get(token, "/passwords?job_id=" + to_string(job) +
                          "&type=photo&fields=id%7Csubject_id%7Ctype%7Cactive&sort=id&page=" + std::to_string(page) +
                          "&limit=" + std::to_string(size));
}

ProviderRequest GotPhoto::password_code_request(std::string_view token, PasswordId id) const {
    // Looked up by its id alone, a password could belong to any job, so `job_id` is asked for and
    // ends up in `SinglePassword`.
    return get(token, "/passwords/" + to_string(id) + "?fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive%7Cjob_id");
}

ProviderRequest GotPhoto::password_request(std::string_view token, PasswordId id) const {
    return get(token, "/passwords/" + to_string(id) + "?fields=id%7Csubject_id%7Ctype%7Cactive%7Cjob_id");
}

ProviderRequest GotPhoto::job_status_request(std::string_view token, JobId job) const {
    return get(token, "/jobs/" + to_string(job) + "?fields=id%7Cstatus");
}

ProviderRequest GotPhoto::storage_request(std::string_view token, StudioId studio) const {
    return get(token, "/accounts/" + to_string(studio) + "/quota");
}

ProviderRequest GotPhoto::albums_request(std::string_view token, JobId job, std::uint32_t page,
                                         std::uint32_t size) const {
    return get(token, "/jobs/" + to_string(job) + "/galleries?fields=id%7Cname%7Cjob_wide&sort=id&page=" +
                          std::to_string(page) + "&limit=" + std::to_string(size));
}

ProviderRequest GotPhoto::album_request(std::string_view token, JobId job, AlbumId album) const {
    return get(token, "/jobs/" + to_string(job) + "/galleries/" + to_string(album));
}

ProviderRequest GotPhoto::album_photos_request(std::string_view token, JobId job, AlbumId album, std::uint32_t page,
                                               std::uint32_t size) const {
    return get(token, "/jobs/" + to_string(job) + "/galleries/" + to_string(album) +
                          "/photos?limit=" + std::to_string(size) + "&page=" + std::to_string(page) + "&sort=id");
}

ProviderRequest GotPhoto::album_create_request(std::string_view token, JobId job, std::string_view name) const {
    json::Out body = json::Out::object();
    body["name"] = std::string(name);
    // The job id goes into the body as well as the path. The name passes through the JSON writer,
    // so quotes and backslashes in it need no escaping by the caller.
    body["job_id"] = job.value;
    return post_json(token, "/jobs/" + to_string(job) + "/galleries", json::write_compact(body));
}

ProviderRequest GotPhoto::filing_request(std::string_view token, PasswordId password, const PhotoId& photo) const {
    json::Out one = json::Out::object();
    one["photo_id"] = photo.text();
    // The body is an array even for a single photo: one object holding `photo_id`. The password
    // stands in the path alone, and `parse_filing` needs the same id to check the reply.
    json::Out body = json::Out::array();
    body.push_back(std::move(one));
    return post_json(token, "/passwords/" + to_string(password) + "/photos", json::write_compact(body));
}

ProviderRequest GotPhoto::password_photos_request(std::string_view token, PasswordId password,
                                                  std::uint32_t limit) const {
    // No page is asked for; a list longer than `limit` shows up as `more` in
    // `parse_password_photos`.
    return get(token, "/passwords/" + to_string(password) + "/photos?limit=" + std::to_string(limit));
}

PhotoUpload GotPhoto::upload_request(std::string_view token, AlbumId album, const FilePart& file, std::uint32_t order,
                                     PhotoKind kind) const {
    PhotoUpload upload;
    // Uploads go to the upload base, not the API base. The result describes the form: its fields
    // and the name and type of its file part. No file bytes are put in here, so whoever sends it
    // has to supply them.
    upload.url = upload_base_ + "/photos";
    upload.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + std::string(token)}};
    upload.fields = {
        {"type", std::string(to_string(kind))}, {"gallery_id", to_string(album)}, {"order", std::to_string(order)}};
    upload.file_field = "file";
    upload.file_name = file.name;
    upload.content_type = std::string(content_type(file.format));
    return upload;
}

PhotoUpload GotPhoto::replace_request(std::string_view token, const PhotoId& photo, const FilePart& file) const {
    PhotoUpload upload;
    // The path alone says which photo is replaced, so no form fields are set. `parse_replaced`
    // then insists that the reply names the same id.
    upload.url = upload_base_ + "/photos/" + photo.text() + "/replace";
    upload.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + std::string(token)}};
    upload.file_field = "file";
    upload.file_name = file.name;
    upload.content_type = std::string(content_type(file.format));
    return upload;
}

// --- Replies --------------------------------------------------------------

Read<std::vector<StudioId>> GotPhoto::parse_accounts(const ProviderReply& reply) const {
    return read_reply(reply, [](const json::Value& v) {
        return json::read_array(v, [](const json::Value& item) -> json::Result<StudioId> {
            auto record = ZEV_TRY(json::Record::open(item, "AccountRecord", {"id"}));
            return record.required("id", read_studio_id);
        });
    });
}

Read<std::vector<Job>> GotPhoto::parse_jobs(const ProviderReply& reply) const {
    return read_reply(reply, [](const json::Value& v) { return json::read_array(v, read_platform_job); });
}

Read<std::vector<Client>> GotPhoto::parse_clients(const ProviderReply& reply) const {
    return read_reply(reply, [](const json::Value& v) { return json::read_array(v, read_client); });
}

Read<std::vector<roster::Subject>> GotPhoto::parse_subject_page(const ProviderReply& reply) const {
    // The check from `read_reply` is repeated because `parse_subjects` takes bare text and parses
    // it itself. The two must stay in step, so that a failed subject page is reported like any
    // other failed reply.
    if (auto failure = ProviderError::of_status(reply.status)) return std::unexpected(*failure);
    auto subjects = parse_subjects(reply.body);
    if (!subjects) return std::unexpected(ProviderError::unreadable(reply.status));
    return std::move(*subjects);
}

Read<std::vector<PasswordCode>> GotPhoto::parse_passwords(const ProviderReply& reply) const {
    auto rows = ZEV_TRY(read_reply(reply, [](const json::Value& v) { return json::read_array(v, read_password_row); }));
    std::vector<PasswordCode> codes;
    for (const PasswordRow& row : rows) {
        if (!row.photo) continue;
        auto code = row.code;
        if (!code) {
            // An active photo password without a usable code fails the whole page, because leaving
            // it out would hide a password that is in use. An inactive one is simply dropped.
            if (row.active) return std::unexpected(ProviderError::unreadable(reply.status));
            continue;
        }
        codes.push_back(PasswordCode{row.id, row.subject, std::move(*code), row.active});
    }
    return codes;
}

Read<std::vector<JobPassword>> GotPhoto::parse_password_ids(const ProviderReply& reply) const {
    auto rows = ZEV_TRY(read_reply(reply, [](const json::Value& v) { return json::read_array(v, read_password_row); }));
    std::vector<JobPassword> passwords;
    for (const PasswordRow& row : rows)
        if (row.photo) passwords.push_back(JobPassword{row.subject, row.id, row.active});
    return passwords;
}

Read<SinglePassword> GotPhoto::parse_password_code(const ProviderReply& reply, PasswordId asked) const {
    auto row = ZEV_TRY(read_reply(reply, read_password_row));
    // A reply about another password counts as unreadable despite its success status, so that its
    // code is never taken for that of the password asked about.
    if (row.id != asked) return std::unexpected(ProviderError::unreadable(reply.status));
    auto code = row.code;
    if (!code && row.active) return std::unexpected(ProviderError::unreadable(reply.status));
    // A password that is not for photos is returned with `photo` false rather than dropped as in
    // the list readers, so the caller must look at the flag.
    return SinglePassword{row.id, row.subject, row.job, row.photo, row.active, std::move(code)};
}

Read<SinglePassword> GotPhoto::parse_password(const ProviderReply& reply, PasswordId asked) const {
    auto row = ZEV_TRY(read_reply(reply, read_password_row));
    if (row.id != asked) return std::unexpected(ProviderError::unreadable(reply.status));
    // The code is left empty even if the reply held one, so this reader never hands out an access
    // code.
    return SinglePassword{row.id, row.subject, row.job, row.photo, row.active, std::nullopt};
}

Read<std::optional<JobStatus>> GotPhoto::parse_job_status(const ProviderReply& reply, JobId job) const {
    // Within this function the struct hides the `Read` template of the namespace, so
    // `json::Result<Read>` below means this pair of id and status word.
    struct Read {
        JobId id;
        std::string status;
    };
    auto read = ZEV_TRY(read_reply(reply, [](const json::Value& v) -> json::Result<Read> {
        auto record = ZEV_TRY(json::Record::open(v, "JobStatusRecord", {"id", "status"}));
        Read r;
        r.id = ZEV_TRY(record.required("id", read_job_id));
        r.status = ZEV_TRY(record.required("status", json::read_string));
        return r;
    }));
    if (read.id != job) return std::unexpected(ProviderError::unreadable(reply.status));
    return status_from_platform_word(read.status);
}

Read<Storage> GotPhoto::parse_storage(const ProviderReply& reply) const {
    return read_reply(reply, [](const json::Value& v) -> json::Result<Storage> {
        auto record = ZEV_TRY(
            json::Record::open(v, "StorageRecord", {"allowed_byte", "used_byte", "free_byte", "unlimited_webspace"}));
        Storage storage;
        // The three counts are required even when the storage is unlimited, and they are passed on
        // without being checked against one another.
        storage.allowed = ZEV_TRY(record.required("allowed_byte", json::read_u64));
        storage.used = ZEV_TRY(record.required("used_byte", json::read_u64));
        storage.free = ZEV_TRY(record.required("free_byte", json::read_u64));
        storage.unlimited = ZEV_TRY(record.optional("unlimited_webspace", json::read_bool)).value_or(false);
        return storage;
    });
}

Read<AlbumId> GotPhoto::read_resource_id(const ProviderReply& reply) const {
    auto id = ZEV_TRY(read_reply(reply, read_resource_id_of));
    return AlbumId{id};
}

Read<AlbumInfo> GotPhoto::parse_album(const ProviderReply& reply) const {
    auto album = ZEV_TRY(read_reply(reply, read_album));
    return AlbumInfo{std::move(album.name), album.job_wide};
}

Read<std::vector<Album>> GotPhoto::parse_albums(const ProviderReply& reply) const {
    return read_reply(reply, [](const json::Value& v) { return json::read_array(v, read_album); });
}

Read<AlbumPhotoPage> GotPhoto::parse_album_photos(const ProviderReply& reply) const {
    auto photos =
        ZEV_TRY(read_reply(reply, [](const json::Value& v) { return json::read_array(v, read_album_photo); }));
    std::optional<std::uint64_t> total;
    // A missing or unreadable count leaves `total` empty and the page still succeeds, whereas
    // `parse_password_photos` fails in the same case.
    if (auto text = header_value(reply.headers, "x-total-count")) total = read_total_count(*text);
    return AlbumPhotoPage{std::move(photos), total};
}

Read<Filing> GotPhoto::parse_filing(const ProviderReply& reply, PasswordId password) const {
    // This status and the 500 below are handled before `read_reply`, which would turn them into
    // the errors `not_found` and `unavailable` instead of filing outcomes.
    if (reply.status == 404) return Filing::password_gone;
    if (reply.status == 500) {
        auto message = json::read_document(reply.body, [](const json::Value& v) -> json::Result<std::string> {
            auto record = ZEV_TRY(json::Record::open(v, "FailureRecord", {"message"}));
            return record.required("message", json::read_string);
        });
        // The phrase may stand anywhere in the message and in any ASCII case. A 500 with another
        // message, or with a body that does not read, falls through and becomes `unavailable`.
        if (message && ascii_lower(*message).find("photos not found") != std::string::npos)
            return Filing::photos_not_found;
    }
    auto id = ZEV_TRY(read_reply(reply, read_resource_id_of));
    // The id in a filing reply is the password's, not the photo's, so it is compared with the
    // password the photo was filed under.
    if (id != password.value) return std::unexpected(ProviderError::unreadable(reply.status));
    return Filing::filed;
}

Read<PasswordPhotos> GotPhoto::parse_password_photos(const ProviderReply& reply) const {
    auto listed = ZEV_TRY(read_reply(reply, [](const json::Value& v) { return json::read_array(v, read_id_object); }));
    PasswordPhotos out;
    std::set<PhotoId> seen;
    // Repeated ids are kept once, at their first place in the reply's order.
    for (PhotoId& id : listed)
        if (seen.insert(id).second) out.photos.push_back(std::move(id));
    auto text = header_value(reply.headers, "x-total-count");
    auto total = text ? read_total_count(*text) : std::nullopt;
    // The count is required here, because without it a list cut short by the request's limit would
    // look complete. A count below the number of distinct photos contradicts the list, and one
    // above 32 bits would not survive the cast below.
    if (!total || *total < out.photos.size() || *total > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(ProviderError::unreadable(reply.status));
    // With 100 distinct photos listed and a count of 130, `more` becomes 130, the full count and
    // not the 30 left over. With a count of 100 it stays unset.
    if (*total > out.photos.size()) out.more = static_cast<std::uint32_t>(*total);
    return out;
}

Read<PhotoId> GotPhoto::read_photo_id(const ProviderReply& reply) const { return read_reply(reply, read_id_object); }

Read<void> GotPhoto::parse_replaced(const ProviderReply& reply, const PhotoId& photo) const {
    auto id = ZEV_TRY(read_reply(reply, read_id_object));
    // A replacement must keep the photo's id; a reply that names another one is reported as
    // unreadable.
    if (id != photo) return std::unexpected(ProviderError::unreadable(reply.status));
    return {};
}

}  // namespace zev::provider
