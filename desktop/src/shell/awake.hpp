#pragma once

// The quit question's view of the `Activity`: quitting asks first while a
// queue run or a keep-awake hold is outstanding, one question at a time.

#include <memory>
#include <mutex>
#include <optional>

#include "desktop/src/shell/shell.hpp"
#include "desktop/src/upload_life/awake.hpp"

namespace zev::shell {

class ActivityBusy final : public Busy {
public:
    explicit ActivityBusy(std::shared_ptr<upload::life::Activity> activity) : activity_(std::move(activity)) {}
    bool uploading() const override { return activity_->busy(); }
    bool begin_asking() override;
    void end_asking() override;

private:
    std::shared_ptr<upload::life::Activity> activity_;
    std::mutex mutex_;
    std::optional<upload::life::Asking> asking_;
};

}  // namespace zev::shell
