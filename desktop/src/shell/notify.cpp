/*
 * Shows notices through libnotify and turns a click on one into an event for the application. Each
 * posted notification carries its own Click, which shares the handler, so a click still works
 * after the Notices object is gone. The handler made by show_uploaded_job reads the job from the
 * identifier, then raises the windows before emitting.
 */
#include "desktop/src/shell/notify.hpp"

#include <libnotify/notify.h>

namespace zev::shell {

namespace {

struct Click {
    std::shared_ptr<const Notices::Clicked> clicked;
    std::string identifier;
};

void on_action(NotifyNotification*, char*, gpointer data) {
    const auto* click = static_cast<Click*>(data);
    (*click->clicked)(click->identifier);
}

// Drops the reference that post left with the notification.
void on_closed(NotifyNotification* notification, gpointer) { g_object_unref(notification); }

}  // namespace

std::unique_ptr<Notices> Notices::start(Clicked clicked) {
    // libnotify's initialisation is process-wide, so a later start reuses it.
    if (!notify_is_initted() && !notify_init("Zev")) return nullptr;
    return std::unique_ptr<Notices>(new Notices(std::move(clicked)));
}

Notices::~Notices() = default;

void Notices::post(const upload::life::Notice& notice) {
    NotifyNotification* notification = notify_notification_new(notice.title.c_str(), notice.body.c_str(), nullptr);
    // The identifier is what a click hands back.
    notify_notification_set_hint(notification, "x-zev-identifier", g_variant_new_string(notice.identifier.c_str()));
    // The action owns the Click; the last argument frees it when the action is discarded.
    notify_notification_add_action(notification, "default", "Show", on_action, new Click{clicked_, notice.identifier},
                                   [](gpointer data) { delete static_cast<Click*>(data); });
    // Kept until the server closes it, so its click can still arrive.
    g_signal_connect(notification, "closed", G_CALLBACK(on_closed), nullptr);
    GError* error = nullptr;
    // A refused notification was never displayed, so its reference is dropped here instead of in
    // on_closed.
    if (!notify_notification_show(notification, &error)) {
        g_clear_error(&error);
        g_object_unref(notification);
    }
}

Notices::Clicked show_uploaded_job(std::shared_ptr<const ipc::Events> events, std::function<void()> bring_forward) {
    return [events = std::move(events), bring_forward = std::move(bring_forward)](const std::string& identifier) {
        const auto job = upload::life::platform::job_of(identifier);
        if (!job) return;
        if (bring_forward) bring_forward();
        events->emit(ipc::event::ShowUploadedJob{.job = *job});
    };
}

}  // namespace zev::shell
