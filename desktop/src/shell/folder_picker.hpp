#pragma once
// The system's folder picker on GTK: a native file chooser in folder mode,
// several folders allowed, run on the main thread while the caller waits.

#include <functional>

#include "desktop/src/scan/folders.hpp"

namespace zev::shell {

class GtkFolderPicker final : public scan::FolderPicker {
public:
    // `post` runs a job on the main thread's event loop (App::post).
    explicit GtkFolderPicker(std::function<void(std::function<void()>)> post) : post_(std::move(post)) {}

    // Blocks until the operator answers. Called on the main thread itself it
    // runs the chooser there; from any other thread it posts it and waits.
    scan::Picked pick() override;

private:
    std::function<void(std::function<void()>)> post_;
};

}  // namespace zev::shell
