/*
 * Opens the app's GTK windows, each holding one WebKit page, and takes them through focus, closing
 * and the end of the program. open_window files the window in windows_ under its label and the
 * view in webviews_ under a number, and writes that number on both so the destroy handler can
 * clear every trace. A close request goes through on_close_request, which may keep the window and
 * ask about a running upload instead. When the last window leaves windows_, the main loop ends.
 */
#include <cstdio>

#include "desktop/src/look/nouns.hpp"
#include "desktop/src/onboarding/practice.hpp"
#include "desktop/src/shell/bridge_script.hpp"
#include "desktop/src/shell/gtk_app.hpp"
#include "desktop/src/shell/look.hpp"
#include "desktop/src/shell/symbol_source.hpp"
#include "desktop/src/upload_life/dock.hpp"
#include "wire/records.hpp"

namespace zev::shell {

namespace {

// A press hides a page's tooltip, as it hides a native control's, and the
// tooltip stays away until the pointer moves. The web process names the
// element under the pointer only once it has handled the pointer's
// arrival, which a quick press overtakes: without the hold, the pressed
// control's tooltip would come up half a second after the press, over
// whatever the press opened under the pointer (a menu the page draws, the
// uploads popover). A menu of the toolkit's own takes the pointer and needs
// none of this.
struct TooltipHold {
    // Set by a press and cleared by the first motion away from x and y, the press's place in root
    // window coordinates.
    bool held = false;
    double x = 0;
    double y = 0;
};

// The hold belongs to the view, which deletes it when it goes, so the three handlers may share the
// bare pointer.
void hold_tooltip_after_presses(WebKitWebView* view) {
    auto* hold = new TooltipHold;
    g_object_set_data_full(
        G_OBJECT(view), "zev-tooltip-hold", hold, +[](gpointer data) { delete static_cast<TooltipHold*>(data); });
    g_signal_connect(view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                         auto* hold = static_cast<TooltipHold*>(data);
                         hold->held = true;
                         hold->x = event->x_root;
                         hold->y = event->y_root;
                         // FALSE lets the press go on to the page, which still has to act on the
                         // click.
                         return FALSE;
                     }),
                     hold);
    g_signal_connect(view, "motion-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventMotion* event, gpointer data) -> gboolean {
                         auto* hold = static_cast<TooltipHold*>(data);
                         // A motion event that reports the press's own position does not count as
                         // movement: after a press at (400, 300), another event at (400, 300)
                         // keeps the hold, and one at (401, 300) ends it.
                         if (hold->held && (event->x_root != hold->x || event->y_root != hold->y)) hold->held = false;
                         return FALSE;
                     }),
                     hold);
    // Runs before the view's own answer, which a stopped emission never gives.
    g_signal_connect(
        view, "query-tooltip",
        G_CALLBACK(+[](GtkWidget* widget, int, int, gboolean keyboard, GtkTooltip*, gpointer data) -> gboolean {
            // A tooltip asked for from the keyboard has nothing to do with the pointer, so the
            // hold lets it through.
            if (!keyboard && static_cast<TooltipHold*>(data)->held)
                g_signal_stop_emission_by_name(widget, "query-tooltip");
            return FALSE;
        }),
        hold);
}

}  // namespace

