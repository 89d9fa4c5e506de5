#pragma once

// The GotPhoto photo platform: its roster rules, and every request this system
// sends it and every reply it reads back. Builders and readers are pure; the
// transport sends what they build. The wire forms are written down in
// provider/README.md.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/job.hpp"
#include "provider/error.hpp"
#include "provider/provider.hpp"
#include "provider/values.hpp"
#include "provider/wire.hpp"

namespace zev::provider {

// The production API base and the platform's dedicated upload address.
inline constexpr std::string_view gotphoto_api_base = "https://api.gotphoto.com/v4";
inline constexpr std::string_view gotphoto_upload_base = "https://upload.gotphoto.com/v4";

template <class T>
using Read = std::expected<T, ProviderError>;

// One client (contractee) of the studio.
struct Client {
    std::int64_t id = 0;
    std::string name;  // empty where the platform gives none
    friend bool operator==(const Client&, const Client&) = default;
};

// One access code read on its own.
struct SinglePassword {
    PasswordId id;
    std::optional<SubjectId> subject;
    std::optional<JobId> job;  // a "job_id" of 0 counts as none
    bool photo = false;        // its "type" is "photo", ASCII case ignored
    bool active = false;
    std::optional<AccessCode> code;  // only from the form that asks for the code
    friend bool operator==(const SinglePassword&, const SinglePassword&) = default;
};

// What a filing of one photo under one access code came to.
enum class Filing : std::uint8_t { filed, password_gone, photos_not_found };

// The photos filed under one access code: the whole list, or, when the
// platform holds more than were listed, its total.
struct PasswordPhotos {
    std::vector<PhotoId> photos;        // each id once, at its first place
    std::optional<std::uint32_t> more;  // the platform's total when more are held
    friend bool operator==(const PasswordPhotos&, const PasswordPhotos&) = default;
};

// One page of an album's photos with the total the reply reported.
struct AlbumPhotoPage {
    std::vector<AlbumPhoto> photos;
    std::optional<std::uint64_t> total;
    friend bool operator==(const AlbumPhotoPage&, const AlbumPhotoPage&) = default;
};

struct AlbumInfo {
    std::string name;
    bool job_wide = false;
    friend bool operator==(const AlbumInfo&, const AlbumInfo&) = default;
};

// The file part of an upload: the platform file name and the photo's format.
struct FilePart {
    std::string name;
    PhotoFormat format = PhotoFormat::jpeg;
};

// A reply's X-Total-Count value: decimal digits with an optional leading "+",
// blanks around allowed; nothing for anything else or past 64 bits.
std::optional<std::uint64_t> read_total_count(std::string_view text);

class GotPhoto : public Provider {
public:
    // The client for the production API base.
    GotPhoto();
    // The client for `api_base` (one trailing "/" cut). Uploads go to the
    // platform's upload address for the production base, else to the base.
    static GotPhoto at(std::string_view api_base);

    const std::string& api_base() const { return api_base_; }
    const std::string& upload_base() const { return upload_base_; }
    std::string_view display_name() const { return "GotPhoto"; }

    // --- Provider -------------------------------------------------------
    // "Institution", "Group", "Teacher".
    std::vector<std::string> dimension_fields() const override;
    // "Institution".
    DimensionField scope_field() const override;
    // "group" reading "Group", then "teacher" reading "Teacher".
    std::vector<roster::GroupPhotoField> group_photo_fields() const override;
    roster::Capabilities capabilities() const override;
    // Embed "CODE=" with at most 12 codes; album names from "Group" and
    // "Teacher" joined by " - ", "/" and "\" replaced by "-", names cut at 120
    // characters, at most 50 subjects per photo.
    CommitCapabilities commit_capabilities() const override;
    // A page is a JSON array of subject records: "id" (required integer),
    // "first_name" and "last_name" (string; absent or null read as empty), and
    // "institution", "group", "teacher" (string or null), each present and
    // non-empty value becoming a group under "Institution", "Group", "Teacher".
    json::Result<std::vector<roster::Subject>> parse_subjects(std::string_view page) const override;
    std::expected<roster::Roster, roster::RosterError> roster(std::vector<roster::Subject> subjects) const override;

