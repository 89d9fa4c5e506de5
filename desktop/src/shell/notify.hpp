#pragma once

// Upload notices through the desktop's notification server (libnotify). A
// click on a notice hands its identifier back; the job it names is shown.

#include <functional>
#include <memory>
#include <string>

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/upload_life/platform.hpp"

namespace zev::shell {

class Notices {
public:
    using Clicked = std::function<void(const std::string& identifier)>;
    // Connects to the notification server of the session bus; null when
    // libnotify cannot start. Clicks arrive on the thread that runs the
    // default main context (the window's main loop).
    static std::unique_ptr<Notices> start(Clicked clicked);
    ~Notices();
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;

    // Posts one notice, with a default action that is its click. A server
    // that refuses it drops it without a word. Call on the main thread.
    void post(const upload::life::Notice& notice);

private:
    explicit Notices(Clicked clicked) : clicked_(std::make_shared<const Clicked>(std::move(clicked))) {}
    // Shared with every posted notice, which may be clicked at any later time.
    std::shared_ptr<const Clicked> clicked_;
};

// The click handler: for an identifier that names a job, brings the windows
// forward and emits "show-uploaded-job" with the job; otherwise nothing.
Notices::Clicked show_uploaded_job(std::shared_ptr<const ipc::Events> events, std::function<void()> bring_forward);

}  // namespace zev::shell
