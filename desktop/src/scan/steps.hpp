#pragma once

// What a scan tells the page: the progress steps of a running scan
// (`ScanStep`, sent through `Telling`), where a job's scan stands between
// runs (`ScanPhaseDto`), and the small records both carry: a camera body with
// its photo count (`BodyCountDto`), a photo drawn as a tile
// (`PhotoRefDto`) and a photo that yielded no reading (`UnreadableDto`).
// Also the two list builders over photo rows.
//
// JSON: tag under "step" / "phase", content under "detail", words in
// kebab-case, fields camelCase, every count an unsigned 32-bit number.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/scan/photo_row.hpp"
#include "wire/records.hpp"

namespace zev::scan {

using BodyCountDto = wire::BodyCountDto;
using PhotoRefDto = wire::PhotoRefDto;

using UnreadableDto = wire::UnreadableDto;
// A photo whose metadata would not read, as the page is told it.
UnreadableDto unreadable_dto(std::string id, photo::Container container, const photo::Unreadable& why);

// How far a running scan has got; JSON tag key "step".
using ScanStep = wire::ScanStep;

// Where the run reports its steps. The IPC layer's progress channel is the
// application's implementation; a step that cannot be delivered is dropped
// by the implementation and never reaches the run.
class Telling {
public:
    virtual ~Telling() = default;
    virtual void step(ScanStep step) = 0;
};

// Where a job's scan stands between runs; JSON tag key "phase".
using ScanPhaseDto = wire::ScanPhaseDto;

// Photo counts per body over the rows whose metadata reads, in ascending
// byte order of the body key; a body's model is that of its first row met.
std::vector<BodyCountDto> bodies_of(const Index& rows);
// The same over rows held elsewhere.
std::vector<BodyCountDto> bodies_of(const std::vector<const PhotoRow*>& rows);
// The files a walk reached: their ids in order, each once, with their paths
// (the walk's own, which outlive the list).
using Reached = std::vector<std::pair<std::string_view, const std::filesystem::path*>>;

// Calls `use` with each row whose id is in `reached`, in id order: both are
// walked side by side, each once.
template <class Reached, class Use>
void for_each_reached(const Index& rows, const Reached& reached, Use use) {
    auto next = reached.begin();
    for (const auto& [id, row] : rows) {
        while (next != reached.end() && next->first < id) ++next;
        if (next == reached.end()) return;
        if (next->first == id) use(row);
    }
}
// The same over the rows whose ids are in `reached`.
std::vector<BodyCountDto> bodies_among(const Index& rows, const Reached& reached);
// One entry per row without a reading, in id order.
std::vector<UnreadableDto> unreadable_of(const Index& rows);

// The reference the page draws a photo by: the row's id, its tile and
// thumbnail addresses for `job` (scheme form), body, model and shot instant.
PhotoRefDto photo_ref(JobId job, const PhotoRow& row, const photo::PhotoMeta& meta);

}  // namespace zev::scan
