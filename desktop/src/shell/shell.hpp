#pragma once

// The window shell on GTK 3 and WebKitGTK: process assembly (`run`), the
// labelled webview windows, the page served from the `app` scheme, invoke
// over the `ipc` scheme, events and channel messages back to the pages, the
// `zev-thumb` scheme, window events and quitting.
//
// Only this part of the application links GTK and WebKit.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/ipc/dispatch.hpp"

namespace zev::shell {

class App;

// What a test may add to a run. The application itself passes none of it.
struct TestNeeds {
    // Scripts added to every page after the shell's own bridge.
    std::vector<std::string> page_scripts;
    // Messages a page posts to `window.webkit.messageHandlers.zevTest`.
    std::function<void(App&, const std::string&)> on_page_message;
    // Messages a page posts to `window.webkit.messageHandlers.zevAsk`, whose
    // promise the page awaits: it settles when `reply` is called, or at the
    // latest once every copy of `reply` is gone. On the main thread.
    std::function<void(App&, const std::string&, std::function<void()> reply)> on_page_ask;
    // Hears the address of each navigation of the practice window as its
    // policy decides it. On the main thread.
    std::function<void(App&, const std::string& address)> on_practice_navigation;
    // Command bodies added to (or replacing) the ones this build has.
    ipc::Bodies bodies;
    // Runs at the end of setup, on the main thread.
    std::function<void(App&)> after_setup;
    // Hears that the page of the window `label` stopped (its web process
    // ended): it will post nothing more. On the main thread.
    std::function<void(App&, const std::string& label)> on_page_gone;
    // The installed program an update swaps and starts again, in place of
    // the running program's own.
    std::optional<std::filesystem::path> program;
};

// Whether uploads are running: quitting then asks first. Registered by the
// upload subsystem; when none is registered nothing is ever busy.
class Busy {
public:
    virtual ~Busy() = default;
    virtual bool uploading() const = 0;
    // At most one quit question at a time: false when one is asked already.
    virtual bool begin_asking() = 0;
    virtual void end_asking() = 0;
};

class App {
public:
    virtual ~App() = default;
    // Runs `job` on the main thread's event loop; callable from any thread.
    virtual void post(std::function<void()> job) = 0;
    // Un-minimises, shows and focuses the `main` window; from any thread.
    virtual void bring_forward() = 0;
    // Asks every window to close, as the window's own close button does.
    virtual void close_window(const std::string& label) = 0;
    // Writes what the window labelled so shows, its visible part, as a PNG
    // file; `done` hears whether it was written, on the main thread.
    virtual void snapshot(const std::string& label, std::string png_path, std::function<void(bool)> done) = 0;
    // Quits, unless uploads run: then the quit question decides.
    virtual void quit_unless_kept_uploading() = 0;
    virtual ipc::AppState& state() = 0;
};

// How the process was started, from its command line.
struct Launch {
    // "--automation", known only to builds configured for tests: a WebDriver
    // session may drive the main window. The WebDriver service
    // (WebKitWebDriver) starts the program with this and names its own
    // loopback inspector address in the environment; without the switch no
    // session can attach.
    bool automation = false;
};

// Reads the switches this program knows; others are ignored.
Launch launch_from(int argc, const char* const* argv);

// Process entry: assembles the shell and runs its event loop. Answers the
// exit status (0 after quitting or after handing over to the running copy,
// 1 when start-up failed, 101 when the configuration could not be built).
int run(TestNeeds hooks = {}, Launch launch = {});

}  // namespace zev::shell
