#include "desktop/src/shell/shell.hpp"

#include <botan/mem_ops.h>
#include <botan/secmem.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <filesystem>
#include <optional>
#include <fmt/format.h>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/json/holding.hpp"
#include "core/user_agent/user_agent.hpp"
#include "desktop/src/config/configured.hpp"
#include "desktop/src/instance/instance.hpp"
#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/commit_bodies.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/look/bodies.hpp"
#include "desktop/src/shell/bodies.hpp"
#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/app/upload_bodies.hpp"
#include "desktop/src/ipc/runtime.hpp"
#include "desktop/src/onboarding/onboarding.hpp"
#include "desktop/src/onboarding/practice.hpp"
#include "desktop/src/shell/symbol_source.hpp"
#include "desktop/src/app/session.hpp"
#include "desktop/src/app/uploads_service.hpp"
#include "desktop/src/app/update_bodies.hpp"
#include "desktop/src/look/nouns.hpp"
#include "desktop/src/page/assets.hpp"
#include "desktop/src/page/context.hpp"
#include "desktop/src/scan/thumbs_scheme.hpp"
#include "desktop/src/shell/awake.hpp"
#include "desktop/src/shell/bridge_script.hpp"
#include "desktop/src/shell/folder_picker.hpp"
#include "desktop/src/shell/launch.hpp"
#include "desktop/src/shell/look.hpp"
#include "desktop/src/shell/menus_bar.hpp"
#include "desktop/src/shell/notify.hpp"
#include "desktop/src/shell/popup.hpp"
#include "desktop/src/upload_life/dock.hpp"

namespace zev::shell {
namespace {

constexpr const char* label_key = "zev-label";
constexpr const char* id_key = "zev-webview-id";
constexpr const char* view_key = "zev-view";
constexpr std::string_view app_origin = "app://localhost";

// Queues a job on the main loop from any thread; from the main thread too
// it runs later, never inside the caller.
void on_main(std::function<void()> job) {
    auto* boxed = new std::function<void()>(std::move(job));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string label_of(WebKitWebView* view) {
    const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), label_key));
    return label ? label : "";
}

// The webview a window holds (the main window holds it below its menu bar).
GtkWidget* view_in(GtkWidget* window) { return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), view_key)); }

std::uint64_t id_of(WebKitWebView* view) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(view), id_key)));
}

void finish(WebKitURISchemeRequest* request, guint status, const char* content_type, std::vector<std::uint8_t> bytes,
            const std::vector<std::pair<std::string, std::string>>& headers) {
    const auto size = static_cast<gint64>(bytes.size());
    auto* data = g_bytes_new(bytes.data(), bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* sent = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(sent, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, sent);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The request's body. A sign-in's body carries the password, so every buffer
// it passes through here is wiped before it is freed (the wiping allocator's
// buffers, as they grow and when they go).
Botan::secure_vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
    Botan::secure_vector<std::uint8_t> body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    std::uint8_t chunk[16384];
    for (;;) {
        const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (n <= 0) break;
        body.insert(body.end(), chunk, chunk + n);
    }
    Botan::secure_scrub_memory(chunk, sizeof chunk);
    g_object_unref(stream);
    return body;
}

// A page as the back end reaches it: callbacks run in its webview, on the
// main thread, as long as the webview lives.
class WebviewPage final : public ipc::Page {
public:
    explicit WebviewPage(WebKitWebView* view) { g_weak_ref_init(&view_, view); }
    ~WebviewPage() override { g_weak_ref_clear(&view_); }
    void run_callback(std::uint32_t callback, std::string json_argument) override;

private:
    GWeakRef view_;
};

void run_callback_in(WebKitWebView* view, std::uint32_t callback, const std::string& json_argument) {
    const std::string script = "window.__ZEV_IPC__ && window.__ZEV_IPC__.runCallback(" + std::to_string(callback) +
                               ", " + json_argument + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WebviewPage::run_callback(std::uint32_t callback, std::string json_argument) {
    // The weak reference is taken again on the main thread, where the
    // webview may already be gone.
    auto* holder = new GWeakRef;
    GObject* strong = static_cast<GObject*>(g_weak_ref_get(&view_));
    g_weak_ref_init(holder, strong);
    if (strong) g_object_unref(strong);
    on_main([holder, callback, json = std::move(json_argument)] {
        if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(holder))) {
            run_callback_in(view, callback, json);
            g_object_unref(view);
        }
        g_weak_ref_clear(holder);
        delete holder;
    });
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
    std::unique_ptr<ipc::UploadTasks> upload_tasks_;
    std::shared_ptr<std::atomic<bool>> practice_in_front_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<MenuBar> menu_bar_;
    std::shared_ptr<LaunchTask> launch_;
    std::mutex restart_lock_;
    std::optional<Restart> restart_;
    bool loop_over_ = false;
};

