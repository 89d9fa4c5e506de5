#pragma once

// The command bodies this build has, each registered by the module that owns
// it. Every other command of the table answers that it is not available.

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::app {

// Registers the back end's bodies: every module's, in one list. The shell
// adds its window bodies to the same registry.
void register_built_bodies(ipc::Registry& registry);

// The back end's bodies alone. A refused registration is a programming fault
// (the table is constant): it is reported and stops the process.
ipc::Bodies built_bodies();

// Each refusal, one sentence a line.
std::string faults_text(const std::vector<ipc::RegistryError>& faults);

}  // namespace zev::app
