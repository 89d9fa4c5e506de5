/*
 * Keeps the activity's asking token from begin_asking until end_asking, under a mutex.
 */
#include "desktop/src/shell/awake.hpp"

namespace zev::shell {

bool ActivityBusy::begin_asking() {
    auto asking = activity_->begin_asking();
    // A refusal leaves the held token untouched.
    if (!asking) return false;
    std::lock_guard lock(mutex_);
    asking_.emplace(std::move(*asking));
    return true;
}

void ActivityBusy::end_asking() {
    std::lock_guard lock(mutex_);
    asking_.reset();
}

}  // namespace zev::shell