std::optional<std::string> GtkApp::build(const std::optional<std::filesystem::path>& data_dir) {
    ipc::Registry registry;
    ipc::register_built_bodies(registry);
    // The menu bar, its commands and the window commands.
    const MenusNeeds menus_access{
        .post = [](std::function<void()> job) { on_main(std::move(job)); },
        .window = [this](const std::string& label) -> GtkWidget* {
            auto it = windows_.find(label);
            return it == windows_.end() ? nullptr : it->second;
        },
        .view = [this](const std::string& label) -> GtkWidget* {
            auto it = windows_.find(label);
            return it == windows_.end() ? nullptr : view_in(it->second);
        },
    };
    register_shell_bodies(
        registry, ShellNeeds{
                      .look =
                          LookNeeds{
                              .post = [](std::function<void()> job) { on_main(std::move(job)); },
                              .in_front =
                                  [this](const std::string& label) {
                                      auto it = windows_.find(label);
                                      return it != windows_.end() && gtk_window_is_active(GTK_WINDOW(it->second));
                                  },
                          },
                      .popup =
                          PopupNeeds{
                              .post = [](std::function<void()> job) { on_main(std::move(job)); },
                              .focused_view = [this](const std::string& label) -> GtkWidget* {
                                  auto it = windows_.find(label);
                                  if (it == windows_.end() || !gtk_window_is_active(GTK_WINDOW(it->second)))
                                      return nullptr;
                                  return view_in(it->second);
                              },
                              .window_view = [this](const std::string& label) -> GtkWidget* {
                                  auto it = windows_.find(label);
                                  return it == windows_.end() ? nullptr : view_in(it->second);
                              },
                              .bring_forward = [this] { bring_forward(); },
                          },
                      .menus = menus_access,
                      .show_settings = [this] { show_settings(); },
                      .show_practice = [this] { show_practice(); },
                  });
    auto menus = register_menus(*this, runtime_, menus_access, data_dir, practice_in_front_);
    // Settings…, Practice Photo Day…, Show Tips and Reset Tips.
    menus->host.open_settings = [this] { on_main([this] { show_settings(); }); };
    menus->host.open_practice = [this] { on_main([this] { show_practice(); }); };
    menus->host.tips = [this](bool reset) -> std::optional<wire::Kept> {
        auto kept = state_->find<onboarding::Onboarding>();
        if (!kept) return std::nullopt;
        return (reset ? kept->reset_tips_pressed() : kept->toggle_tips()).to_wire();
    };
    menu_bar_ = std::make_unique<MenuBar>(menus,
                                          About{context_.product_name, context_.version, context_.description,
                                                context_.identifier, std::string(user_agent_contact_url)},
                                          menus_access, practice_in_front_);
    // A test's stand-ins go in place of the bodies they name.
    for (auto& [name, body] : hooks_.bodies) registry.replace(name, body);
    auto bodies = std::move(registry).take();
    if (!bodies) return "the command bodies do not match the table:\n" + ipc::faults_text(bodies.error());
    handler_ = ipc::fenced(ipc::Dispatcher(
        std::move(*bodies), [this](std::function<void()> task) { runtime_.post(std::move(task)); }, state_));

    if (data_dir) {
        const std::string data = (*data_dir / "WebKit").string();
        const std::string cache =
            (std::filesystem::path(g_get_user_cache_dir()) / "app.zev.desktop" / "WebKit").string();
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        web_context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    } else {
        web_context_ = webkit_web_context_new();
    }
    if (started_.automation) allow_automation();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    for (const char* scheme : {"app", "ipc", "zev-thumb"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(
        web_context_, "app", [](WebKitURISchemeRequest* r, gpointer self) { static_cast<GtkApp*>(self)->serve_app(r); },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        web_context_, "ipc", [](WebKitURISchemeRequest* r, gpointer self) { static_cast<GtkApp*>(self)->serve_ipc(r); },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        web_context_, "zev-thumb",
        [](WebKitURISchemeRequest* r, gpointer self) { static_cast<GtkApp*>(self)->serve_thumb(r); }, this, nullptr);
    return std::nullopt;
}

WebKitWebView* GtkApp::view_for_session(WebKitAutomationSession*, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    auto it = app->windows_.find("main");
    GtkWidget* view = it == app->windows_.end() ? nullptr : view_in(it->second);
    return view ? WEBKIT_WEB_VIEW(view) : nullptr;
}

void GtkApp::allow_automation() {
    auto started = +[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* app = static_cast<GtkApp*>(self);
        unsigned major = 0;
        unsigned minor = 0;
        unsigned micro = 0;
        std::sscanf(app->context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, app->context_.identifier.c_str());
        webkit_application_info_set_version(info, major, minor, micro);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::view_for_session), app);
    };
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(started), this);
}

