/*
 * Lets one command stop a survey that another is running. An asked survey registers a shared flag
 * under its job, the read receives that flag in its hooks, and a stop command finds it by job and
 * sets it. The mutex guards only the map; the flag is atomic and can be polled without the lock.
 */
#include "desktop/src/upload/survey/stops.hpp"

#include "wire/records.hpp"

namespace zev::upload::survey {

StopFlag SurveyStops::begin(JobId job, bool asked) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    if (asked) {
        std::lock_guard lock(mutex_);
        flags_.insert_or_assign(job, flag);
    }
    return flag;
}

void SurveyStops::end(JobId job, const StopFlag& flag) {
    std::lock_guard lock(mutex_);
    auto it = flags_.find(job);
    // If survey B registered over survey A, A's end finds B's flag here and leaves it, so B can
    // still be stopped.
    if (it != flags_.end() && it->second == flag) flags_.erase(it);
}

void SurveyStops::stop(JobId job) {
    std::lock_guard lock(mutex_);
    if (auto it = flags_.find(job); it != flags_.end()) it->second->store(true, std::memory_order_seq_cst);
}

json::Out write_json(const SurveyBar& bar) {
    return wire::to_json(wire::SurveyProgress{.done = bar.done, .of = bar.of});
}

BarCallback progress_over(std::optional<ipc::Channel> channel) {
    // Copies of the callback share this one channel; without a channel each bar is dropped.
    auto shared = std::make_shared<std::optional<ipc::Channel>>(std::move(channel));
    return [shared](SurveyBar bar) {
        if (*shared) (*shared)->send(write_json(bar));
    };
}

std::function<HeldSlot()> hold_over(scan::Scans& scans, JobId job) {
    return [&scans, job]() -> HeldSlot {
        auto taken = scans.take_or_holder(job, scan::kind::upload_survey);
        if (!taken) return nullptr;
        return std::make_unique<scan::Slot>(std::move(taken->slot));
    };
}

json::Out survey_upload(SurveyStops& stops, scan::Scans& scans, JobId job, bool asked, bool fresh,
                        std::optional<ipc::Channel> progress, const SheetReader& read) {
    StopFlag flag = stops.begin(job, asked);
    SurveyNeeds hooks{flag, progress_over(std::move(progress)), hold_over(scans, job)};
    confirm::ReadResult result =
        read(job, fresh ? confirm::Freshness::refresh : confirm::Freshness::recent, asked, hooks);
    // For an unasked survey this removes nothing, since its flag was never registered.
    stops.end(job, flag);
    hooks = {};
    return surveying(result);
}

json::Out stop_upload_survey(SurveyStops& stops, JobId job) {
    stops.stop(job);
    return json::Out();
}

}  // namespace zev::upload::survey
