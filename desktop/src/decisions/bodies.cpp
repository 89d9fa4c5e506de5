/*
 * Registers the commands that hide photos, show them again, list the hidden ones and count those
 * on the provider. Each body takes its checked arguments from the invocation, passes them with the
 * scan work's state to a function of this namespace, and answers with the result as JSON.
 */
#include "desktop/src/decisions/bodies.hpp"

#include <string>

#include "desktop/src/decisions/hidden.hpp"
#include "desktop/src/ipc/transfer.hpp"

namespace zev::decisions {

using scan::ScanWork;

void register_hiding_bodies(ipc::Registry& registry, ipc::Reach<ScanWork> reach) {
    using ipc::Answer;
    using ipc::Invocation;
    // One body serves both commands. The flag is captured by value, because the body runs long
    // after this loop has ended.
    for (const bool hidden : {true, false}) {
        registry.add(
            hidden ? "hide_photos" : "unhide_photos", ipc::over_reach(reach, [hidden](ScanWork& s, Invocation& inv) {
                return Answer::value(
                    write_json(mark(s.job_scans(), s.whose(), ipc::checked_job(inv), ipc::checked_texts(inv, "photos"),
                                    hidden, s.wall_clock().wall_ms(), s.job_records())));
            }));
    }
    registry.add(
        "hidden_photos", ipc::over_reach(reach, [](ScanWork& s, Invocation& inv) {
            return Answer::value(wire::to_json(hidden_photos(s.job_scans(), s.whose(), ipc::checked_job(inv))));
        }));
    registry.add("photos_on_provider", ipc::over_reach(reach, [](ScanWork& s, Invocation& inv) {
                     return Answer::value(json::Out(photos_on_provider(s.job_scans(), s.whose(), ipc::checked_job(inv),
                                                                       ipc::checked_texts(inv, "photos"))));
                 }));
}

}  // namespace zev::decisions