bool GtkApp::setup() {
    // The event registry first, before anything that emits can start.
    auto registry = std::make_shared<ipc::EventRegistry>();
    if (auto fault = ipc::register_events(*registry)) {
        std::fprintf(stderr, "zev-desktop failed to start: %s\n", fault->c_str());
        return false;
    }
    state_->manage<ipc::EventRegistry>(registry);
    auto events = std::make_shared<ipc::Events>(
        registry, [this](const std::string& name, const std::string& payload) { deliver_event(name, payload); });
    state_->manage(events);
    // The roster key's mint on a thread of its own, first, so that the
    // launch task's read of the key usually finds it filed.
    auto session = state_->find<ipc::SessionService>();
    auto jobs = state_->find<ipc::JobsService>();
    auto readings = std::make_shared<ipc::LaunchReadings>();
    if (session && jobs) {
        state_->manage(readings);
        if (!start_roster_mint(session, readings)) {
            std::fputs("zev-desktop failed to start: the roster key's mint could not be started\n", stderr);
            return false;
        }
    }
    start_uploads(events);
    // The launch task: the retention pass, then the board is read and the
    // queue resumes what it holds.
    auto uploads = state_->find<ipc::UploadService>();
    if (session && jobs) {
        launch_ = std::make_shared<LaunchTask>(jobs, readings);
        runtime_.post([task = launch_, uploads] {
            task->run([uploads] {
                if (uploads) uploads->launch();
            });
        });
    } else if (uploads) {
        runtime_.post([uploads] { uploads->launch(); });
    }
    if (hooks_.after_setup) hooks_.after_setup(*this);
    return true;
}

void GtkApp::open_main() { open_window(context_.main_window); }

void GtkApp::start_uploads(const std::shared_ptr<const ipc::Events>& events) {
    auto uploads = state_->find<ipc::UploadService>();
    if (!uploads) return;
    // A click on a notice shows its job; without a notification server
    // nothing is posted.
    notices_ = Notices::start(show_uploaded_job(events, [this] { bring_forward(); }));
    upload_tasks_ = ipc::UploadTasks::start(
        uploads, events,
        ipc::ShellNeeds{
            .background = [this] { return !focused_.load(); },
            .post =
                [this](const upload::life::Notice& notice) {
                    on_main([this, notice] {
                        if (notices_) notices_->post(notice);
                    });
                },
            .draw_the_dock = [shown = uploads->shown] { on_main([shown] { upload::life::draw_the_dock(*shown); }); },
        });
    // Reports staged before this launch go out now.
    runtime_.post([uploads] { uploads->send_usage(std::cerr); });
}

void GtkApp::focus_moved() {
    bool any = false;
    for (const auto& [label, window] : windows_) any = any || gtk_window_is_active(GTK_WINDOW(window));
    const bool was = focused_.exchange(any);
    if (menu_bar_) menu_bar_->focus_moved();
    // What the launcher shows may have failed to draw earlier.
    if (any && !was) {
        if (auto uploads = state_->find<ipc::UploadService>()) upload::life::draw_the_dock(*uploads->shown);
    }
}

