#pragma once

// The shell's application object, shared by the files that make it up:
// shell.cpp assembles the process and runs it, schemes.cpp serves the
// `app`, `ipc` and `zev-thumb` schemes, windows.cpp opens and closes the
// windows and quits.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app/uploads_service.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/ipc/runtime.hpp"
#include "desktop/src/onboarding/onboarding.hpp"
#include "desktop/src/page/assets.hpp"
#include "desktop/src/page/context.hpp"
#include "desktop/src/shell/launch.hpp"
#include "desktop/src/shell/menus_bar.hpp"
#include "desktop/src/shell/notify.hpp"
#include "desktop/src/shell/shell.hpp"

namespace zev::shell {

constexpr const char* label_key = "zev-label";
constexpr const char* id_key = "zev-webview-id";
constexpr const char* view_key = "zev-view";
constexpr std::string_view app_origin = "app://localhost";

// Queues a job on the main loop from any thread; from the main thread too
// it runs later, never inside the caller.
inline void on_main(std::function<void()> job) {
    auto* boxed = new std::function<void()>(std::move(job));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

inline std::string label_of(WebKitWebView* view) {
    const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), label_key));
    return label ? label : "";
}

// The webview a window holds (the main window holds it below its menu bar).
inline GtkWidget* view_in(GtkWidget* window) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), view_key));
}

inline std::uint64_t id_of(WebKitWebView* view) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(view), id_key)));
}

class GtkApp final : public App {
public:
    GtkApp(page::Context context, TestNeeds hooks, Launch launch, ipc::Runtime& runtime)
        : context_(std::move(context)),
          hooks_(std::move(hooks)),
          started_(launch),
          runtime_(runtime),
          assets_(page::embedded_page(), context_.policy),
          state_(std::make_shared<ipc::AppState>()) {}

    // `data_dir`: where the webview keeps the page's storage, in a folder of
    // its own; none leaves WebKit its defaults.
    // The windows' context and the dispatcher; a fault that stops the start-up.
    std::optional<std::string> build(const std::optional<std::filesystem::path>& data_dir);
    // Lets a WebDriver session attach: each session is handed the main
    // window's view, made under automation when the switch was given.
    void allow_automation();
    // A WebDriver session's view: the main window's, when it is open.
    static WebKitWebView* view_for_session(WebKitAutomationSession*, gpointer self);
    void open_main();
    bool setup();

    void post(std::function<void()> job) override { on_main(std::move(job)); }
    void bring_forward() override;
    void close_window(const std::string& label) override;
    void snapshot(const std::string& label, std::string png_path, std::function<void(bool)> done) override;
    void quit_unless_kept_uploading() override;
    ipc::AppState& state() override { return *state_; }

    int exit_status() const { return exit_status_; }

    // An update's restart: asks the loop to end and waits while the way out
    // runs `start` (which comes back only when the new program could not be
    // started; the loop then runs again). Once the loop is over for good it
    // runs at once. From any thread but the main one.
    bool restart_on_way_out(const std::function<void()>& start) {
        auto came_back = std::make_shared<std::promise<void>>();
        auto answered = came_back->get_future();
        {
            std::lock_guard lock(restart_lock_);
            if (loop_over_) {
                std::fflush(nullptr);
                start();
                return false;
            }
            restart_ = Restart{start, came_back};
        }
        on_main([this] { quit(0); });
        answered.wait();
        return false;
    }
    // The way out's restart, if one is asked for; with none, the loop is
    // over for good.
    struct Restart {
        std::function<void()> start;
        std::shared_ptr<std::promise<void>> came_back;
    };
    std::optional<Restart> take_restart() {
        std::lock_guard lock(restart_lock_);
        if (!restart_) loop_over_ = true;
        return std::exchange(restart_, std::nullopt);
    }
    // After a restart that came back: the loop runs on as before.
    void run_on() {
        quitting_ = false;
        exit_status_ = 0;
    }

    // Ends every page's web process, once the loop is over for good. A page
    // whose script has stopped answering would otherwise hear that the
    // program is gone only when it next answers, and run on by itself.
    void end_pages() {
        for (const auto& [id, view] : webviews_) webkit_web_view_terminate_web_process(view);
    }

    // Ends the upload side's long-lived work and the launch task's waits;
    // called once the loop has ended.
    void stop_uploads() {
        upload_tasks_.reset();
        if (launch_) launch_->stop();
    }

private:
    // `scripts` run in the new window's page before any of its own.
    GtkWidget* open_window(const page::WindowConfig& config, const std::vector<std::string>& scripts = {});
    // Gives a window just opened from a menu the keyboard.
    void present_new(GtkWidget* window);
    // The settings window brought forward, made first where there is none.
    void show_settings();
    // The practice photo day: brought forward, or made with the platform's
    // words, the drawn symbols and the colours handed to it.
    void show_practice();
    // Whether the practice window may go to `target`; carries out its two
    // sentinel addresses.
    void decide_practice_navigation(WebKitPolicyDecision* decision, std::string_view target);
    // Sets a flag of where this machine stands with practice and tells every
    // window; nothing without a data directory.
    void record_guide(onboarding::guide::Flag flag);
    void serve_app(WebKitURISchemeRequest* request);
    void serve_ipc(WebKitURISchemeRequest* request);
    void serve_thumb(WebKitURISchemeRequest* request);
    void deliver_event(const std::string& name, const std::string& payload);
    bool on_close_request(GtkWidget* window);
    void window_gone(GtkWidget* window);
    void quit(int status);
    bool busy() const;
    void start_uploads(const std::shared_ptr<const ipc::Events>& events);
    // Whether any window has the focus, kept from the windows' own signals.
    void focus_moved();
    // The window labelled so; none when it is not open.
    GtkWidget* window_labelled(const std::string& label) const;

    page::Context context_;
    TestNeeds hooks_;
    Launch started_;
    ipc::Runtime& runtime_;
    page::Assets assets_;
    std::shared_ptr<ipc::AppState> state_;
    ipc::EventHub hub_;
    ipc::Handler handler_;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, GtkWidget*> windows_;         // by label
    std::map<std::uint64_t, WebKitWebView*> webviews_;  // by id
    std::uint64_t next_webview_ = 1;
    int exit_status_ = 0;
    bool quitting_ = false;  // an exit was asked for; nothing asks again
    std::atomic<bool> focused_{false};
    std::unique_ptr<Notices> notices_;
    std::unique_ptr<app::UploadTasks> upload_tasks_;
    std::shared_ptr<std::atomic<bool>> practice_in_front_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<MenuBar> menu_bar_;
    std::shared_ptr<LaunchTask> launch_;
    std::mutex restart_lock_;
    std::optional<Restart> restart_;
    bool loop_over_ = false;
};

}  // namespace zev::shell
