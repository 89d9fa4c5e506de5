#pragma once

// A commit's and a restore's progress as the page receives it while the
// command runs: the step record (`CommitStep`), the sink it is told to
// (`Telling`, with the IPC progress channel as the application's sink) and the
// counter the write pass's workers advance (`Progress`).

#include <cstdint>
#include <mutex>
#include <variant>

#include "core/json/strict.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "wire/types.hpp"

namespace zev::commit {

struct CommitStep {
    struct Preparing {};
    struct Written {
        std::uint32_t done = 0;
        std::uint32_t of = 0;
    };
    struct PutBack {
        std::uint32_t done = 0;
        std::uint32_t of = 0;
    };
    std::variant<Preparing, Written, PutBack> value;
};
wire::CommitStep to_wire(const CommitStep& step);
// {"step":"preparing"}, {"step":"written","detail":{"done":1,"of":4}}, ...
json::Out write_json(const CommitStep& step);

class Telling {
public:
    virtual ~Telling() = default;
    // Never fails: a step that cannot be delivered is dropped.
    virtual void step(const CommitStep& step) = 0;
};

// The page's progress channel.
class ChannelTelling final : public Telling {
public:
    explicit ChannelTelling(ipc::Channel channel) : channel_(std::move(channel)) {}
    void step(const CommitStep& step) override;

private:
    ipc::Channel channel_;
};

// One pass's counter: `of` fixed, `done` advanced and told under one lock, so
// the steps reach the sink in strictly increasing order.
class Progress {
public:
    Progress(Telling& telling, std::uint32_t of) : telling_(telling), of_(of) {}
    void one_more();

private:
    Telling& telling_;
    std::mutex lock_;
    std::uint32_t done_ = 0;
    std::uint32_t of_ = 0;
};

}  // namespace zev::commit
