#pragma once

// The upload sheet's read of one job (`read_upload`): the signed-in login,
// the roster key, the slot as seen from the job, the held jobs list and the
// phones, then the engine's survey, its kept provider reading and remembered
// digests, what is queued ahead, and the sheet. Also the signed-in login
// (`whose`), the engine's reasons in the sheet's words (`sheet::not_read`)
// and the reply of the sheet's command (`Surveying`).
//
// The survey and the engine's kept readings are the upload engine's; until
// they are built here they are reached through `ReadNeeds`.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload/confirm/prepared.hpp"
#include "desktop/src/upload/confirm/sheet.hpp"
#include "desktop/src/upload/confirm/survey.hpp"
#include "desktop/src/upload/confirm/digests.hpp"
#include "desktop/src/upload_record/stop.hpp"

namespace zev::upload::survey {
struct Provided;  // upload/survey/provided.hpp
}  // namespace zev::upload::survey

namespace zev::upload::confirm {

// What the sign-in holder knows of the signed-in account.
class SignedIn {
public:
    virtual ~SignedIn() = default;
    // The account id of the session this process holds, if any.
    virtual std::optional<std::string> holding_login() = 0;
    // The account id of the session filed in the keychain for the current account.
    virtual std::optional<std::string> filed_login() = 0;
};

// The signed-in account's id: the held session's, else the filed one's.
std::optional<std::string> whose(SignedIn& signed_in);

// What a stop offers the photographer, as the upload record keeps it.
using Remedy = ledger::Remedy;

// Why the engine could not read a job.
struct NotRead {
    enum class Kind : std::uint8_t {
        signed_out,     // paused
        renewing,       // paused
        installing,     // paused
        asked_to_wait,  // paused
        not_listed,     // paused
        login_refused,  // queue stop
        unreachable,    // queue stop
        not_kept,       // queue stop
        job_stop,
        stopped,  // by the sheet's cancel
        internal,
    };
    Kind kind = Kind::internal;
    std::optional<Remedy> remedy;  // job_stop: what it offers, if anything
};

namespace sheet {
NotReady not_read(const NotRead& reason);
}  // namespace sheet

enum class Freshness : std::uint8_t { recent, refresh, any_age };

// The engine's kept provider reading of a job, as the read needs it.
struct KeptReading {
    std::int64_t instant = 0;            // monotonic, when it was read
    std::set<provider::AlbumId> albums;  // whose photos it lists
};

// What the survey answers when it read the job.
struct SurveyDone {
    Survey survey;
    Surveyed reading;
    std::vector<provider::JobPassword> passwords;
    // What to keep of the provider reading: nothing, the read's own instant
    // (an empty inner value) or a given instant.
    std::optional<std::optional<std::int64_t>> keep;
    // What the platform provided the survey, kept or read now.
    std::shared_ptr<const survey::Provided> provided;
};
using SurveyAnswer = std::variant<SurveyDone, NotReady, NotRead>;

// The press record a read for a press fills in.
struct Pressed {
    std::string login;
    std::string token;
    std::int64_t now = 0;
    std::int64_t read_at = 0;
    std::uint64_t counter = 0;
    // What the platform provided the survey the press was read from: the
    // job's run starts from it while it is fresh.
    std::shared_ptr<const survey::Provided> provided;
};

struct SheetRead {
    Survey survey;
    Surveyed reading;
    std::vector<provider::JobPassword> passwords;
    std::optional<Pressed> pressed;
    wire::UploadSheet shown;
    std::string login;
};

struct Stopped {};
using ReadResult = std::variant<SheetRead, NotReady, Stopped>;

class ReadNeeds {
public:
    virtual ~ReadNeeds() = default;
    virtual SignedIn& signed_in() = 0;
    virtual bool has_sealing_key() = 0;
    // The slot's holder as seen from `job`; nothing when free, held for
    // another job, or held by an upload survey of this job.
    virtual std::optional<scan::SlotHolder> holder_against(JobId job) = 0;
    virtual bool listed(JobId job) = 0;
    virtual void note_fault(std::string text) = 0;
    virtual std::int64_t monotonic_now() = 0;
    // The kept reading and the remembered digests of the engine.
    virtual void forget(JobId job) = 0;
    virtual void let_go_of_digests(const std::string& login, JobId job) = 0;
    virtual std::uint64_t forget_count(JobId job) = 0;
    virtual std::uint64_t digests_dropped(JobId job) = 0;
    // The access token the engine's spender holds for the login (empty when
    // it holds none); nothing when no session, or another login's, is held.
    virtual std::optional<std::string> token_of(const std::string& login) = 0;
    virtual std::optional<KeptReading> kept(const std::string& login, const std::string& token, JobId job,
                                            std::int64_t now, bool any_age) = 0;
    virtual std::uint64_t counter() = 0;
    // The job's remembered file states, taken out of the engine and put back.
    virtual RememberedFiles take_digests(JobId job) = 0;
    virtual void put_digests(JobId job, RememberedFiles digests) = 0;
    virtual SurveyAnswer survey_with(JobId job, const std::string& login, std::int64_t now, Freshness freshness,
                                     const std::optional<KeptReading>& kept, RememberedFiles& digests, bool asked,
                                     const std::optional<std::vector<std::string>>& scheme) = 0;
    // Keeps the provider reading when the forget count is still `count`.
    virtual void keep(JobId job, const std::string& login, const std::string& token, std::int64_t instant,
                      std::uint64_t count) = 0;
    virtual std::optional<Ahead> ahead(const std::string& login, JobId job) = 0;
};

ReadResult read_upload(ReadNeeds& needs, JobId job, const std::optional<std::vector<std::string>>& scheme,
                       Freshness freshness, bool asked);

// The reply of the sheet's command: {"outcome":"surveyed","detail":SurveyShown},
// {"outcome":"not-ready","detail":NotReady} or {"outcome":"stopped"}.
json::Out surveying(const ReadResult& result);

}  // namespace zev::upload::confirm
