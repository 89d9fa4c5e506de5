#pragma once

// The values the platform client reads from and hands to the photo platform:
// photo, album and access-code ids, albums and their photos, the studio's
// storage, access codes, and the confirmed upload with its kept form.

#include <compare>
#include <expected>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/access_code.hpp"
#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "core/roster/roster.hpp"

namespace zev::provider {

// A photo's id on the platform: the text of a UUID (groups of 8, 4, 4, 4 and 12
// hexadecimal digits joined by "-"), held in lower case; compared as text.
class PhotoId {
public:
    // Either case accepted; nothing for any other text.
    static std::optional<PhotoId> parse(std::string_view text);
    const std::string& text() const { return text_; }
    friend auto operator<=>(const PhotoId&, const PhotoId&) = default;

private:
    explicit PhotoId(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// JSON: a string; one that does not parse fails with "not a photo id".
json::Result<PhotoId> read_photo_id_json(const json::Value& v);
json::Out write_json(const PhotoId& id);

// An album's number on the platform.
struct AlbumId {
    std::int64_t value = 0;
    friend auto operator<=>(const AlbumId&, const AlbumId&) = default;
};

// The platform's number of one subject's access code ("password").
struct PasswordId {
    std::int64_t value = 0;
    friend auto operator<=>(const PasswordId&, const PasswordId&) = default;
};

std::string to_string(AlbumId id);
std::string to_string(PasswordId id);
json::Result<AlbumId> read_album_id(const json::Value& v);
json::Result<PasswordId> read_password_id(const json::Value& v);
json::Out write_json(AlbumId id);
json::Out write_json(PasswordId id);

enum class PhotoKind : std::uint8_t { individual, group };
enum class PhotoFormat : std::uint8_t { jpeg, png };

// "individual", "group"; "jpeg", "png".
std::string_view to_string(PhotoKind kind);
std::string_view to_string(PhotoFormat format);
// "image/jpeg", "image/png".
std::string_view content_type(PhotoFormat format);
json::Result<PhotoKind> read_photo_kind(const json::Value& v);
json::Result<PhotoFormat> read_photo_format(const json::Value& v);

struct Album {
    AlbumId id;
    std::string name;
    bool job_wide = false;  // visible to everyone in the job
    friend bool operator==(const Album&, const Album&) = default;
};

// The kind an album listing gives a photo: "type" "individual" or "group";
// anything else, or no "type", is unknown.
enum class ListedKind : std::uint8_t { individual, group, unknown };

struct AlbumPhoto {
    PhotoId id;
    std::string file_name;
    std::optional<std::uint64_t> file_size;
    std::optional<std::uint32_t> file_crc;  // CRC-32 of the stored file
    ListedKind kind = ListedKind::unknown;
    bool archived = false;
    // The listed kind as a photo kind, or nothing when unknown.
    std::optional<PhotoKind> photo_kind() const;
    friend bool operator==(const AlbumPhoto&, const AlbumPhoto&) = default;
};

struct Storage {
    std::uint64_t allowed = 0;
    std::uint64_t used = 0;
    std::uint64_t free = 0;
    bool unlimited = false;
    friend bool operator==(const Storage&, const Storage&) = default;
};

// One access code of a job as the code-id list gives it.
struct JobPassword {
    std::optional<SubjectId> subject;
    PasswordId id;
    bool active = false;
    friend bool operator==(const JobPassword&, const JobPassword&) = default;
};

struct JobPasswords {
    JobId job;
    std::vector<JobPassword> passwords;
    friend bool operator==(const JobPasswords&, const JobPasswords&) = default;
};

// One access code of a job's subject with its text, as the code listing gives
// it; `id` is there where the reply named it.
struct PasswordCode {
    std::optional<PasswordId> id;
    std::optional<SubjectId> subject;
    AccessCode code;
    bool active = false;
    friend bool operator==(const PasswordCode&, const PasswordCode&) = default;
};

// One frame of a confirmed upload.
struct UploadFrame {
    std::string photo;                 // the frame's logical (scan) name
    std::optional<std::string> album;  // none: the upload's one album
    PhotoKind kind = PhotoKind::individual;
    PhotoFormat format = PhotoFormat::jpeg;
    std::vector<PasswordId> passwords;  // filed under these, in plan order
    std::uint32_t order = 0;            // its place in its album, 1 or more
    friend bool operator==(const UploadFrame&, const UploadFrame&) = default;
};

// The kept form of a confirmed upload, as the upload queue stores it.
struct KeptUpload {
    JobId job;
    std::vector<std::string> scheme;  // the field scheme's fields; empty: one album
    std::string one_album;
    std::vector<UploadFrame> frames;
    std::set<std::string> raws;
    friend bool operator==(const KeptUpload&, const KeptUpload&) = default;
};

// {"job", "scheme", "one_album", "frames", "raws"}: each frame {"frame",
// "format", "kind" (only "group", omitted for an individual photo), "album"
// (null where none), "passwords", "order"}; "raws" omitted when empty.
json::Out write_json(const KeptUpload& kept);
// Missing "kind" reads as individual, missing "album" as none, missing "raws"
// as empty; the other keys are required.
json::Result<KeptUpload> read_kept_upload(const json::Value& v);

// The field schemes the naming rules offer: every run of consecutive album
// fields, shorter runs first, each length from left to right.
std::vector<std::vector<std::string>> offered_schemes(const roster::Upload& rules);

struct ConfirmInputs;
struct UploadRefusal;

// What an upload is to leave on the platform under one album scheme.
struct ConfirmedUpload {
    JobId job;
    std::vector<std::string> scheme;  // empty: the one-album scheme
    std::string one_album;            // the album of every frame that names none
    std::vector<UploadFrame> frames;  // in the upload's order
    std::set<std::string> raws;       // raw files left out, by scan name

    KeptUpload kept() const;
    // The plan's confirmed upload (provider/confirm.hpp).
    static std::expected<ConfirmedUpload, UploadRefusal> confirm(const ConfirmInputs& in);
    // The confirmed upload a kept form stands for under `rules`; nothing when
    // its scheme is not one the rules offer, or when the one-album name or a
    // frame's album is blank once stored under the rules.
    static std::optional<ConfirmedUpload> from_kept(const KeptUpload& kept, const roster::Upload& rules);
    friend bool operator==(const ConfirmedUpload&, const ConfirmedUpload&) = default;
};

// Why a confirmation was refused, in this order of arms.
struct UploadRefusal {
    enum class Kind : std::uint8_t { another_job, blank_name, unsettled };
    struct People {
        std::vector<SubjectId> without_password;
        std::vector<SubjectId> several_passwords;
        std::vector<SubjectId> not_in_names;
        friend bool operator==(const People&, const People&) = default;
    };
    Kind kind = Kind::blank_name;
    JobId delivered;                  // another job: the delivered reading's job
    JobId surveyed;                   // another job: the survey's job
    std::set<std::string> unsettled;  // delivered frames the scan holds no row for
    std::optional<People> people;
    friend bool operator==(const UploadRefusal&, const UploadRefusal&) = default;
};

}  // namespace zev::provider
