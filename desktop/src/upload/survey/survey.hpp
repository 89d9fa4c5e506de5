#pragma once

// The upload survey's platform side and the memory around it: the first
// platform reading (passwords, status and albums at once, or a young kept
// reading in their place), the remembered photo file states taken from and
// written back to the job's "upload.digests.json" (written only while the
// survey holds the machine's job slot), the second reading with its progress
// bar, and the keep step that stores a finished reading for the next survey.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/scan/disk.hpp"
#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload/engine/uploads.hpp"
#include "desktop/src/upload/confirm/digests.hpp"
#include "desktop/src/upload/survey/provided.hpp"
#include "desktop/src/upload/survey/stops.hpp"

namespace zev::upload::survey {

// The first platform reading. With a kept reading under `recent`, the kept
// one stands in and nothing is asked; otherwise the job's passwords, status
// and albums are read at once (the kept reading, under `any_age`, beside them).
std::expected<Before, ledger::Halt> first_reading(
    SurveyRun& base, const std::optional<std::pair<std::shared_ptr<const Provided>, net::Clock::Instant>>& kept,
    confirm::Freshness freshness);

// The run's file states as the digests file keeps them, and back.
confirm::RememberedFiles remembered_of(
    const std::map<std::string, std::pair<confirm::FileTime, naming::FrameNow>>& nows);
std::map<std::string, std::pair<confirm::FileTime, naming::FrameNow>> nows_of(const confirm::RememberedFiles& states);

// The jobs whose file states a survey could not write.
class Unremembered {
public:
    bool contains(JobId job) const;
    void mark(JobId job, bool unremembered);

private:
    mutable std::mutex mutex_;
    std::set<JobId> jobs_;
};

enum class Remembering : std::uint8_t { unchanged, dropped, written, slot_held, failed };

// Writes the states of the frames when they differ from `before` or the job
// is unremembered, and only while the engine's dropped count is still the
// one the survey began with; the write happens under the slot `hold` grants.
Remembering remember_states(JobId job, const scan_dir::ScanDir& dir, engine::JobRun& run,
                            const std::vector<std::string>& frames, const confirm::RememberedFiles& before,
                            const confirm::RememberedFiles& after, bool dropped_unchanged, Unremembered& unremembered,
                            const std::function<HeldSlot()>& hold, const struct timespec& worked_out_from);

// What the platform side of a survey needs beside its runs.
struct SurveyPlatform {
    JobId job;
    const scan_dir::ScanDir& dir;
    SurveyNeeds hooks;
    Unremembered& unremembered;
    std::function<std::uint64_t()> digests_dropped;  // the engine's count for the job now
    std::uint64_t dropped_at_start = 0;
};

// Steps from the remembered states to the second reading's answer: states
// from the slot (or the digests file when it is empty) into the survey run,
// the reading after the plan, the states taken back into the slot and
// remembered, then the reading's halt, then a stop.
std::expected<std::pair<std::shared_ptr<const Provided>, Keep>, ledger::Halt> read_after_plan(
    SurveyPlatform& platform, SurveyRun& survey, const Before& before, const std::vector<std::string>& frames,
    const std::set<std::string>& album_keys, confirm::RememberedFiles& slot);

// The generation a caller reads when it begins.
std::uint64_t generation_of(engine::Uploads& engine, JobId job);
// Stores the reading unless the job was forgotten since `generation`.
bool keep_reading(engine::Uploads& engine, JobId job, std::string made_for, std::string with, net::Clock::Instant at,
                  std::shared_ptr<const Provided> provided, std::uint64_t generation);

}  // namespace zev::upload::survey
