/*
 * Shows a notice through libnotify, setting the library up on first use, and reads the job number
 * back out of a notice identifier. The two halves share no state, and the identifier is not passed
 * to the notification server.
 */
#include "desktop/src/update/system_notice.hpp"

#include <libnotify/notify.h>

#include <charconv>
#include <memory>
#include <mutex>

namespace zev::update {
namespace {

constexpr const char* application_name = "Zev";

bool ready() {
    static std::once_flag once;
    static bool initialised = false;
    // Threads arriving together wait here for the one set-up. A failed set-up is remembered and
    // not tried again.
    std::call_once(once, [] { initialised = notify_init(application_name); });
    return initialised;
}

}  // namespace

void post_system_notice(const SystemNotice& notice) {
    if (!ready()) return;
    NotifyNotification* notification = notify_notification_new(notice.title.c_str(), notice.body.c_str(), nullptr);
    if (!notification) return;
    notify_notification_set_app_name(notification, application_name);
    notify_notification_set_hint_string(notification, "desktop-entry", "app.zev.desktop");
    GError* error = nullptr;
    notify_notification_show(notification, &error);
    if (error) g_error_free(error);
    g_object_unref(notification);
}

std::optional<std::int64_t> job_of(std::string_view identifier) {
    auto first = identifier.find('.');
    if (first == std::string_view::npos || identifier.substr(0, first) != "upload") return std::nullopt;
    auto rest = identifier.substr(first + 1);
    auto second = rest.find('.');
    auto digits = rest.substr(0, second);
    // `from_chars` takes a minus but no plus.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int64_t job = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), job);
    // "upload.42.done" gives 42; "upload.4x" stops early and gives nothing.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return job;
}

}  // namespace zev::update