GtkWidget* GtkApp::open_window(const page::WindowConfig& config, const std::vector<std::string>& scripts) {
    if (auto it = windows_.find(config.label); it != windows_.end()) {
        gtk_window_present(GTK_WINDOW(it->second));
        return it->second;
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [&](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(std::string(bridge_script));
    for (const std::string& s : scripts) add_script(s);
    for (const std::string& s : hooks_.page_scripts) add_script(s);
    if (hooks_.on_page_message) {
        webkit_user_content_manager_register_script_message_handler(content, "zevTest");
        g_signal_connect(content, "script-message-received::zevTest",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                             auto* app = static_cast<GtkApp*>(self);
                             char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                             const std::string message = text ? text : "";
                             g_free(text);
                             app->hooks_.on_page_message(*app, message);
                         }),
                         this);
    }
    if (hooks_.on_page_ask) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "zevAsk", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::zevAsk",
                         G_CALLBACK((+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer self) -> gboolean {
                             auto* app = static_cast<GtkApp*>(self);
                             char* text = jsc_value_to_string(value);
                             const std::string message = text ? text : "";
                             g_free(text);
                             // The page's promise, settled once: by the hook's reply, or
                             // when the last copy of it is dropped.
                             struct Pending {
                                 Pending(WebKitScriptMessageReply* r, JSCValue* v)
                                     : reply(webkit_script_message_reply_ref(r)),
                                       context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(v)))) {}
                                 Pending(const Pending&) = delete;
                                 Pending& operator=(const Pending&) = delete;
                                 WebKitScriptMessageReply* reply;
                                 JSCContext* context;
                                 void settle() {
                                     if (!reply) return;
                                     JSCValue* answer = jsc_value_new_null(context);
                                     webkit_script_message_reply_return_value(reply, answer);
                                     g_object_unref(answer);
                                     webkit_script_message_reply_unref(reply);
                                     g_object_unref(context);
                                     reply = nullptr;
                                 }
                                 ~Pending() { settle(); }
                             };
                             auto pending = std::make_shared<Pending>(reply, value);
                             app->hooks_.on_page_ask(*app, message, [pending] { pending->settle(); });
                             return TRUE;
                         })),
                         this);
    }
    // Only the main window is ever handed to a WebDriver session.
    const gboolean driven = started_.automation && config.label == "main";
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              content, "is-controlled-by-automation", driven, nullptr));
    g_object_unref(content);
    const std::uint64_t id = next_webview_++;
    g_object_set_data_full(G_OBJECT(view), label_key, g_strdup(config.label.c_str()), g_free);
    g_object_set_data(G_OBJECT(view), id_key, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
    webviews_[id] = view;
    // A new document keeps none of the old one's listeners.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkApp*>(self)->hub_.forget(id_of(v));
                     }),
                     this);

    if (config.label == onboarding::practice::label) {
        g_signal_connect(view, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) -> gboolean {
                             if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                                 type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                                 return FALSE;
                             WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                             const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                             static_cast<GtkApp*>(self)->decide_practice_navigation(decision, uri ? uri : "");
                             return TRUE;
                         }),
                         this);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data_full(G_OBJECT(window), label_key, g_strdup(config.label.c_str()), g_free);
    g_object_set_data(G_OBJECT(window), id_key, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    g_object_set_data(G_OBJECT(window), view_key, view);
    // The practice window draws the bar too: its lessons point to the Help
    // menu, and the menu hands the practice page the items it acts on. Its
    // page takes its own Ctrl keys.
    const bool barred = menu_bar_ && (config.label == "main" || config.label == "practice");
    gtk_container_add(GTK_CONTAINER(window),
                      barred ? menu_bar_->attach(window, GTK_WIDGET(view), config.label == "main") : GTK_WIDGET(view));
    if (!barred && menu_bar_) menu_bar_->take_window_keys(window);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                         return static_cast<GtkApp*>(self)->on_close_request(w) ? TRUE : FALSE;
                     }),
                     this);
    g_signal_connect(window, "destroy",
                     G_CALLBACK(+[](GtkWidget* w, gpointer self) { static_cast<GtkApp*>(self)->window_gone(w); }),
                     this);
    g_signal_connect(
        window, "notify::is-active",
        G_CALLBACK(+[](GtkWidget*, GParamSpec*, gpointer self) { static_cast<GtkApp*>(self)->focus_moved(); }), this);
    windows_[config.label] = window;

    const std::string address = std::string(app_origin) + "/" + config.url;
    webkit_web_view_load_uri(view, address.c_str());
    gtk_widget_show_all(window);
    return window;
}

void GtkApp::serve_app(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = assets_.serve(path ? path : "/");
    if (!served) {
        finish(request, 404, "text/plain", {}, {});
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (served->policy) headers.emplace_back("Content-Security-Policy", *served->policy);
    finish(request, 200, served->media_type.c_str(), std::move(served->bytes), headers);
}

void GtkApp::serve_ipc(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    char* decoded = g_uri_unescape_string(raw_path ? raw_path : "", nullptr);
    std::string command = decoded ? decoded : "";
    g_free(decoded);
    if (command.starts_with('/')) command.erase(0, 1);

    const auto body = read_body(request);
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // A sign-in's password moves with the tree to the command's body, which takes it out and wipes it there.
    auto parsed = json::parse_holding_secrets(text.empty() ? std::string_view("{}") : text);
    ipc::Payload payload =
        parsed ? ipc::Payload(std::move(*parsed)) : ipc::Payload(ipc::Bytes(body.begin(), body.end()));

    g_object_ref(request);
    auto reply = [request](ipc::Answer answer) {
        on_main([request, answer = std::move(answer)] {
            std::vector<std::uint8_t> bytes(answer.json.begin(), answer.json.end());
            finish(request, answer.ok ? 200 : 400, "application/json", std::move(bytes),
                   {{"Access-Control-Allow-Origin", std::string(app_origin)}});
            g_object_unref(request);
        });
    };
    const std::string label = view ? label_of(view) : "";
    // Only the application's own pages reach the back end: a webview that
    // has navigated anywhere else is refused every call.
    const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!page_uri || !std::string_view(page_uri).starts_with(std::string(app_origin) + "/")) {
        reply(ipc::Answer::refusal(fmt::format("{} not allowed from {}", command, page_uri ? page_uri : "this page")));
        return;
    }
    if (hub_.is_shell_command(command)) {
        const auto* object = std::get_if<json::Value>(&payload);
        static const json::Value empty = json::Value::object({});
        reply(hub_.call(command, object ? *object : empty, view ? id_of(view) : 0, label));
        return;
    }
    ipc::invoke(handler_, ipc::Call{std::move(command), std::move(payload), label,
                                    view ? std::make_shared<WebviewPage>(view) : nullptr, std::move(reply)});
}

