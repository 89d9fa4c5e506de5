#pragma once

// The back end's command table as the tests call it: a state of the test's
// own, every call run to its end on the calling thread, the page's callbacks
// (channel messages) kept, and the events the commands emit kept in order.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/ipc/events.hpp"

namespace zev::app::testing {

// A page that keeps the argument of every callback run in it.
class RecordingPage final : public ipc::Page {
public:
    void run_callback(std::uint32_t, std::string json_argument) override {
        std::lock_guard lock(mutex);
        runs.push_back(std::move(json_argument));
    }
    // The arguments kept so far, taken away.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(runs, {});
    }
    std::mutex mutex;
    std::vector<std::string> runs;
};

struct Back {
    std::shared_ptr<ipc::AppState> state = std::make_shared<ipc::AppState>();
    ipc::Dispatcher dispatcher{app::built_bodies(), [](std::function<void()> task) { task(); }, state};
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
    std::mutex lock;
    // The events emitted, as (name, payload), in order.
    std::vector<std::pair<std::string, std::string>> events;

    Back() {
        auto registry = std::make_shared<ipc::EventRegistry>();
        EXPECT_FALSE(ipc::register_events(*registry));
        state->manage<ipc::EventRegistry>(registry);
        state->manage(
            std::make_shared<ipc::Events>(registry, [this](const std::string& name, const std::string& payload) {
                std::lock_guard held(lock);
                events.emplace_back(name, payload);
            }));
    }

    // The answer of one call from the main window.
    ipc::Answer call(std::string command, std::string_view payload = "{}") {
        auto parsed = json::parse(payload);
        EXPECT_TRUE(parsed) << payload;
        std::optional<ipc::Answer> answer;
        ipc::invoke(dispatcher, ipc::Call{std::move(command), parsed ? std::move(*parsed) : json::Value(), "main", page,
                                          [&answer](ipc::Answer a) { answer = std::move(a); }});
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(ipc::Answer{false, "null"});
    }
    // The JSON text of an answer that must not be refused.
    std::string text(std::string command, std::string_view payload = "{}") {
        const ipc::Answer answer = call(command, payload);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.json;
        return answer.json;
    }
    nlohmann::json value(std::string command, std::string_view payload = "{}") {
        return nlohmann::json::parse(text(std::move(command), payload));
    }
};

}  // namespace zev::app::testing
