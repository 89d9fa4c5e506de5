#pragma once

// The survey command's side: `SurveyStops`, the one registry per process of
// the stop flags of asked surveys, the survey's hooks (stop flag, progress
// over the page's channel, the job slot's hold), and the bodies of
// `survey_upload` and `stop_upload_survey`.

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload/survey/bar.hpp"

namespace zev::upload::survey {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

class SurveyStops {
public:
    // A new flag (false); an asked survey's replaces the job's registration.
    StopFlag begin(JobId job, bool asked);
    // Removes the job's registration only when it is this very flag.
    void end(JobId job, const StopFlag& flag);
    // Sets the job's registered flag, if any; the registration stays.
    void stop(JobId job);

private:
    std::mutex mutex_;
    std::map<JobId, StopFlag> flags_;
};

// A boxed guard of the machine's job slot; dropping it frees the slot.
using HeldSlot = std::unique_ptr<scan::Slot>;

struct SurveyNeeds {
    StopFlag stop;
    BarCallback progress;
    // The job slot as an upload survey, at once, or nothing when another holds it.
    std::function<HeldSlot()> hold;
};

// {"done":d,"of":o}
json::Out write_json(const SurveyBar& bar);
// Sends each bar on the channel; a failed send is ignored.
BarCallback progress_over(std::optional<ipc::Channel> channel);
// Takes the slot for the job as an upload survey, or nothing.
std::function<HeldSlot()> hold_over(scan::Scans& scans, JobId job);

// The upload sheet's read with the survey's hooks.
using SheetReader =
    std::function<confirm::ReadResult(JobId job, confirm::Freshness freshness, bool asked, const SurveyNeeds& hooks)>;

// The body of `survey_upload`: registers the flag, runs the read, ends the
// registration, answers `Surveying`.
json::Out survey_upload(SurveyStops& stops, scan::Scans& scans, JobId job, bool asked, bool fresh,
                        std::optional<ipc::Channel> progress, const SheetReader& read);
// The body of `stop_upload_survey`: null, whether or not anything stopped.
json::Out stop_upload_survey(SurveyStops& stops, JobId job);

}  // namespace zev::upload::survey