    // --- Requests -------------------------------------------------------
    // GET of the API base followed by `path` (with its query), headers Accept
    // "application/json" and Authorization "Bearer {token}", no body.
    ProviderRequest get(std::string_view token, std::string_view path) const;
    // GET "/accounts".
    ProviderRequest accounts_request(std::string_view token) const;
    // GET "/jobs?fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id%7Cestimated_subjects
    // &sort=id:desc&page={}&limit={}" and "&status={word}" when a status is given.
    ProviderRequest jobs_request(std::string_view token, std::optional<JobStatus> status, std::uint32_t page,
                                 std::uint32_t size) const;
    // GET "/contractees?fields=id%7Cname&sort=id&page={}&limit={}".
    ProviderRequest clients_request(std::string_view token, std::uint32_t page, std::uint32_t size) const;
    // GET "/jobs/{}/subjects?fields=id%7Cfirst_name%7C...%7Cidentifier&sort=id&page={}&limit={}";
    // nothing when the token cannot travel in a header.
    std::optional<ProviderRequest> subjects_request(std::string_view token, JobId job, std::uint32_t page,
                                                    std::uint32_t size) const;
    // GET "/passwords?job_id={}&type=photo&fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive&sort=id&page={}&limit={}".
    ProviderRequest passwords_request(std::string_view token, JobId job, std::uint32_t page, std::uint32_t size) const;
    // GET "/passwords?job_id={}&type=photo&fields=id%7Csubject_id%7Ctype%7Cactive&sort=id&page={}&limit={}".
    ProviderRequest password_ids_request(std::string_view token, JobId job, std::uint32_t page,
                                         std::uint32_t size) const;
    // GET "/passwords/{}?fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive%7Cjob_id".
    ProviderRequest password_code_request(std::string_view token, PasswordId id) const;
    // GET "/passwords/{}?fields=id%7Csubject_id%7Ctype%7Cactive%7Cjob_id".
    ProviderRequest password_request(std::string_view token, PasswordId id) const;
    // GET "/jobs/{}?fields=id%7Cstatus".
    ProviderRequest job_status_request(std::string_view token, JobId job) const;
    // GET "/accounts/{}/quota".
    ProviderRequest storage_request(std::string_view token, StudioId studio) const;
    // GET "/jobs/{}/galleries?fields=id%7Cname%7Cjob_wide&sort=id&page={}&limit={}".
    ProviderRequest albums_request(std::string_view token, JobId job, std::uint32_t page, std::uint32_t size) const;
    // GET "/jobs/{}/galleries/{}".
    ProviderRequest album_request(std::string_view token, JobId job, AlbumId album) const;
    // GET "/jobs/{}/galleries/{}/photos?limit={}&page={}&sort=id".
    ProviderRequest album_photos_request(std::string_view token, JobId job, AlbumId album, std::uint32_t page,
                                         std::uint32_t size) const;
    // POST "/jobs/{}/galleries", body {"name": name as given, "job_id": job}.
    ProviderRequest album_create_request(std::string_view token, JobId job, std::string_view name) const;
    // POST "/passwords/{}/photos", body [{"photo_id": "{photo}"}].
    ProviderRequest filing_request(std::string_view token, PasswordId password, const PhotoId& photo) const;
    // GET "/passwords/{}/photos?limit={}".
    ProviderRequest password_photos_request(std::string_view token, PasswordId password, std::uint32_t limit) const;
    // POST {upload base}/photos: fields "type", "gallery_id", "order", then the file part "file".
    PhotoUpload upload_request(std::string_view token, AlbumId album, const FilePart& file, std::uint32_t order,
                               PhotoKind kind) const;
    // POST {upload base}/photos/{photo}/replace: the file part "file" alone.
    PhotoUpload replace_request(std::string_view token, const PhotoId& photo, const FilePart& file) const;

    // --- Replies --------------------------------------------------------
    // Every reader maps a status outside 200 to 299 by ProviderError::of_status
    // (unless it says otherwise) and a body that does not read to unreadable.

    // The studio ids of the listed accounts, in reply order.
    Read<std::vector<StudioId>> parse_accounts(const ProviderReply& reply) const;
    // One page of the jobs listing.
    Read<std::vector<Job>> parse_jobs(const ProviderReply& reply) const;
    // One page of the clients listing.
    Read<std::vector<Client>> parse_clients(const ProviderReply& reply) const;
    // One page of a job's subjects, read by `parse_subjects`.
    Read<std::vector<roster::Subject>> parse_subject_page(const ProviderReply& reply) const;
    // One page of a job's codes: rows of type "photo" (ASCII case ignored); a
    // row without a valid code makes the page unreadable when active and is
    // left out when not.
    Read<std::vector<PasswordCode>> parse_passwords(const ProviderReply& reply) const;
    // One page of a job's code ids: rows of type "photo".
    Read<std::vector<JobPassword>> parse_password_ids(const ProviderReply& reply) const;
    // One code with its text; a reply about another id is unreadable; a
    // missing or invalid code is unreadable when active, none when not.
    Read<SinglePassword> parse_password_code(const ProviderReply& reply, PasswordId asked) const;
    // One code without its text; a reply about another id is unreadable.
    Read<SinglePassword> parse_password(const ProviderReply& reply, PasswordId asked) const;
    // "created", "published", "archived": planning, live, closed; another
    // word: none. A reply about another job is unreadable.
    Read<std::optional<JobStatus>> parse_job_status(const ProviderReply& reply, JobId job) const;
    Read<Storage> parse_storage(const ProviderReply& reply) const;
    // The new resource's id from "resource_id".
    Read<AlbumId> read_resource_id(const ProviderReply& reply) const;
    Read<AlbumInfo> parse_album(const ProviderReply& reply) const;
    Read<std::vector<Album>> parse_albums(const ProviderReply& reply) const;
    // One page of an album's photos and the reply's X-Total-Count, if it reads.
    Read<AlbumPhotoPage> parse_album_photos(const ProviderReply& reply) const;
    // Filed when the reply's "resource_id" is the code; 404: the code is
    // gone; a 500 whose "message" says "photos not found": the photos are
    // not found; a reply naming another resource: unreadable.
    Read<Filing> parse_filing(const ProviderReply& reply, PasswordId password) const;
    // The photos filed under a code, with X-Total-Count deciding whether the
    // list is whole (equal), more are held (above, at most 4294967295), or the
    // reply is unreadable (missing, below, or above 4294967295).
    Read<PasswordPhotos> parse_password_photos(const ProviderReply& reply) const;
    // The uploaded photo's id from "id".
    Read<PhotoId> read_photo_id(const ProviderReply& reply) const;
    // Success when the reply's "id" is the replaced photo's.
    Read<void> parse_replaced(const ProviderReply& reply, const PhotoId& photo) const;

private:
    GotPhoto(std::string api_base, std::string upload_base);
    ProviderRequest post_json(std::string_view token, std::string_view path, std::string body) const;
    std::string api_base_;
    std::string upload_base_;
};

}  // namespace zev::provider
