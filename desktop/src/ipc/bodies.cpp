#include "desktop/src/ipc/bodies.hpp"

namespace zev::ipc {

Bodies built_bodies() {
    Bodies bodies;
    // The word every sentence uses for this hardware.
    bodies.emplace("device_noun", [](Invocation&) { return Answer::value("computer"); });
    return bodies;
}

}  // namespace zev::ipc
