/*
 * Registers handlers that look up shared state by key at the time of each call and return the
 * lookup's error when it fails; the work itself is done in the run and awake code.
 */
#include "desktop/src/upload_life/bodies.hpp"

#include <cstdlib>

#include "desktop/src/instance/instance.hpp"
#include "desktop/src/upload_life/awake.hpp"
#include "desktop/src/upload_life/run.hpp"

namespace zev::upload::life {

void register_bodies(ipc::Registry& registry, std::function<std::optional<std::filesystem::path>()> data_dir) {
    // The header's default argument is an empty function, and calling one throws, so it is
    // replaced before the lambda below copies it.
    if (!data_dir)
        data_dir = [] { return instance::data_directory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")); };
    registry.add("retry_uploads", [](ipc::Invocation& call) {
        auto life = call.state<Lifecycle>("life");
        if (!life) return life.error();
        return ipc::Answer::value(retry_uploads(**life));
    });
    registry.add("keep_awake", [](ipc::Invocation& call) {
        auto activity = call.state<Activity>("activity");
        if (!activity) return activity.error();
        return ipc::Answer::value((*activity)->chosen());
    });
    registry.add("choose_keep_awake", [data_dir](ipc::Invocation& call) {
        auto activity = call.state<Activity>("activity");
        if (!activity) return activity.error();
        const json::Value* keep = call.argument("keepAwake");
        // The directory is resolved anew on each call. A call without keepAwake counts as false,
        // which lets the computer sleep.
        return ipc::Answer::value(choose_keep_awake(data_dir(), **activity, keep && keep->as_bool()));
    });
    registry.add("has_lid", [](ipc::Invocation&) { return ipc::Answer::value(lid::has_lid()); });
}

}  // namespace zev::upload::life
