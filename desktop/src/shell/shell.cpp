#include "desktop/src/shell/shell.hpp"

#include <botan/mem_ops.h>
#include <botan/secmem.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <clocale>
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
#include "desktop/src/look/hours.hpp"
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
#include "desktop/src/shell/gtk_app.hpp"

namespace zev::shell {

std::optional<std::string> GtkApp::build(const std::optional<std::filesystem::path>& data_dir) {
    ipc::Registry registry;
    app::register_built_bodies(registry);
    // The menu bar, its commands and the window commands.
    const MenusNeeds menus_needs{
        .post = [](std::function<void()> job) { on_main(std::move(job)); },
        .window = [this](const std::string& label) { return window_labelled(label); },
        .view = [this](const std::string& label) -> GtkWidget* {
            GtkWidget* window = window_labelled(label);
            return window ? view_in(window) : nullptr;
        },
    };
    register_shell_bodies(registry, ShellNeeds{
                                        .look =
                                            LookNeeds{
                                                .post = [](std::function<void()> job) { on_main(std::move(job)); },
                                                .in_front =
                                                    [this](const std::string& label) {
                                                        GtkWidget* window = window_labelled(label);
                                                        return window && gtk_window_is_active(GTK_WINDOW(window));
                                                    },
                                            },
                                        .popup =
                                            PopupNeeds{
                                                .post = [](std::function<void()> job) { on_main(std::move(job)); },
                                                .focused_view = [this](const std::string& label) -> GtkWidget* {
                                                    GtkWidget* window = window_labelled(label);
                                                    if (!window || !gtk_window_is_active(GTK_WINDOW(window)))
                                                        return nullptr;
                                                    return view_in(window);
                                                },
                                                .window_view = [this](const std::string& label) -> GtkWidget* {
                                                    GtkWidget* window = window_labelled(label);
                                                    return window ? view_in(window) : nullptr;
                                                },
                                                .bring_forward = [this] { bring_forward(); },
                                            },
                                        .menus = menus_needs,
                                        .show_settings = [this] { show_settings(); },
                                        .show_practice = [this] { show_practice(); },
                                    });
    auto menus = register_menus(*this, runtime_, menus_needs, data_dir, practice_in_front_);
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
                                                context_.identifier, std::string(user_agent::user_agent_contact_url)},
                                          menus_needs, practice_in_front_);
    // A test's stand-ins go in place of the bodies they name.
    for (auto& [name, body] : hooks_.bodies) registry.replace(name, body);
    auto bodies = std::move(registry).take();
    if (!bodies) return "the command bodies do not match the table:\n" + app::faults_text(bodies.error());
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
    // The page's language, named here so the web view's own time fields run
    // on the clock its words do (see `look::web_language`). A forced hour
    // cycle leaves the web view its own reading: its fields follow the
    // language alone, and the character-type locale is the time locale's
    // own whenever LC_ALL forces it.
    if (look::hour_cycle_now() == look::HourCycle::by_region) {
        const char* ctype = std::setlocale(LC_CTYPE, nullptr);
        const std::string language = look::web_language(ctype ? ctype : "");
        const char* languages[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(web_context_, languages);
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
    GtkWidget* window = app->window_labelled("main");
    GtkWidget* view = window ? view_in(window) : nullptr;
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
    auto session = state_->find<app::SessionService>();
    auto jobs = state_->find<app::JobsService>();
    auto readings = std::make_shared<app::LaunchReadings>();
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
    auto uploads = state_->find<app::UploadService>();
    if (session && jobs) {
        launch_ = std::make_shared<LaunchTask>(jobs, readings, jobs->session->clock());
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
    auto uploads = state_->find<app::UploadService>();
    if (!uploads) return;
    // A click on a notice shows its job; without a notification server
    // nothing is posted.
    notices_ = Notices::start(show_uploaded_job(events, [this] { bring_forward(); }));
    upload_tasks_ = app::UploadTasks::start(
        uploads, events,
        app::ShellNeeds{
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

namespace {

// Builds the configuration on a thread with an 8 MiB stack. A failure there
// ends the process with status 101.
page::Context configuration() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{8} * 1024 * 1024);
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
            app::SessionService::open(*dir, app::PlatformSettings::configured(), app::desktop_user_agent(version));
        if (service) {
            app.state().manage(*service);
            // The jobs commands work over the session's keychain and transport.
            auto jobs = app::JobsService::open(*dir, *service, app::PlatformSettings::configured(),
                                               app::configured_relay_base());
            app.state().manage(jobs);
            // The Job menu follows the selected row.
            if (auto menus = app.state().find<menus::Menus>())
                jobs->job_menu = [menus](const std::optional<jobs::RowOffer>& offer) {
                    menus->state.apply_job_menu(offer);
                };
            // A job's page works over what the jobs list holds.
            auto work = app::JobWorkService::open(jobs, app::configured_directory_key());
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
                auto uploads = app::UploadService::open(jobs, activity, app::PlatformSettings::configured(),
                                                        app::configured_directory_key(), runtime);
                app.state().manage(uploads);
                (*service)->follow_uploads(uploads->following());
                app.state().manage(uploads->life);
                app.state().manage(uploads->shown);
                app.state().manage(uploads->engine);
                app.state().manage(uploads->board);
                // The upload sheet over the same engine; a press asks the queue to run.
                auto sheet = app::UploadSheet::open(uploads);
                sheet->run_uploads = [life = uploads->life] {
                    upload::life::run_uploads(*life, upload::life::Occasion::Press);
                };
                app.state().manage(sheet);
            }
            // The page's photo images, made on demand for the signed-in login's jobs.
            app.state().manage(app::thumb_host(jobs));
            // Choosing a job's folder puts the system's picker up on the main thread.
            app.state().manage<scan::FolderPicker>(
                std::make_shared<GtkFolderPicker>([&app](std::function<void()> job) { app.post(std::move(job)); }));
            // A job's commit works over the same list, keychain and scans; a
            // commit that staged a usage report starts a send of the outbox.
            auto commits = app::CommitService::open(jobs);
            if (auto uploads = app.state().find<app::UploadService>()) {
                commits->asks.send_usage = [weak = std::weak_ptr<app::UploadService>(uploads), &runtime] {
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
        app::UpdateService::open(app::configured_updater_settings(), version, app::desktop_user_agent(version), program,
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
        // The theme's selection colours are parsed while the page's process
        // starts, once (the toolkit keeps each theme it has parsed): the
        // page's first ask for them then holds the main thread, where every
        // page request is served, for no time.
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer) -> gboolean {
                (void)read_system_colors();
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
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
            service->check_at_launch(std::chrono::seconds(20), app::update_events(events));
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
    if (auto launch = app.state().find<app::LaunchReadings>()) launch->mint_gone();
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
