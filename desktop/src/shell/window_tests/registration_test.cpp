// The application's whole registration, the back end's and the shell's
// together, as the start-up makes it: only commands of the table, each once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/ipc/commands.hpp"
#include "desktop/src/shell/bodies.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

TEST(WholeRegistration, RegistersEveryCommandOfTheTableOnce) {
    ipc::Registry registry;
    app::register_built_bodies(registry);
    // Nothing runs: the reach into the windows is never called.
    register_shell_bodies(registry, ShellNeeds{});
    EXPECT_EQ(app::faults_text(registry.faults()), "");
    auto bodies = std::move(registry).take();
    ASSERT_TRUE(bodies);
    std::vector<std::string> without_body;
    for (const ipc::Command& command : ipc::command_table())
        if (!bodies->contains(command.name)) without_body.push_back(command.name);
    EXPECT_EQ(without_body, std::vector<std::string>{});
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::shell
