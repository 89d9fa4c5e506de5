#pragma once

// The roster download: one press brings a job's subjects (sealed into
// `Rosters/<login>/<job>.roster`), its access codes (sealed beside them) and
// the colleagues' journals of its relay mailbox onto this machine, in that
// order, one download at a time on the whole machine. Only the subjects can
// refuse the press; codes and journals are reported inside a kept answer.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/domain/job.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/jobs/journals.hpp"
#include "desktop/src/jobs/listing.hpp"
#include "desktop/src/jobs/rosters.hpp"
#include "desktop/src/scan/retag.hpp"
#include "session/signin/signing_in.hpp"

namespace zev::jobs {

// A progress record: {"step":"subjects"|"codes"|"journals"}.
enum class DownloadStep : std::uint8_t { subjects, codes, journals };
wire::DownloadStage to_wire(DownloadStep step);
std::string_view word(DownloadStep step);
json::Out to_json(DownloadStep step);

// Where the download speaks its steps; a failed send changes nothing.
class Saying {
public:
    virtual ~Saying() = default;
    virtual void step(DownloadStep step) = 0;
};

// The progress channel: each step sent as its JSON; a failed send is ignored.
class ProgressChannel final : public Saying {
public:
    explicit ProgressChannel(std::function<void(const json::Out&)> send) : send_(std::move(send)) {}
    void step(DownloadStep step) override;

private:
    std::function<void(const json::Out&)> send_;
};

// Why nothing was downloaded.
enum class RosterRefusal : std::uint8_t {
    could_not_reach,
    would_not_accept_the_login,
    nothing_here_mends_it,
    nobody_on_the_job,
    already_downloading,
    could_not_be_kept,
    could_not_put_the_job_back,
};
wire::RosterRefusal to_wire(RosterRefusal refusal);
// "could-not-reach", ... (kebab-case of the arm).
std::string_view word(RosterRefusal refusal);
// The word a subject pull's failure is answered with.
RosterRefusal roster_refusal_of(const provider::ProviderError& error);

// The reply.
struct Downloaded {
    struct Kept {
        std::uint32_t subjects = 0;
        Journals journals;
        bool codes = false;
        std::uint32_t no_longer_matching = 0;
    };
    struct SomebodyElsesNow {};
    std::variant<Kept, RosterRefusal, SomebodyElsesNow> value;
};
// {"outcome":"kept","detail":{"subjects","journals","codes","noLongerMatching"}}
// | {"outcome":"refused","detail":word} | {"outcome":"somebody-elses-now"}
wire::Downloaded to_wire(const Downloaded& downloaded);
json::Out to_json(const Downloaded& downloaded);

// The login the session is filed under, with the studios its account reaches.
struct FiledLogin {
    std::string login;
    std::vector<StudioId> studios;
};

// The sign-in side as the roster commands reach it.
class SignIn {
public:
    virtual ~SignIn() = default;
    virtual std::optional<FiledLogin> filed_login() = 0;
    virtual net::Spending& spending() = 0;
};

// The sign-in state as the roster commands reach it: the filed login is the
// account handle the session is filed under.
class SessionSignIn final : public SignIn {
public:
    explicit SessionSignIn(signin::SigningIn& signing_in) : signing_in_(signing_in) {}
    std::optional<FiledLogin> filed_login() override;
    net::Spending& spending() override { return signing_in_; }

private:
    signin::SigningIn& signing_in_;
};

// The tag re-read after new names and codes are sealed, as the scan side
// offers it.
class TagRereads {
public:
    virtual ~TagRereads() = default;
    // The photos whose last code reading went stale under the job's sealed
    // names and codes; none when the scan index does not read.
    virtual std::optional<std::set<std::string>> taken_from(std::string_view login, JobId job,
                                                            const sealed::SealingKey& key) = 0;
    // Re-reads the job's carried codes now when the job slot is free, or owes it.
    virtual void retag(std::string_view login, JobId job, const sealed::SealingKey& key) = 0;
    // How many of `photos` a code reading now names nobody for; none when the
    // scan index does not read.
    virtual std::optional<std::uint32_t> naming_nobody(std::string_view login, JobId job, const sealed::SealingKey& key,
                                                       const std::set<std::string>& photos) = 0;
};

// The tag re-read over the scan registry: the platform's code prefix and the
// roster key, the job's tagging opened by `open_tagging`.
class ScanTagRereads final : public TagRereads {
public:
    ScanTagRereads(scan::Scans& scans, scan::OpenTagging open_tagging, const scan::JobRecords& records)
        : scans_(scans), open_(std::move(open_tagging)), records_(records) {}
    std::optional<std::set<std::string>> taken_from(std::string_view login, JobId job,
                                                    const sealed::SealingKey& key) override;
    void retag(std::string_view login, JobId job, const sealed::SealingKey& key) override;
    std::optional<std::uint32_t> naming_nobody(std::string_view login, JobId job, const sealed::SealingKey& key,
                                               const std::set<std::string>& photos) override;

private:
    // The tagging of the job as sealed now, with its index; none when the
    // index does not read.
    std::optional<std::pair<scan::Index, photo::Tagging>> reading(std::string_view login, JobId job,
                                                                  const sealed::SealingKey& key) const;
    scan::Scans& scans_;
    scan::OpenTagging open_;
    const scan::JobRecords& records_;
};

// What the download reaches beyond `Rosters`.
struct DownloadNeeds {
    SignIn& sign_in;
    TagRereads& tags;
    MachineKeys& keys;
    RelayLine relay;
};

// The download proper, under the download lock. Never fails otherwise.
Downloaded download(Rosters& rosters, DownloadNeeds& needs, const Job& job, const sealed::SealingKey& key,
                    std::int64_t now_ms, Saying& saying);

// What a download, finish or reopen tells the rest of the application when
// it is done: the uploads board that the job's rows may have moved, and the
// Job menu that it should be drawn from a fresh reading.
struct Afterwards {
    std::function<void(JobId)> row_may_have_moved = [](JobId) {};
    std::function<void()> refresh_job_menu = [] {};
};

// The command: the job from the held list, the roster key, the press
// instant, the download, then the two notices. The two early refusals (a job
// not listed, no key) answer at once, without progress or notices.
Downloaded download_roster(Rosters& rosters, const Listing& listing, DownloadNeeds& needs, JobId job, Saying& saying,
                           const Afterwards& afterwards);

}  // namespace zev::jobs
