#include "desktop/src/scan/calibration_photos.hpp"

#include <utility>
#include <variant>

namespace zev::scan {

calibration::Photos calibration_photos(const Index& rows) {
    calibration::Photos out;
    for (const auto& [id, row] : rows) {
        calibration::Photo photo{id, std::nullopt, calibration::CodeSeen::untried, 0, {}};
        if (row.meta) photo.shot = calibration::Shot{row.meta->body, row.meta->model, row.meta->shot_at_ms};
        if (const auto* decoded = std::get_if<CodeState::Decoded>(&row.code.value)) {
            photo.code = calibration::CodeSeen::decoded;
            photo.epoch_ms = decoded->epoch_ms;
            photo.session = decoded->session;
        } else if (std::holds_alternative<CodeState::None>(row.code.value)) {
            photo.code = calibration::CodeSeen::none;
        }
        out.emplace_hint(out.end(), id, std::move(photo));
    }
    return out;
}

}  // namespace zev::scan