// Null when no open window has the label.
GtkWidget* GtkApp::window_labelled(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

// Looks at every window, since the one whose state changed says nothing of the others: the app has
// the focus when at least one of its windows is active.
void GtkApp::focus_moved() {
    bool any = false;
    for (const auto& [label, window] : windows_) any = any || gtk_window_is_active(GTK_WINDOW(window));
    // The exchange stores the new answer and gives back the old one, so the dock below is drawn
    // only when the app goes from no active window to having one.
    const bool was = focused_.exchange(any);
    if (menu_bar_) menu_bar_->focus_moved();
    // What the launcher shows may have failed to draw earlier.
    if (any && !was) {
        if (auto uploads = state_->find<app::UploadService>()) upload::life::draw_the_dock(*uploads->shown);
    }
}

// Keeps one window per label. When the label is already open, that window is brought forward and
// the rest of config and the scripts are ignored. Otherwise the order matters: scripts and message
// handlers go on the content manager, then the view's handlers are connected, and only then is the
// address loaded, so the page finds them all in place from its first line.
GtkWidget* GtkApp::open_window(const page::WindowConfig& config, const std::vector<std::string>& scripts) {
    if (auto it = windows_.find(config.label); it != windows_.end()) {
        gtk_window_present(GTK_WINDOW(it->second));
        return it->second;
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [&](const std::string& source) {
        // Runs at document start, before any script of the page's own, and in the top frame only,
        // so an embedded frame gets none of it.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        // The manager holds its own reference from here on.
        webkit_user_script_unref(script);
    };
    // The bridge goes in first, so the caller's scripts and the hooks' scripts come after it and
    // can rely on what it sets up.
    add_script(std::string(bridge_script));
    for (const std::string& s : scripts) add_script(s);
    for (const std::string& s : hooks_.page_scripts) add_script(s);
    if (hooks_.on_page_message) {
        webkit_user_content_manager_register_script_message_handler(content, "zevTest");
        g_signal_connect(content, "script-message-received::zevTest",
                         G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                             auto* app = static_cast<GtkApp*>(self);
                             // The string handed back has to be freed by its receiver, so it is
                             // copied and released before the hook runs. A null becomes an empty
                             // message.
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
                                 // Takes its own references to the reply and the script context,
                                 // because the hook may answer long after this signal handler has
                                 // returned.
                                 Pending(WebKitScriptMessageReply* r, JSCValue* v)
                                     : reply(webkit_script_message_reply_ref(r)),
                                       context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(v)))) {}
                                 // A copy would hold the same two references and release them a
                                 // second time.
                                 Pending(const Pending&) = delete;
                                 Pending& operator=(const Pending&) = delete;
                                 WebKitScriptMessageReply* reply;
                                 JSCContext* context;
                                 void settle() {
                                     // A null reply marks the promise as settled. A hook that
                                     // calls its reply twice, or calls it and then drops it,
                                     // therefore answers the page once.
                                     if (!reply) return;
                                     // The page gets null whatever the hook did: the answer says
                                     // only that the asking is over, and carries no result.
                                     JSCValue* answer = jsc_value_new_null(context);
                                     webkit_script_message_reply_return_value(reply, answer);
                                     g_object_unref(answer);
                                     webkit_script_message_reply_unref(reply);
                                     g_object_unref(context);
                                     reply = nullptr;
                                 }
                                 ~Pending() { settle(); }
                             };
                             // Shared because a std::function must be copyable and Pending is not.
                             // Each copy of the reply holds a share, and the last one to go runs
                             // the destructor.
                             auto pending = std::make_shared<Pending>(reply, value);
                             app->hooks_.on_page_ask(*app, message, [pending] { pending->settle(); });
                             // TRUE tells WebKit the message is taken and that its reply may come
                             // later.
                             return TRUE;
                         })),
                         this);
    }
    // Only the main window is ever handed to a WebDriver session.
    const gboolean driven = started_.automation && config.label == "main";
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              content, "is-controlled-by-automation", driven, nullptr));
    // The view took its own reference when it was made, so the one from the constructor is given
    // up here.
    g_object_unref(content);
    // The pages are drawn by the web process itself rather than composited
    // through GL: where GL is a software renderer (a virtual display, a remote
    // desktop, most virtual machines) compositing costs the first screen over
    // a second, and the pages have no effect that needs a GPU.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A fresh number for each view, so a page opened later under the same label is not mistaken
    // for the one that was closed.
    const std::uint64_t id = next_webview_++;
    // Copied, since config belongs to the caller and the view outlives this call.
    g_object_set_data_full(G_OBJECT(view), label_key, g_strdup(config.label.c_str()), g_free);
    // The number itself is stored in the pointer's bits, so there is nothing to free. It must be
    // read back through the same casts, as window_gone does.
    g_object_set_data(G_OBJECT(view), id_key, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
    webviews_[id] = view;
    hold_tooltip_after_presses(view);
    // A new document keeps none of the old one's listeners.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                         // Committed is the moment the new document replaces the old one. At the
                         // earlier load events the old document is still there and its listeners
                         // are still wanted.
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkApp*>(self)->hub_.forget(id_of(v));
                     }),
                     this);
    // A page whose web process ended draws nothing more and answers nothing:
    // said on the standard error, so a window gone blank has its reason.
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer self) {
                         const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(v), label_key));
                         const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                                           : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
                                                                                                : "it was ended";
                         std::fprintf(stderr, "zev-desktop: the page of the %s window stopped: %s\n",
                                      label ? label : "unnamed", why);
                         auto* app = static_cast<GtkApp*>(self);
                         if (app->hooks_.on_page_gone) app->hooks_.on_page_gone(*app, label ? label : "");
                     }),
                     this);

    // Only the practice page has its navigations judged one by one. The other pages keep WebKit's
    // own policy.
    if (config.label == onboarding::practice::label) {
        g_signal_connect(view, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) -> gboolean {
                             // The cast below is valid for these two kinds only. A response
                             // decision is left to WebKit by returning FALSE.
                             if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                                 type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                                 return FALSE;
                             WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                             const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                             static_cast<GtkApp*>(self)->decide_practice_navigation(decision, uri ? uri : "");
                             // TRUE because decide_practice_navigation has settled the decision by
                             // now, on every path.
                             return TRUE;
                         }),
                         this);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data_full(G_OBJECT(window), label_key, g_strdup(config.label.c_str()), g_free);
    // The same number as on the view, so that window_gone can clear the view's entries from the
    // window alone.
    g_object_set_data(G_OBJECT(window), id_key, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    // Kept on the window because the menu bar may stand between the two, and the view is then not
    // the window's direct child.
    g_object_set_data(G_OBJECT(window), view_key, view);
    // The practice window draws the bar too: its lessons point to the Help
    // menu, and the menu hands the practice page the items it acts on. Its
    // page takes its own Ctrl keys.
    const bool barred = menu_bar_ && (config.label == "main" || config.label == "practice");
    gtk_container_add(GTK_CONTAINER(window),
                      barred ? menu_bar_->attach(window, GTK_WIDGET(view), config.label == "main") : GTK_WIDGET(view));
    // A window without the bar still has the bar's window keys connected, provided the app has a
    // menu bar at all.
    if (!barred && menu_bar_) menu_bar_->take_window_keys(window);
    // TRUE stops the close. FALSE lets GTK destroy the window, which leads to the destroy handler
    // below.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                         return static_cast<GtkApp*>(self)->on_close_request(w) ? TRUE : FALSE;
                     }),
                     this);
    // The bookkeeping hangs on destroy rather than on the close request, so it also runs for a
    // window destroyed without being asked.
    g_signal_connect(window, "destroy",
                     G_CALLBACK(+[](GtkWidget* w, gpointer self) { static_cast<GtkApp*>(self)->window_gone(w); }),
                     this);
    g_signal_connect(
        window, "notify::is-active",
        G_CALLBACK(+[](GtkWidget*, GParamSpec*, gpointer self) { static_cast<GtkApp*>(self)->focus_moved(); }), this);
    // Entered before the window is shown: showing it can make it active, and focus_moved finds
    // windows only through this map.
    windows_[config.label] = window;

    // A url of "index.html#settings" becomes the app's origin, a slash and that text, so
    // config.url must not begin with a slash of its own.
    const std::string address = std::string(app_origin) + "/" + config.url;
    webkit_web_view_load_uri(view, address.c_str());
    gtk_widget_show_all(window);
    return window;
}
// A window a menu opened is given the keyboard, as a window brought forward
// is: shown alone it is not, and without a window manager to give it the
// keys typed over it would go to the window that had them (Ctrl+W closing
// the main window instead). Presented once shown, it is asked for the focus.
void GtkApp::present_new(GtkWidget* window) {
    if (window) gtk_window_present(GTK_WINDOW(window));
}

