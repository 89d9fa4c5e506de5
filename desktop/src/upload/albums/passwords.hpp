#pragma once

// Reading a job's access codes ("passwords") from the platform, and the
// photos filed under one of them; reading back, after a round, under which
// codes the platform lists each photo the round sent. Every request goes
// through the run's request path (`Requests::read`: its token, naps while the
// platform does not answer or answers a server error). Nothing here judges
// what it reads: the checks compare it with the upload record.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/src/upload_record/stop.hpp"
#include "desktop/src/upload_record/record.hpp"
#include "net/requests.hpp"
#include "provider/gotphoto.hpp"

namespace zev::upload::albums {

using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;

// What a platform reading needs of the engine and of one job's run.
class PlatformReads {
public:
    virtual ~PlatformReads() = default;
    virtual JobId job() const = 0;
    virtual const provider::GotPhoto& platform() const = 0;
    virtual net::Requests& requests() = 0;
    virtual net::RunRequests& run_requests() = 0;
    // The halt recorded on the run, for a request halt the engine named.
    virtual std::optional<ledger::Halt> interruption() = 0;
    // Under the record lock: the planned subjects, by access code.
    virtual std::map<PasswordId, SubjectId> planned_subjects() = 0;
};

// A request path's halt in the engine's terms: one the engine named itself,
// else the halt recorded on the run, else the run stops as faulted.
ledger::Halt halt_of(PlatformReads& run, const ::zev::net::Halt& halt);
// The job's access codes of type "photo": the code list's rows in page and
// row order, then the planned codes the list does not account for that the
// platform confirms one by one for the same subject, in ascending id order.
std::expected<provider::JobPasswords, ledger::Halt> passwords(PlatformReads& run);

// The photos the platform files under one access code.
struct FiledList {
    struct Unknown {
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    std::variant<std::vector<PhotoId>, Unknown, ledger::Halt> value;
    const std::vector<PhotoId>* list() const { return std::get_if<std::vector<PhotoId>>(&value); }
    friend bool operator==(const FiledList&, const FiledList&) = default;
};

// At most 3 requests, asking for `limit` + 1 and then for the total the
// platform reported; a gone code is the halt naming it; a list that cannot
// be read whole is unknown.
FiledList filed(PlatformReads& run, PasswordId password, std::uint32_t limit);

// The run's filing cache: the list last read per access code.
class FilingCache {
public:
    std::optional<std::vector<PhotoId>> of(PasswordId password) const;
    void put(PasswordId password, std::vector<PhotoId> photos);
    void forget(PasswordId password);
    bool holds(PasswordId password) const;
    // A photo just filed joins the code's list when the cache holds one.
    void filed_now(PasswordId password, const PhotoId& photo);
    // Every cached list, in ascending code order.
    std::map<PasswordId, std::vector<PhotoId>> all() const;
    // Per photo among `photos` that a cached list holds, the codes whose
    // lists hold it, in ascending code order, a code once for each time its
    // list holds the photo.
    std::map<PhotoId, std::vector<PasswordId>> codes_holding(const std::set<PhotoId>& photos) const;

private:
    void index(PasswordId password, const std::vector<PhotoId>& photos, int step);

    mutable std::mutex mutex_;
    std::map<PasswordId, std::vector<PhotoId>> lists_;
    // Per photo, the codes whose lists hold it and how many times.
    std::map<PhotoId, std::map<PasswordId, std::size_t>> holding_;
};

// What read-back needs beyond the readings.
class ReadBackRun : public PlatformReads {
public:
    virtual FilingCache& filing_cache() = 0;
    // Under the record lock: the codes the record says each frame is filed under.
    virtual std::map<std::string, std::set<PasswordId>> filed_sets(const std::set<std::string>& frames) = 0;
    // The codes the prepared upload plans per frame name.
    virtual std::map<std::string, std::set<PasswordId>> planned_codes() = 0;
    // The planned codes of the frames among `frames` the plan names, and
    // every code the plan names; worked out from `planned_codes` unless the
    // run knows them otherwise.
    struct Planned {
        std::map<std::string, std::set<PasswordId>> of_frames;
        std::set<PasswordId> every;
    };
    virtual Planned planned_codes_of(const std::set<std::string>& frames);
    virtual std::optional<ledger::Halt> append(std::vector<ledger::Event> events) = 0;
};

using SentSet = std::set<std::pair<std::string, PhotoId>>;  // (frame, photo)

// Records, as one "read-back" event per sent photo, the codes the platform
// lists it under; writes nothing when any list could not be read whole.
std::optional<ledger::Halt> read_back(ReadBackRun& run, const SentSet& sent);

}  // namespace zev::upload::albums