void GtkApp::serve_thumb(WebKitURISchemeRequest* request) {
    // Answered on the worker pool, where the image files are read. The scan
    // subsystem registers what the answer needs; until it has, every request
    // gets the scheme's default answer.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto host = state_->find<scan::thumbs::SchemeHost>();
    g_object_ref(request);
    runtime_.post([request, host, label = view ? label_of(view) : std::string(), uri = std::string(uri ? uri : "")] {
        auto response = host ? scan::thumbs::answer(label, uri, *host) : scan::thumbs::Response{};
        on_main([request, response = std::move(response)]() mutable {
            std::string type = "application/octet-stream";
            std::vector<std::pair<std::string, std::string>> headers;
            for (auto& [name, value] : response.headers) {
                if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                    type = value;
                else
                    headers.emplace_back(name, value);
            }
            finish(request, response.status, type.c_str(), std::move(response.body), headers);
            g_object_unref(request);
        });
    });
}

void GtkApp::deliver_event(const std::string& name, const std::string& payload) {
    on_main([this, name, payload] {
        for (const auto& d : hub_.deliveries(name, payload)) {
            auto it = webviews_.find(d.webview);
            if (it != webviews_.end()) run_callback_in(it->second, d.callback, d.record);
        }
    });
}

void GtkApp::bring_forward() {
    on_main([this] {
        auto it = windows_.find("main");
        if (it == windows_.end()) return;
        GtkWindow* window = GTK_WINDOW(it->second);
        gtk_window_deiconify(window);
        gtk_widget_show(it->second);
        gtk_window_present(window);
    });
}

void GtkApp::record_guide(onboarding::guide::Flag flag) {
    auto kept = state_->find<onboarding::Onboarding>();
    if (!kept) return;
    const onboarding::guide::Guide now = kept->record(flag);
    if (auto events = state_->find<ipc::Events>()) events->emit(ipc::event::GuideChanged{.guide = now.to_wire()});
}

void GtkApp::show_settings() {
    if (auto it = windows_.find("settings"); it != windows_.end()) {
        gtk_window_present(GTK_WINDOW(it->second));
        return;
    }
    page::WindowConfig config;
    config.label = "settings";
    config.url = "index.html#settings";
    config.title = "Zev Settings";
    config.width = 900;
    config.height = 760;
    open_window(config);
}

void GtkApp::show_practice() {
    record_guide(onboarding::guide::Flag::opened);
    if (auto it = windows_.find(std::string(onboarding::practice::label)); it != windows_.end()) {
        GtkWindow* window = GTK_WINDOW(it->second);
        gtk_window_deiconify(window);
        gtk_widget_show(it->second);
        gtk_window_present(window);
        return;
    }
    // Every symbol the page draws, drawn now: the practice page asks the back
    // end for nothing.
    std::map<std::string, look::Symbol> drawn;
    if (auto names = look::names_in(symbol_source)) {
        for (const std::string& name : *names)
            if (auto symbol = draw_symbol(name, 32.0, 500, 2.0)) drawn[name] = std::move(*symbol);
    }
    std::optional<json::Out> colours;
    if (auto read = read_system_colors()) colours = look::to_json(*read);

    page::WindowConfig config;
    config.label = std::string(onboarding::practice::label);
    config.url = onboarding::practice::address(look::provider_name, look::device_noun,
                                               json::write_compact(look::to_json(look::current_nouns())));
    config.title = std::string(onboarding::practice::title);
    config.width = 1180;
    config.height = 800;
    config.min_width = 960;
    config.min_height = 600;
    open_window(config, {onboarding::practice::symbols_script(drawn), onboarding::practice::colours_script(colours)});
}

void GtkApp::decide_practice_navigation(WebKitPolicyDecision* decision, std::string_view target) {
    using onboarding::practice::Navigation;
    if (hooks_.on_practice_navigation) hooks_.on_practice_navigation(*this, std::string(target));
    switch (onboarding::practice::navigation(target, app_origin)) {
        case Navigation::allow:
            webkit_policy_decision_use(decision);
            return;
        case Navigation::exit:
            // Closed from outside the policy, which runs inside the webview's own call.
            runtime_.post([this] { close_window(std::string(onboarding::practice::label)); });
            break;
        case Navigation::finished:
            record_guide(onboarding::guide::Flag::finished);
            break;
        case Navigation::refuse:
            break;
    }
    webkit_policy_decision_ignore(decision);
}

