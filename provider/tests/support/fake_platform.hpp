#pragma once

// A loopback stand-in for the photo platform: an HTTP server on 127.0.0.1
// that speaks the wire forms of provider/README.md from an in-memory studio,
// records every request, and can be told to answer a scripted status, body,
// header or delay in place of the studio, or to close the connection before
// answering.
//
// It checks every request as the platform would: the User-Agent's form; on
// the API, the Accept and Authorization headers, a JSON body's content type
// and each listing's query keys ("fields", "sort", "type", "page", "limit");
// at the token endpoint, the form's fields in their order, the scope, and
// the headers. A request that fails a check is refused (400) and kept as a
// violation; violations left when the fake is destroyed fail the test. The
// bodies are checked too: an album creation's name and job, a filing's one
// photo, an upload's parts in their order and its file's content type against
// its bytes; a body that fails is refused as the platform refuses it (422)
// and kept as a violation the same way.

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "provider/wire.hpp"

namespace zev::provider::testing {

struct FakeJob {
    std::int64_t id = 0;
    std::string name;
    std::string internal_name;
    std::string status = "created";  // the platform's word
    std::optional<std::string> shoot;
    std::optional<std::int64_t> contractee_id;
    std::optional<std::uint32_t> estimated_subjects;
};

struct FakeSubject {
    std::int64_t id = 0;
    std::string first_name;
    std::string last_name;
    std::string institution;
    std::string group;
    std::string teacher;
};

struct FakePassword {
    std::int64_t id = 0;
    std::int64_t job = 0;
    std::string code;
    std::optional<std::int64_t> subject;
    std::string type = "photo";
    bool active = true;
};

struct FakeAlbum {
    std::int64_t id = 0;
    std::int64_t job = 0;
    std::string name;
    bool job_wide = false;
};

struct FakePhoto {
    std::string id;  // a UUID in lower case
    std::int64_t album = 0;
    std::string file_name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::string type = "individual";
    std::uint32_t order = 0;
};

struct FakeStorage {
    std::uint64_t allowed = 0;
    std::uint64_t used = 0;
    std::uint64_t free = 0;
    bool unlimited = false;
};

struct FakeUser {
    std::string username;
    std::string password;
};

// The in-memory studio the fake answers from.
struct FakeStudio {
    std::vector<std::int64_t> accounts;
    std::map<std::int64_t, FakeStorage> storage;  // by account
    std::vector<FakeJob> jobs;
    std::vector<std::pair<std::int64_t, std::string>> contractees;
    std::map<std::int64_t, std::vector<FakeSubject>> subjects;  // by job
    std::vector<FakePassword> passwords;
    std::vector<FakeAlbum> albums;
    // The highest album id ever given, removed albums included: like the
    // platform, an id is never given twice.
    std::int64_t last_album_id = 0;
    std::vector<FakePhoto> photos;
    std::map<std::int64_t, std::vector<std::string>> filings;  // password -> photo ids, in filing order
    std::vector<FakeUser> users;
    std::set<std::string> access_tokens;        // accepted as Bearer
    std::set<std::string> refresh_tokens;       // each good for one refresh grant
    std::map<std::string, std::string> bodies;  // photo id -> the bytes stored, while bodies are kept
    // The OAuth clients the token endpoint knows: client id -> secret. A grant
    // from any other pair is refused "invalid_client".
    std::map<std::string, std::string> oauth_clients = {{"desk", "s"}};
    // The most rows one listing page holds whatever its "limit" asks (none: as
    // many as asked).
    std::optional<std::uint32_t> page_cap;
    // Like the platform, a listing page may hold fewer rows than that and
    // still not be the last: with a seed, each page holds between half and
    // all of them, drawn from the seed and the page's number and size (a page
    // asked again holds the same rows); none: every page but the last is full.
    std::optional<std::uint32_t> page_seed = 1;
};

// The scope every grant asks for.
inline constexpr const char* fake_scope = "core.jobs.read core.jobs.write";

// A User-Agent of the form every request of the application carries.
std::string test_user_agent();

// Faults the fake can play in place of an answer.
enum class Fault : std::uint8_t {
    drop,          // nothing done, the connection cut in the middle of the answer
    rate_limited,  // 429 with a Retry-After drawn from the plan's values
    server_error,  // 500, 502 or 503
    stall,         // the answer held back, then a 504
    garbage,       // a 200 whose body is not JSON (photo sends only; others get a server error)
    lost_answer,   // the request done (a photo stored, a filing made), then the connection cut
};

// Faults played at random from a seed, from the first photo upload on (so
// what comes before a run, the sign-in and the job's reads, goes through).
// Token grants are never faulted.
struct FaultPlan {
    std::uint32_t seed = 1;
    int per_mille = 0;  // chance of a fault, per request
    std::chrono::milliseconds stall{1500};
    // Once this many photos are stored, the album the last one went into is
    // removed with its photos and their filings (0: never).
    std::size_t remove_album_after = 0;
    // At most this many faults that lose a photo send's answer (all but the
    // 429) for the same photo bytes, later draws becoming 429s (0: no limit).
    std::size_t losses_per_photo = 0;
    // Called, outside the fake's lock, with the count of photos stored each time one is.
    std::function<void(std::size_t)> stored = {};
    // The Retry-After values a 429 draws from.
    std::vector<std::string> retry_after = {"0", "1"};
};

// One request as the fake received it.
struct Received {
    std::string method;
    std::string target;  // path and query, as sent
    HeaderPairs headers;
    std::string body;
    std::map<std::string, std::string> form;  // multipart text fields, or a url-encoded form
    std::string file_name;                    // multipart file part
    std::string file_content;
    std::chrono::steady_clock::time_point at{};  // when the fake took it up
};

// An answer given in place of the studio's for requests whose target starts
// with `prefix` ("" for all), `times` times.
struct Scripted {
    std::string prefix;
    std::uint16_t status = 200;
    std::string body;
    HeaderPairs headers;
    std::chrono::milliseconds delay{0};
    int times = 1;
    // Run on the server's thread before answering (a test may hold the
    // answer back until it has done something else).
    std::function<void()> before = {};
    // Only requests of this method ("" for any).
    std::string method = {};
    // After `before`, the studio answers as it would have: the script only
    // holds the request back.
    bool pass = false;
    // The connection is closed before any byte of the answer goes out: in
    // place of the answer, or, with `pass`, after the studio has acted on the
    // request.
    bool hang_up = false;
};

class FakePlatform {
public:
    // Listens on 127.0.0.1 at a free port until destroyed.
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}/v4": the API base (and upload base).
    std::string base() const;
    // "http://127.0.0.1:{port}/oauth/access_token".
    std::string token_url() const;
    // An origin for requests that should leave the API ("http://127.0.0.1:{port}").
    std::string origin() const;