// Does nothing once the main window has closed; it is not opened again from here.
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

// The event carries the whole guide as it stands after the flag is recorded, so a listener needs
// no earlier state. Without an Onboarding in the state, nothing is recorded or sent.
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
    present_new(open_window(config));
}

void GtkApp::show_practice() {
    // Recorded before the check for an open window, so asking for the practice again counts even
    // when it is only brought forward.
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
    // Drawing may fail without stopping the window: if the names cannot be read the map stays
    // empty, and a symbol that cannot be drawn is left out of it.
    if (auto names = look::names_in(symbol_source)) {
        for (const std::string& name : *names)
            if (auto symbol = draw_symbol(name, 32.0, 500, 2.0)) drawn[name] = std::move(*symbol);
    }
    // Stays empty when the system's colours cannot be read, and the script is then built from
    // none.
    std::optional<json::Out> colours;
    if (auto read = read_system_colors()) colours = wire::to_json(*read);

    page::WindowConfig config;
    config.label = std::string(onboarding::practice::label);
    // The nouns travel in the address as compact JSON, so the page has them without a call to the
    // back end.
    config.url = onboarding::practice::address(look::provider_name, look::device_noun,
                                               json::write_compact(wire::to_json(look::current_nouns())));
    config.title = std::string(onboarding::practice::title);
    config.width = 1180;
    config.height = 800;
    config.min_width = 960;
    config.min_height = 600;
    present_new(open_window(
        config, {onboarding::practice::symbols_script(drawn), onboarding::practice::colours_script(colours)}));
}

