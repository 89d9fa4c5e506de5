/*
 * Turns the scan's rows into the photos that clock calibration reads, one per row under the same
 * id.
 */
#include "desktop/src/scan/calibration_photos.hpp"

#include <utility>
#include <variant>

namespace zev::scan {

clock::Photos calibration_photos(const Index& rows) {
    clock::Photos out;
    for (const auto& [id, row] : rows) {
        clock::Photo photo{id, std::nullopt, clock::CodeSeen::untried, 0, {}};
        if (row.meta) photo.shot = clock::Shot{row.meta->body, row.meta->model, row.meta->shot_at_ms};
        // Any state other than these two leaves the photo untried, with epoch 0 and an empty
        // session.
        if (const auto* decoded = std::get_if<CodeState::Decoded>(&row.code.value)) {
            photo.code = clock::CodeSeen::decoded;
            photo.epoch_ms = decoded->epoch_ms;
            photo.session = decoded->session;
        } else if (std::holds_alternative<CodeState::None>(row.code.value)) {
            photo.code = clock::CodeSeen::none;
        }
        // The end hint saves a search when ids arrive in ascending order.
        out.emplace_hint(out.end(), id, std::move(photo));
    }
    return out;
}

}  // namespace zev::scan
