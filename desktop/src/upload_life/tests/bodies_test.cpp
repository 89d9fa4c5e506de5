/*
 * Calls the upload lifecycle's command bodies by name with JSON text and compares the answers. The
 * bodies hold no upload state of their own: they find it in the AppState passed with the call, so
 * what a test has managed beforehand decides the answer. The first test runs against a scratch
 * directory on disk, the second against a fake engine whose run is carried out by a real runtime
 * and counted once that runtime is joined.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "desktop/src/ipc/commands.hpp"
#include "desktop/src/upload_life/awake.hpp"
#include "desktop/src/upload_life/bodies.hpp"
#include "desktop/src/upload_life/run.hpp"

namespace zev::upload::life {
namespace ZEV_TEST_FILE {

// The lifecycle's bodies as its registration hands them over.
ipc::Bodies life_bodies(std::function<std::optional<std::filesystem::path>()> data_dir = {}) {
    ipc::Registry registry;
    register_bodies(registry, std::move(data_dir));
    auto bodies = std::move(registry).take();
    // A non-fatal check, because the ASSERT forms need a function returning void; on failure an
    // empty map goes back and the later lookup by name throws.
    EXPECT_TRUE(bodies);
    return bodies ? std::move(*bodies) : ipc::Bodies{};
}

ipc::Answer call(const ipc::Bodies& bodies, std::string_view name, const char* arguments,
                 std::shared_ptr<ipc::AppState> state) {
    const auto parsed = json::parse(arguments);
    EXPECT_TRUE(parsed);
    // The name must be a known command, as the result of the lookup is dereferenced directly.
    ipc::Invocation invocation(*ipc::find_command(name), *parsed, "settings", std::nullopt, std::move(state));
    return bodies.at(std::string(name))(invocation);
}

TEST(LifeCommands, KeepAwakeAnswersWhatTheProcessHoldsAndTheChoiceIsWrittenFirst) {
    const auto dir = std::filesystem::temp_directory_path() / ("zev-life-bodies-" + std::to_string(::getpid()));
    // A process id can come round again, so leftovers under the same name are cleared before the
    // first call.
    std::filesystem::remove_all(dir);
    auto bodies = life_bodies([&] { return std::optional(dir); });
    auto state = std::make_shared<ipc::AppState>();
    EXPECT_FALSE(call(bodies, "keep_awake", "{}", state).ok);  // no Activity registered
    state->manage(std::make_shared<Activity>(std::make_unique<Unheld>(), false));
    EXPECT_EQ(call(bodies, "keep_awake", "{}", state), ipc::Answer::value(false));
    EXPECT_EQ(call(bodies, "choose_keep_awake", R"({"keepAwake":true})", state),
              ipc::Answer::value(json::Out{{"outcome", "kept"}, {"detail", true}}));
    EXPECT_EQ(call(bodies, "keep_awake", "{}", state), ipc::Answer::value(true));
    EXPECT_EQ(call(bodies, "choose_keep_awake", R"({"keepAwake":false})", state),
              ipc::Answer::value(json::Out{{"outcome", "kept"}, {"detail", false}}));
    // The file stands for the choice not to keep awake, so it is looked for after the false
    // choice.
    EXPECT_TRUE(std::filesystem::exists(dir / "LetSleepWhileUploading"));
    std::filesystem::remove_all(dir);
}

TEST(LifeCommands, RetryAnswersNullAndAsksForARun) {
    struct Engine : QueueEngine {
        std::atomic<int> ran = 0;
        std::uint64_t progress_total() override { return 0; }
        std::optional<std::string> whose() override { return "a"; }
        RunOutcome run(const std::string&) override {
            ++ran;
            return {RunOutcome::RanOut{}};
        }
        void send_usage() override {}
        void pause_signed_out() override {}
        void changed() override {}
        void forget_logins() override {}
    };
    ipc::Runtime runtime(1);
    auto engine = std::make_shared<Engine>();
    auto state = std::make_shared<ipc::AppState>();
    state->manage(
        std::make_shared<Lifecycle>(Lifecycle{std::make_shared<Runs>(), engine, [] { return Instant{}; }, &runtime}));
    EXPECT_EQ(call(life_bodies(), "retry_uploads", "{}", state), ipc::Answer::null());
    // The run happens on the runtime's thread after the answer is given; without the join the
    // count could still be 0.
    runtime.join();
    EXPECT_EQ(engine->ran, 1);
}

}  // namespace
}  // namespace zev::upload::life