// Settles the decision exactly once: allow uses it and returns, and every other case falls to the
// ignore at the end. The page signals leaving and finishing by navigating to addresses that are
// acted on here and never loaded.
void GtkApp::decide_practice_navigation(WebKitPolicyDecision* decision, std::string_view target) {
    using onboarding::practice::Navigation;
    // The hook sees each target before the verdict, refused ones included.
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

// Asks for the close as the window's own close button does, so on_close_request still has its say.
// The label is looked up inside the posted work, when the window may already be gone.
void GtkApp::close_window(const std::string& label) {
    on_main([this, label] {
        if (auto it = windows_.find(label); it != windows_.end()) gtk_window_close(GTK_WINDOW(it->second));
    });
}

void GtkApp::snapshot(const std::string& label, std::string png_path, std::function<void(bool)> done) {
    // Calls done once on each path: false at once when there is no such window or view, else after
    // the picture has been taken and written.
    on_main([this, label, png_path = std::move(png_path), done = std::move(done)]() mutable {
        auto it = windows_.find(label);
        auto* view = it == windows_.end() ? nullptr : WEBKIT_WEB_VIEW(view_in(it->second));
        if (!view) {
            done(false);
            return;
        }
        // Carries the path and the callback across the asynchronous call. The completion takes it
        // back into a unique_ptr, which frees it.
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
                // No surface means the snapshot failed, and done then hears false, as it does when
                // the PNG cannot be written.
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
    // Read once, so both tests below go by the same answer.
    const bool uploading = busy();
    if (label == "main") {
        // During an upload the main window stays, and so do the others, until the question is
        // answered.
        if (uploading) {
            quit_unless_kept_uploading();
            return true;
        }
        // Gathered first and closed afterwards, because a closed window ends in window_gone, which
        // erases from the map this loop walks.
        std::vector<GtkWidget*> others;
        for (auto& [other_label, other] : windows_) {
            if (other != window) others.push_back(other);
        }
        for (GtkWidget* other : others) gtk_window_close(GTK_WINDOW(other));
        return false;
    }
    // Closing the last window ends the program, and the upload with it. With two windows left that
    // are not the main one, the first closes unasked and the second brings the question.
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
        // The hub drops the page's listeners before the view's pointer leaves webviews_.
        hub_.forget(id);
        webviews_.erase(id);
        // The erase invalidates the iterator, so the loop must end right after it.
        windows_.erase(it);
        break;
    }
    if (windows_.empty()) quit(0);
}

void GtkApp::quit(int status) {
    // The first call decides: quit(1) followed by quit(0) still leaves 1 as the exit status, and
    // the main loop is told to stop once.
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
        // The dialog below runs a main loop of its own, so another close request can arrive while
        // it is up. begin_asking turns that one away until end_asking is called.
        if (quitting_ || !busy || !busy->begin_asking()) return;
        auto main = windows_.find("main");
        // Without a main window the dialog simply has no parent.
        GtkWidget* dialog =
            gtk_message_dialog_new(main == windows_.end() ? nullptr : GTK_WINDOW(main->second), GTK_DIALOG_MODAL,
                                   GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", "Photos are still uploading.");
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 "The upload picks up where it left off the next time Zev opens.");
        gtk_dialog_add_button(GTK_DIALOG(dialog), "Keep Uploading", GTK_RESPONSE_CANCEL);
        GtkWidget* quit_button = gtk_dialog_add_button(GTK_DIALOG(dialog), "Quit", GTK_RESPONSE_ACCEPT);
        gtk_style_context_add_class(gtk_widget_get_style_context(quit_button), "destructive-action");
        // Enter keeps the upload running, so quitting takes a deliberate choice.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        const int response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        busy->end_asking();
        // Only the Quit button gives this response. Escape or closing the dialog gives another one
        // and counts as keeping the upload.
        if (response == GTK_RESPONSE_ACCEPT) quit(0);
    });
}

}  // namespace zev::shell