void GtkApp::close_window(const std::string& label) {
    on_main([this, label] {
        if (auto it = windows_.find(label); it != windows_.end()) gtk_window_close(GTK_WINDOW(it->second));
    });
}

void GtkApp::snapshot(const std::string& label, std::string png_path, std::function<void(bool)> done) {
    on_main([this, label, png_path = std::move(png_path), done = std::move(done)]() mutable {
        auto it = windows_.find(label);
        auto* view = it == windows_.end() ? nullptr : WEBKIT_WEB_VIEW(view_in(it->second));
        if (!view) {
            done(false);
            return;
        }
        struct Asked {
            std::string path;
            std::function<void(bool)> done;
        };
        webkit_web_view_get_snapshot(
            view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
                cairo_surface_t* surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                bool written = false;
                if (surface) {
                    written = cairo_surface_write_to_png(surface, asked->path.c_str()) == CAIRO_STATUS_SUCCESS;
                    cairo_surface_destroy(surface);
                }
                asked->done(written);
            },
            new Asked{std::move(png_path), std::move(done)});
    });
}

bool GtkApp::busy() const {
    auto busy = state_->find<Busy>();
    return busy && busy->uploading();
}

// True keeps the window open.
bool GtkApp::on_close_request(GtkWidget* window) {
    const std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(window), label_key));
    const bool uploading = busy();
    if (label == "main") {
        if (uploading) {
            quit_unless_kept_uploading();
            return true;
        }
        std::vector<GtkWidget*> others;
        for (auto& [other_label, other] : windows_) {
            if (other != window) others.push_back(other);
        }
        for (GtkWidget* other : others) gtk_window_close(GTK_WINDOW(other));
        return false;
    }
    if (uploading && windows_.size() == 1) {
        quit_unless_kept_uploading();
        return true;
    }
    return false;
}

void GtkApp::window_gone(GtkWidget* window) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second != window) continue;
        const auto id =
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(window), id_key)));
        hub_.forget(id);
        webviews_.erase(id);
        windows_.erase(it);
        break;
    }
    if (windows_.empty()) quit(0);
}

void GtkApp::quit(int status) {
    if (quitting_) return;
    quitting_ = true;
    exit_status_ = status;
    gtk_main_quit();
}

void GtkApp::quit_unless_kept_uploading() {
    if (!busy()) {
        on_main([this] { quit(0); });
        return;
    }
    on_main([this] {
        auto busy = state_->find<Busy>();
        if (quitting_ || !busy || !busy->begin_asking()) return;
        auto main = windows_.find("main");
        GtkWidget* dialog =
            gtk_message_dialog_new(main == windows_.end() ? nullptr : GTK_WINDOW(main->second), GTK_DIALOG_MODAL,
                                   GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", "Photos are still uploading.");
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 "The upload picks up where it left off the next time Zev opens.");
        gtk_dialog_add_button(GTK_DIALOG(dialog), "Keep Uploading", GTK_RESPONSE_CANCEL);
        GtkWidget* quit_button = gtk_dialog_add_button(GTK_DIALOG(dialog), "Quit", GTK_RESPONSE_ACCEPT);
        gtk_style_context_add_class(gtk_widget_get_style_context(quit_button), "destructive-action");
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        const int response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        busy->end_asking();
        if (response == GTK_RESPONSE_ACCEPT) quit(0);
    });
}

// Builds the configuration on a thread with an 8 MiB stack. A failure there
// ends the process with status 101.
page::Context configuration() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u * 1024 * 1024);
    struct Out {
        page::Context context;
        bool failed = false;
    } out;
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attributes,
        [](void* arg) -> void* {
            auto* out = static_cast<Out*>(arg);
            try {
                out->context = page::inner();
            } catch (...) {
                out->failed = true;
            }
            return nullptr;
        },
        &out);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (out.failed) {
        std::fputs("zev-desktop: building the generated configuration failed during its creation\n", stderr);
        std::exit(101);
    }
    return std::move(out.context);
}

}  // namespace

Launch launch_from(int argc, const char* const* argv) {
    Launch launch;
    for (int i = 1; i < argc; ++i)
        if (config::is_automation_switch(argv[i])) launch.automation = true;
    return launch;
}

