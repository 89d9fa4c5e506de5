/*
 * Converts the scan directory's records into the types the clock core works on, and gives photos
 * their image addresses on the way to the page. calibrate_rows is the main path: operator lines go
 * through calibration_inputs, screen lines through kept_screens, and both meet the photos of the
 * index in calibrate_job. Those two conversions are also used without it, when a dismissal needs
 * the unheard screens alone. Everything worked on comes in as an argument.
 */
#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/calibration/view_json.hpp"

#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "wire/records.hpp"

namespace zev::calibration {

namespace last_scan = scan::last_scan;
using scan::calibration_photos;
using scan::Index;
using scan::Kept;
using scan::OperatorInput;
using scan::PhotoRow;
using scan::ScreenLine;

// Gives one input for each line, in the same order. The instant a typed line was kept at is not
// carried over.
std::vector<clock::Input> calibration_inputs(std::span<const OperatorInput> lines) {
    std::vector<clock::Input> out;
    out.reserve(lines.size());
    for (const OperatorInput& line : lines) {
        std::visit(
            [&out](const auto& arm) {
                using T = std::decay_t<decltype(arm)>;
                using In = clock::Input;
                if constexpr (std::is_same_v<T, OperatorInput::Typed>) {
                    out.push_back(In{In::Typed{arm.photo, arm.device, arm.hh_mm_ss}});
                } else if constexpr (std::is_same_v<T, OperatorInput::Picked>) {
                    out.push_back(In{In::Picked{arm.photo, arm.decoded}});
                } else if constexpr (std::is_same_v<T, OperatorInput::Designated>) {
                    out.push_back(In{In::Designated{arm.photo}});
                } else {
                    // Takes whatever arm is not tested above, so a new arm of OperatorInput that
                    // has a photo would compile and count as an exclusion until it gets its own
                    // branch.
                    out.push_back(In{In::Excluded{arm.photo}});
                }
            },
            line.value);
    }
    return out;
}

std::vector<clock::KeptScreen> kept_screens(std::span<const ScreenLine> lines) {
    std::vector<clock::KeptScreen> out;
    out.reserve(lines.size());
    for (const ScreenLine& line : lines) {
        using Kept = clock::KeptScreen;
        if (const auto* seen = std::get_if<ScreenLine::Seen>(&line.value)) {
            out.push_back(Kept{Kept::Seen{seen->session, seen->body, seen->shot_at_ms}});
        } else {
            // std::get throws on an arm other than Dismissed, so a third kind of screen line needs
            // its own test before this one.
            out.push_back(Kept{Kept::Dismissed{std::get<ScreenLine::Dismissed>(line.value).session}});
        }
    }
    return out;
}

clock::Calibrated calibrate_rows(const Index& rows, std::span<const OperatorInput> inputs,
                                 std::span<const ScreenLine> screens, const clock::Phones& phones) {
    const auto inputs_read = calibration_inputs(inputs);
    const auto screens_kept = kept_screens(screens);
    return clock::calibrate_job(calibration_photos(rows), inputs_read, screens_kept, phones);
}

clock::AddressOf addresses_in(JobId job, const Index& rows) {
    // The returned function holds `rows` by reference and must not outlive the index; the job is
    // copied in.
    return [job, &rows](const clock::PhotoRef& ref) {
        const auto row = rows.find(ref.id);
        if (row == rows.end()) return clock::ImageAddresses{};
        const std::string key = last_scan::thumb_key_of(row->second);
        return clock::ImageAddresses{images::address(false, job, key, images::Kind::tile),
                                     images::address(false, job, key, images::Kind::thumbnail)};
    };
}

json::Out photo_ref_json(JobId job, const PhotoRow& row) {
    // A row without a shot reading still gives a reference, with an empty body and model and a
    // shot time of 0.
    const clock::PhotoRef ref{row.id, row.meta ? row.meta->body : std::string{},
                              row.meta ? row.meta->model : std::string{}, row.meta ? row.meta->shot_at_ms : 0};
    const std::string key = last_scan::thumb_key_of(row);
    // The lookup ignores its argument because the row is already in hand; the addresses are built
    // just as addresses_in builds them.
    return wire::to_json(calibration::to_wire(ref, [&](const clock::PhotoRef&) {
        return clock::ImageAddresses{images::address(false, job, key, images::Kind::tile),
                                     images::address(false, job, key, images::Kind::thumbnail)};
    }));
}

}  // namespace zev::calibration
