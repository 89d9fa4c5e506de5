#pragma once

// Adopting photos already on the platform: a frame the record holds nothing
// for takes a copy of its photo that the run's kept album listings show in
// another album than the one it is planned for.

#include <functional>
#include <optional>
#include <span>

#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/naming/settle.hpp"

namespace zev::upload::albums {

using ::zev::provider::UploadFrame;

// Appends the adoptions `names::adopt_elsewhere` finds for the plan's frames
// that hold nothing, reading the current file of each frame `planned_album`
// does not skip; nothing when the run keeps no listing. The halt of an append.
std::optional<ledger::Halt> adopt_elsewhere(
    engine::JobRun& run, const std::function<naming::PlannedAlbum(const UploadFrame&)>& planned_album);
// As above for the plan's frames at `places` (ascending) alone, where every
// other frame is one `planned_album` skips.
std::optional<ledger::Halt> adopt_elsewhere(
    engine::JobRun& run, std::span<const std::size_t> places,
    const std::function<naming::PlannedAlbum(const UploadFrame&)>& planned_album);

}  // namespace zev::upload::albums
