#pragma once

// System notices through the desktop's notification server (libnotify over
// the session bus), and the job an upload notice's identifier names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zev::update {

struct SystemNotice {
    std::string identifier;
    std::string title;
    std::string body;
};

// Posts `notice`; a missing or refusing notification server drops it without
// a trace. Safe from any thread.
void post_system_notice(const SystemNotice& notice);

// The job of an upload notice's identifier: "upload", a point and a decimal
// number (optionally signed) that fits 64 bits; anything after a further
// point is ignored. Nothing for any other identifier.
std::optional<std::int64_t> job_of(std::string_view identifier);

}  // namespace zev::update
