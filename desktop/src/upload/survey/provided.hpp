#pragma once

// What the platform provides for an upload survey, read in two stages whose
// reads run at once: the job's passwords, status and albums first, then,
// once the survey knows which albums its schemes send photos into, the
// studio's storage, every photo page of the job's albums and the photo files
// changed since they were last read. Every failed read records its halt on
// the run (`drained`), so the other reads of the stage end at their next
// request. The second stage drives the survey's progress bar.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/upload/albums/reading.hpp"
#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/survey/bar.hpp"

namespace zev::upload::survey {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;

// What the platform provided for a survey; read-only once made.
struct Provided {
    provider::JobPasswords passwords;
    std::optional<provider::Storage> storage;
    std::map<std::string, AlbumId> albums;  // by album key
    std::set<AlbumId> held;                 // the record's albums on the run's listing
    std::map<AlbumId, std::string> names_by_id;
    std::set<AlbumId> for_everyone;
    std::map<AlbumId, std::vector<AlbumPhoto>> pages;  // albums whose listing completed
    std::optional<JobStatus> status;
};

// Whether and when a survey's platform reading may be kept.
struct Keep {
    enum class Kind : std::uint8_t { at, new_reading, none };
    Kind kind = Kind::none;
    net::Clock::Instant at{};  // `at` only: the instant the reading was first taken
    friend bool operator==(const Keep&, const Keep&) = default;
};

// The album reads of the first stage when it was read now.
struct FreshAlbums {
    std::map<std::string, AlbumId> albums;
    std::set<AlbumId> held;
    std::map<AlbumId, std::string> names_by_id;
    std::set<AlbumId> for_everyone;
};

// The survey's first platform reading.
struct Before {
    std::optional<std::pair<std::shared_ptr<const Provided>, net::Clock::Instant>> kept;
    std::optional<FreshAlbums> fresh;
    provider::JobPasswords passwords;
    // Present exactly when the first stage was read now.
    std::optional<std::optional<JobStatus>> fresh_status;
};

// One survey run as the platform reading needs it: the album reads' needs
// (its request path carries the survey's stop flag and the run's halt), and
// the engine's run for its halt, its allowance and its photo files.
class SurveyRun : public albums::AlbumReads {
public:
    virtual engine::JobRun& run() = 0;
    virtual std::optional<StudioId> studio() = 0;
    // The run's photos-in-flight allowance (at least 1).
    virtual std::uint32_t width() = 0;
};

// Awaits nothing: records the answer's halt on the run and hands it back.
template <class T>
std::expected<T, ledger::Halt> drained(SurveyRun& run, std::expected<T, ledger::Halt> answer) {
    if (!answer) run.run().halt(answer.error());
    return answer;
}

// GET "/jobs/{}?fields=id%7Cstatus"; an unknown status word is no status.
std::expected<std::optional<JobStatus>, ledger::Halt> status(SurveyRun& run);
// GET "/accounts/{}/quota" with the run's studio.
std::expected<provider::Storage, ledger::Halt> storage(SurveyRun& run);
// Every photo page of the albums (ascending ids): every first page before
// any further page, at most `width` albums at once; an album the platform
// does not know, and any job stop of a spare album, leave the album out.
std::expected<std::map<AlbumId, std::vector<AlbumPhoto>>, ledger::Halt> list_albums(SurveyRun& run,
                                                                                    const std::vector<AlbumId>& albums,
                                                                                    const std::set<AlbumId>& spare,
                                                                                    Checking& checking);
// Reads the frames' photo files that changed since the run last read them,
// the run's file-reading width at once; skips the rest once `stop` is set
// or the run holds a halt. Counts every file's bytes for the bar.
void read_files(SurveyRun& run, const std::vector<std::string>& frames, Checking& checking,
                const std::atomic<bool>& stop);
// The second stage: storage (only when the first stage was read now), the
// album pages and the changed files at once, then the `Provided` and the
// `Keep`, or the halt the run kept.
std::expected<std::pair<std::shared_ptr<const Provided>, Keep>, ledger::Halt> provided_after_plan(
    SurveyRun& run, const Before& before, const std::vector<std::string>& frames,
    const std::set<std::string>& album_keys, const std::atomic<bool>& stop, const BarCallback& bar);

}  // namespace zev::upload::survey
