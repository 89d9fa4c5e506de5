#pragma once

// The onboarding commands: the tips the page shows, the welcome at a first
// launch and where this machine stands with the practice day. They read the
// `onboarding::Onboarding` of the data directory from the application state;
// where there is none (no data directory could be resolved) each answers its
// default and keeps nothing.

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::onboarding {

// `tips`, `retire_tip`, `welcome_owed`, `welcome_continued`, `guide` and
// `decline_practice` (which tells every window "guide-changed").
void register_bodies(ipc::Registry& registry);

}  // namespace zev::onboarding
