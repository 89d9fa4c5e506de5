/*
 * Registers the calibration commands by name and turns each call's arguments into a call on the
 * calibration functions. Every body goes through `over_the_scans`, which reaches the work, checks
 * the job and passes on the scans with what the call gathers. The bodies keep no state of their
 * own, and their results go back as JSON.
 */
#include "desktop/src/calibration/bodies.hpp"

#include "desktop/src/ipc/transfer.hpp"

namespace zev::calibration {
namespace {

using ipc::Answer;
using ipc::Invocation;
using Call = calibration::CalibrationCall;

// A command's body: `f` over the job's scans and what the call gathers.
template <class F>
ipc::Body over_the_scans(const ipc::Reach<CalibrationWork>& reach, F f) {
    // The scans and the gathered call are arguments of one function call, and C++ does not fix
    // which is evaluated first, so neither may rely on the other having run.
    return ipc::over_reach(reach, [f](CalibrationWork& work, Invocation& inv) -> Answer {
        return Answer::value(f(work.calibration_scans(), work.calibration_call(ipc::checked_job(inv)), inv));
    });
}

}  // namespace

// The command names and argument keys such as "atMs" are matched as text against what the caller
// sends, so renaming one here means renaming it there too.
void register_bodies(ipc::Registry& registry, ipc::Reach<CalibrationWork> reach) {
    using ipc::checked_bool;
    using ipc::checked_instant;
    using ipc::checked_text;
    using ipc::checked_texts;
    registry.add(
        "calibration_candidates", over_the_scans(reach, [](scan::Scans& scans, const Call& call, Invocation& inv) {
            // The candidates are written with `wire::to_json`, while the other commands here
            // answer through `calibration::write_json`.
            return wire::to_json(
                calibration::calibration_candidates(scans, call, checked_text(inv, "body"), checked_text(inv, "device"),
                                                    checked_instant(inv, "atMs"), checked_bool(inv, "wholeDay")));
        }));
    registry.add("try_photo_as_calibration",
                 over_the_scans(reach, [](scan::Scans& scans, const Call& call, Invocation& inv) {
                     return calibration::write_json(
                         calibration::try_photo_as_calibration(scans, call, checked_text(inv, "photo")));
                 }));
    registry.add("read_calibration_by_eye",
                 over_the_scans(reach, [](scan::Scans& scans, const Call& call, Invocation& inv) {
                     // `ByEye` is filled by position, and its three values are all read as text,
                     // so a swapped pair would still compile. The braces evaluate from left to
                     // right: photo, device, then time.
                     return calibration::write_json(calibration::read_calibration_by_eye(
                         scans, call,
                         calibration::ByEye{checked_text(inv, "photo"), checked_text(inv, "device"),
                                            checked_text(inv, "hhMmSs")}));
                 }));
    registry.add("designate_calibration_photo",
                 over_the_scans(reach, [](scan::Scans& scans, const Call& call, Invocation& inv) {
                     return calibration::write_json(
                         calibration::designate_calibration_photo(scans, call, checked_text(inv, "photo")));
                 }));
    registry.add(
        "dismiss_screen", over_the_scans(reach, [](scan::Scans& scans, const Call& call, Invocation& inv) {
            // This one is keyed by a session where the neighbouring commands take a photo.
            return calibration::write_json(calibration::dismiss_screen(scans, call, checked_text(inv, "session")));
        }));
    registry.add(
        "set_calibration_photos", over_the_scans(reach, [](scan::Scans& scans, const Call& call, Invocation& inv) {
            // The body, the device and the instant together name the pass, and the photos follow
            // as a list of texts.
            return calibration::write_json(calibration::set_calibration_photos(
                scans, call,
                calibration::Pass{checked_text(inv, "body"), checked_text(inv, "device"), checked_instant(inv, "atMs")},
                checked_texts(inv, "photos")));
        }));
}

}  // namespace zev::calibration