int run(TestNeeds hooks, Launch launch) {
    page::Context context = configuration();
    const auto data_dir = instance::data_directory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));

    // One running copy per data directory; no directory, no protection. The
    // claim comes before the display is opened, so a second launch hands
    // over to the running copy even where it could open no window itself.
    std::optional<instance::Holder> holder;
    if (const auto& dir = data_dir) {
        // The data directory is private to its user (mode 0700).
        std::error_code ignored;
        std::filesystem::create_directories(dir->parent_path(), ignored);
        ::mkdir(dir->c_str(), 0700);
        auto claimed = instance::claim(*dir);
        if (auto* forwarded = std::get_if<instance::Forwarded>(&claimed)) {
            std::fputs(instance::forwarded_line(*dir, forwarded->answered).c_str(), stderr);
            return 0;
        }
        if (auto* unlocked = std::get_if<instance::Unlocked>(&claimed)) {
            std::fputs(instance::unlocked_line(*dir, unlocked->kind).c_str(), stderr);
        } else {
            holder = std::get<instance::Held>(claimed).holder;
        }
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("zev-desktop failed to start: no display could be opened\n", stderr);
        return 1;
    }
    g_set_prgname(context.identifier.c_str());
    // The icon the desktop entry installs, by the application's identifier.
    gtk_window_set_default_icon_name(context.identifier.c_str());
    g_set_application_name(context.product_name.c_str());

    ipc::Runtime runtime(std::max(2u, std::thread::hardware_concurrency()));
    const std::string version = context.version;
    std::error_code no_program;
    const std::filesystem::path program =
        hooks.program ? *hooks.program : std::filesystem::read_symlink("/proc/self/exe", no_program);
    GtkApp app(std::move(context), std::move(hooks), launch, runtime);
    if (auto fault = app.build(data_dir)) {
        std::fputs(("zev-desktop failed to start: " + *fault).c_str(), stderr);
        return 1;
    }
    if (holder) {
        if (auto ec = holder->listen_reading_for([&app] { app.bring_forward(); }))
            std::fputs(instance::unserved_line(ec).c_str(), stderr);
    }
    // Everything the application keeps lives in the data directory: without
    // one it cannot start.
    if (!data_dir) {
        std::fputs(
            "zev-desktop failed to start: the application's data directory cannot be found: neither "
            "XDG_DATA_HOME nor HOME names an absolute folder\n",
            stderr);
        return 1;
    }

    // What keeps the machine busy: the keep-awake choice as stored, held by
    // the "keep-awake" thread (nothing is held when it cannot start), and
    // the quit question that asks while it is busy.
    if (const auto& dir = data_dir) {
        std::unique_ptr<upload::life::Power> power;
        if (auto started = upload::life::ProcessActivity::start(upload::life::logind_inhibitor())) {
            power = std::move(*started);
        } else {
            power = std::make_unique<upload::life::Unheld>();
        }
        auto activity = std::make_shared<upload::life::Activity>(std::move(power), upload::life::awake::stored(*dir));
        app.state().manage(activity);
        app.state().manage<Busy>(std::make_shared<ActivityBusy>(activity));
    }

    // Tips, the welcome and the practice day's offer, kept in the data directory.
    if (const auto& dir = data_dir) {
        auto onboarding = std::make_shared<onboarding::Onboarding>(*dir);
        app.state().manage(onboarding);
        // Help -> Learn Zev -> Show Tips is checked while tips are shown.
        if (auto menus = app.state().find<menus::Menus>()) menus->state.set_show_tips(!onboarding->tips().hidden);
    }
    // The app icon choice, kept beside them.
    if (const auto& dir = data_dir) app.state().manage(std::make_shared<look::IconPlace>(look::IconPlace{*dir}));

    // The platform session, kept in the keychain; its lock file lives in the
    // data directory.
    if (const auto& dir = data_dir) {
        auto service =
            ipc::SessionService::open(*dir, ipc::PlatformSettings::configured(), ipc::desktop_user_agent(version));
        if (service) {
            app.state().manage(*service);
            // The jobs commands work over the session's keychain and transport.
            auto jobs = ipc::JobsService::open(*dir, *service, ipc::PlatformSettings::configured(),
                                               ipc::configured_relay_base());
            app.state().manage(jobs);
            // The Job menu follows the selected row.
            if (auto menus = app.state().find<menus::Menus>())
                jobs->job_menu = [menus](const std::optional<jobs::RowOffer>& offer) {
                    menus->state.apply_job_menu(offer);
                };
            // A job's page works over what the jobs list holds.
            auto work = ipc::JobWorkService::open(jobs, ipc::configured_directory_key());
            app.state().manage(work);
            // A change of login forgets the jobs list, the selected job with
            // its page and owed tag re-reads, and closes the settings window.
            (*service)->follow_selection({
                .forget_jobs =
                    [held = std::weak_ptr(jobs)] {
                        if (auto jobs = held.lock()) jobs->listing.forget();
                    },
                .forget_selection =
                    [held = std::weak_ptr(jobs), page = std::weak_ptr(work)] {
                        auto jobs = held.lock();
                        if (!jobs) return;
                        jobs->rosters.forget();
                        if (auto work = page.lock()) work->subjects.forget();
                        if (jobs->scans) jobs->scans->forget_owed();
                        jobs->job_menu(std::nullopt);
                    },
                .close_settings = [&app] { app.post([&app] { app.close_window("settings"); }); },
            });
            // The upload engine, its board and the queue's runs; the
            // lifecycle's commands find `Lifecycle`, the notices `Platform`.
            if (auto activity = app.state().find<upload::life::Activity>()) {
                auto uploads = ipc::UploadService::open(jobs, activity, ipc::PlatformSettings::configured(),
                                                        ipc::configured_directory_key(), runtime);
                app.state().manage(uploads);
                (*service)->follow_uploads(uploads->following());
                app.state().manage(uploads->life);
                app.state().manage(uploads->shown);
                app.state().manage(uploads->engine);
                app.state().manage(uploads->board);
                // The upload sheet over the same engine; a press asks the queue to run.
                auto sheet = ipc::UploadSheet::open(uploads);
                sheet->run_uploads = [life = uploads->life] {
                    upload::life::run_uploads(*life, upload::life::Occasion::Press);
                };
                app.state().manage(sheet);
            }
            // The page's photo images, made on demand for the signed-in login's jobs.
            app.state().manage(ipc::thumb_host(jobs));
            // Choosing a job's folder puts the system's picker up on the main thread.
            app.state().manage<scan::FolderPicker>(
                std::make_shared<GtkFolderPicker>([&app](std::function<void()> job) { app.post(std::move(job)); }));
            // A job's commit works over the same list, keychain and scans; a
            // commit that staged a usage report starts a send of the outbox.
            auto commits = ipc::CommitService::open(jobs);
            if (auto uploads = app.state().find<ipc::UploadService>()) {
                commits->asks.send_usage = [weak = std::weak_ptr<ipc::UploadService>(uploads), &runtime] {
                    runtime.post([weak] {
                        if (auto held = weak.lock()) held->send_usage(std::cerr);
                    });
                };
            }
            app.state().manage(commits);
        } else {
            // The network client every command sends through, and the
            // platform's client pair: the application cannot run without them.
            std::fprintf(stderr, "%s\n", service.error().c_str());
            return 1;
        }
    }

    // The updater, from its settings; settings naming a key but no endpoint
    // stop the start.
    auto updates =
        ipc::UpdateService::open(ipc::configured_updater_settings(), version, ipc::desktop_user_agent(version), program,
                                 [&app](const std::function<void()>& start) { return app.restart_on_way_out(start); });
    if (!updates) {
        std::fprintf(stderr, "zev-desktop failed to start: %s\n", updates.error().c_str());
        return 1;
    }
    app.state().manage(*updates);
    // The loop's first turn: the configured window, then setup, then the
    // launch's update check on the worker pool.
    bool setup_failed = false;
    app.post([&] {
        app.open_main();
        if (!app.setup()) {
            setup_failed = true;
            gtk_main_quit();
            return;
        }
        // A build that never checks dims Check for Updates…; Diagnostics says why.
        if (auto menus = app.state().find<menus::Menus>())
            menus->state.offer_update_check(
                std::holds_alternative<update::UpdateChecking::Checks>((*updates)->updates.checking().value));
        runtime.post([service = *updates, events = app.state().find<ipc::Events>()] {
            service->check_at_launch(std::chrono::seconds(20), ipc::update_events(events));
        });
    });
    gtk_main();
    // An installed update restarts on the way out: no launch check waits any
    // more, what is written is flushed, and the new program takes the
    // process's place. When it cannot, the install hears so and the
    // application runs on.
    while (auto restart = app.take_restart()) {
        (*updates)->stop();
        std::fflush(nullptr);
        restart->start();
        restart->came_back->set_value();
        app.run_on();
        gtk_main();
    }
    app.end_pages();
    app.stop_uploads();
    (*updates)->stop();
    // A report still waiting for the launch's mint ends as the mint never
    // answering.
    if (auto launch = app.state().find<ipc::LaunchReadings>()) launch->mint_gone();
    // Quitting while photos upload does not wait for the job to end: the
    // upload record is kept crash-safe and the next launch picks it up.
    if (auto activity = app.state().find<upload::life::Activity>(); activity && activity->busy()) {
        std::fflush(nullptr);
        std::_Exit(setup_failed ? 1 : app.exit_status());
    }
    runtime.join();
    return setup_failed ? 1 : app.exit_status();
}

}  // namespace zev::shell