    // The studio, under the fake's lock.
    template <class F>
    void edit(F&& change) {
        std::lock_guard lock(mutex_);
        change(studio_);
        forget_photo_index();
        forget_password_index();
    }
    FakeStudio studio() const;

    void script(Scripted answer);
    // 401, 404, 429 (with Retry-After), 500, a 200 whose body is not JSON, and
    // a reply held back for `delay`, for the next `times` requests under `prefix`.
    void answer_status(std::uint16_t status, int times = 1, std::string prefix = "");
    void answer_rate_limited(std::string retry_after, int times = 1, std::string prefix = "");
    void answer_garbage(int times = 1, std::string prefix = "");
    void answer_slowly(std::chrono::milliseconds delay, int times = 1, std::string prefix = "");
    // The token endpoint refusing the next `times` grants with `status` and
    // {"error": error}.
    void answer_token_error(std::uint16_t status, std::string error, int times = 1);
    // A 302 to `location` for the next `times` requests under `prefix`.
    void answer_redirect(std::string location, int times = 1, std::string prefix = "");
    // The connection closed before any byte of the answer, for the next
    // `times` requests of `method` ("" for any) under `prefix`; with `acted`
    // the studio first does what the request asks.
    void hang_up(int times, std::string prefix, std::string method = "", bool acted = false);

    // The requests refused for breaking the platform's rules, each with why,
    // handed over and forgotten (so that a test which means to break them can
    // say so).
    std::vector<std::string> take_violations();

    // Whether recorded requests keep their bodies and file parts (they do
    // unless told otherwise; a benchmark sending many photos turns it off).
    void keep_bodies(bool keep) {
        std::lock_guard lock(mutex_);
        keep_bodies_ = keep;
    }

    // Plays faults by `plan` from now on; a plan of 0 per mille ends them.
    void inject_faults(FaultPlan plan);
    // How many of each fault were played.
    std::map<Fault, std::size_t> faults_played() const;
    // The platform losing an album (with its photos and their filings) or an
    // access code (and its filings) behind the client's back.
    void remove_album(std::int64_t album);
    void remove_code(std::int64_t password);

    std::vector<Received> requests() const;
    std::size_t request_count() const;
    void forget_requests();

private:
    struct Server;
    std::unique_ptr<Server> server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    FakeStudio studio_;
    std::vector<Scripted> scripts_;
    std::vector<Received> received_;
    std::vector<std::string> violations_;
    std::uint64_t minted_ = 0;
    bool keep_bodies_ = true;
    struct Faults;
    std::shared_ptr<Faults> faults_;
    std::optional<Fault> fault_for(const std::string& method, const std::string& target, const std::string& photo);
    std::function<void(std::size_t)> after_store(std::size_t& count);
    void remove_album_locked(std::int64_t album);
    // The places in the studio's photos of the album's photos, ascending,
    // and of each photo by id (the first, were an id stored twice). Kept for
    // the photos the index has taken in, those stored since are added on the
    // next look; any other change to the photos forgets it.
    const std::vector<std::size_t>& album_photo_places(std::int64_t album);
    std::optional<std::size_t> photo_place(const std::string& id);
    // The album's photo places in the order of the photos' ids (then of
    // place), kept while the album gains no photo.
    const std::vector<std::size_t>& album_photos_by_id(std::int64_t album);
    void index_photos();
    void forget_photo_index() {
        photos_by_album_.clear();
        photo_places_.clear();
        albums_by_id_.clear();
        indexed_photos_ = 0;
    }
    std::map<std::int64_t, std::vector<std::size_t>> photos_by_album_;
    std::unordered_map<std::string, std::size_t> photo_places_;
    std::map<std::int64_t, std::vector<std::size_t>> albums_by_id_;
    std::size_t indexed_photos_ = 0;
    // The studio's codes by id (the first of an id given twice), and each
    // job's codes in id order (an id given twice in the order it was given):
    // made when first asked, forgotten on any change to the codes.
    const FakePassword* password_of(std::int64_t id);
    const std::vector<const FakePassword*>& job_passwords(std::int64_t job);
    void forget_password_index() {
        password_places_.reset();
        passwords_by_job_.reset();
    }
    std::optional<std::unordered_map<std::int64_t, std::size_t>> password_places_;
    std::optional<std::map<std::int64_t, std::vector<const FakePassword*>>> passwords_by_job_;

    friend struct Handler;
};

// A day `days` from today on this machine's calendar, as "YYYY-MM-DD": the
// date a fake job is shot on.
std::string local_day(int days);

}  // namespace zev::provider::testing
