/*
 * Decides whether this build can check for updates, runs the checks and turns their results into
 * wire messages. The config is judged once, when the shared state is made; each check then asks
 * the endpoint, reads the manifest and leaves the release it found, or nothing, in that state. The
 * launch check and the on-demand check share one routine and differ in when they run and what they
 * emit. The found release, the downloaded bundle and the held objects each have their own lock.
 */
#include "desktop/src/update/update.hpp"

#include <sys/utsname.h>

#include <mutex>

namespace zev::update {
namespace {

// `from` must not be empty: an empty text matches at every position, and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Stepping past the inserted text keeps a replacement that contains `from` from being
        // replaced again.
        at += to.size();
    }
    return text;
}

}  // namespace

wire::UpdateChecking to_wire(const UpdateChecking& checking) {
    return std::visit(
        [](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, UpdateChecking::Checks>)
                return wire::UpdateChecking::checks({.endpoint = arm.endpoint});
            else if constexpr (std::is_same_v<T, UpdateChecking::DevPinned>)
                return wire::UpdateChecking::dev_pinned();
            else if constexpr (std::is_same_v<T, UpdateChecking::DebugBuild>)
                return wire::UpdateChecking::debug_build();
            else
                return wire::UpdateChecking::no_key();
        },
        checking.value);
}

std::string message(NoEndpoint) { return "this build checks for updates and its config names no updater endpoint"; }

wire::CheckOutcome to_wire(const CheckOutcome& outcome) {
    return std::visit(
        [](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, CheckOutcome::Available>)
                return wire::CheckOutcome::available({.version = arm.version});
            else if constexpr (std::is_same_v<T, CheckOutcome::UpToDate>)
                return wire::CheckOutcome::up_to_date();
            else
                return wire::CheckOutcome::could_not_check();
        },
        outcome.value);
}

nlohmann::ordered_json update_checked(const CheckOutcome& outcome) {
    return wire::to_json(wire::UpdateChecked{.outcome = to_wire(outcome)});
}

// An absent refusal is what stands for success, so the program is then reported as restarting.
wire::Installed to_wire(const Installed& installed) {
    if (!installed.refused) return wire::Installed::restarting();
    return wire::Installed::refused({.detail = {.refusal = *installed.refused}});
}

// A total that is not known stays absent on the wire rather than becoming 0. Any step other than a
// download is sent as installing.
wire::UpdateStep to_wire(const UpdateStep& step) {
    if (const auto* d = std::get_if<UpdateStep::Downloading>(&step.value)) {
        // A download's size is far below 2^63 bytes.
        return wire::UpdateStep::downloading(
            {.downloaded = static_cast<std::int64_t>(d->downloaded),
             .total = d->total ? std::optional(static_cast<std::int64_t>(*d->total)) : std::nullopt});
    }
    return wire::UpdateStep::installing();
}

nlohmann::ordered_json update_progress(const UpdateStep& step) {
    return wire::to_json(wire::UpdateProgress{.step = to_wire(step)});
}

std::string machine_architecture() {
    utsname name{};
    // If the system cannot name its machine, the update is looked for as x86_64.
    if (::uname(&name) != 0) return "x86_64";
    return name.machine;
}

BuildConditions this_build() {
    BuildConditions build;
#ifdef ZEV_DEVELOPER_PINS
    build.checks_for_updates = false;
#endif
#ifndef NDEBUG
    build.debug_assertions = true;
#endif
    return build;
}

std::expected<Updates, NoEndpoint> Updates::make(const nlohmann::json* updater, std::string_view architecture,
                                                 BuildConditions build) {
    if (!build.checks_for_updates) {
        // Debug assertions take precedence: a build that has them and does not check reports
        // itself as a debug build, even if pins turned checking off.
        if (build.debug_assertions) return Updates(UpdateChecking{UpdateChecking::DebugBuild{}}, "");
        return Updates(UpdateChecking{UpdateChecking::DevPinned{}}, "");
    }
    if (!updater || !updater->is_object()) return Updates(UpdateChecking{UpdateChecking::NoKey{}}, "");
    auto key = updater->find("pubkey");
    // An empty key counts as no key, which is an ordinary state and not an error. The endpoints
    // are looked at only once a key is there.
    if (key == updater->end() || !key->is_string() || key->get<std::string>().empty())
        return Updates(UpdateChecking{UpdateChecking::NoKey{}}, "");
    auto endpoints = updater->find("endpoints");
    // Only the first endpoint is used; later ones are neither tried nor validated.
    if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string())
        return std::unexpected(NoEndpoint{});
    // On aarch64, "/{{target}}/{{arch}}" becomes "/linux/aarch64".
    auto endpoint = replace_all((*endpoints)[0].get<std::string>(), "{{target}}", "linux");
    endpoint = replace_all(std::move(endpoint), "{{arch}}", architecture);
    return Updates(UpdateChecking{UpdateChecking::Checks{std::move(endpoint)}}, key->get<std::string>());
}

// Mutexes cannot be moved, so this object has fresh ones and takes the guarded values under the
// other object's locks. The found release is copied, while the downloaded pair is moved.
Updates::Updates(Updates&& other) noexcept : checking_(std::move(other.checking_)), pubkey_(std::move(other.pubkey_)) {
    found_ = other.found();
    std::lock_guard lock(other.downloaded_lock_);
    downloaded_ = std::move(other.downloaded_);
    begun_.store(other.begun());
}

void Updates::keep(std::optional<Release> release) {
    std::lock_guard lock(found_lock_);
    found_ = std::move(release);
}

// Returns a copy, so the caller can go on using it while another check replaces the kept release.
std::optional<Release> Updates::found() const {
    std::lock_guard lock(found_lock_);
    return found_;
}

// One bundle is kept at a time, and it is handed out only for exactly its own version. The caller
// shares ownership, so a bundle in use outlives its replacement here.
std::shared_ptr<const Bundle> Updates::downloaded(std::string_view version) const {
    std::lock_guard lock(downloaded_lock_);
    if (downloaded_ && downloaded_->first == version) return downloaded_->second;
    return nullptr;
}

void Updates::keep_downloaded(std::optional<std::pair<std::string, std::shared_ptr<const Bundle>>> pair) {
    std::lock_guard lock(downloaded_lock_);
    downloaded_ = std::move(pair);
}

void Updates::hold_until_exit(std::shared_ptr<void> held) {
    std::lock_guard lock(held_lock_);
    held_.push_back(std::move(held));
}

// Every way out sets the kept release: a new one when available, nothing otherwise. A failed check
// therefore also drops what an earlier one found, and the state agrees with the last outcome
// returned.
CheckOutcome check(Updates& updates, UpdateHost& host, std::string_view current_version,
                   std::string_view architecture) {
    // Marked before the request goes out, so a launch check still waiting sees this one even while
    // its reply is pending.
    updates.mark_begun();
    const auto* checks = std::get_if<UpdateChecking::Checks>(&updates.checking().value);
    if (!checks) {
        updates.keep(std::nullopt);
        return {CheckOutcome::CouldNotCheck{}};
    }
    auto reply = host.get(checks->endpoint);
    // No reply, a 404 or a 500 ends here. A 204 means there is no update, and any other 2xx status
    // goes on to the manifest.
    if (!reply || (reply->status != 204 && (reply->status < 200 || reply->status > 299))) {
        updates.keep(std::nullopt);
        return {CheckOutcome::CouldNotCheck{}};
    }
    if (reply->status == 204) {
        updates.keep(std::nullopt);
        return {CheckOutcome::UpToDate{}};
    }
    auto read = read_manifest(reply->body, current_version, architecture);
    if (!read) {
        updates.keep(std::nullopt);
        return {CheckOutcome::CouldNotCheck{}};
    }
    // The outer result says whether the manifest could be read, the inner one whether it offers a
    // release. A readable manifest with no release means up to date.
    if (!*read) {
        updates.keep(std::nullopt);
        return {CheckOutcome::UpToDate{}};
    }
    // The version is copied out first because the next line moves the release away.
    std::string version = (*read)->version;
    updates.keep(std::move(*read));
    return {CheckOutcome::Available{std::move(version)}};
}

void check_at_launch(Updates& updates, UpdateHost& host, std::string_view current_version,
                     std::string_view architecture, const std::function<void()>& wait, const Emit& emit) {
    if (!std::holds_alternative<UpdateChecking::Checks>(updates.checking().value)) return;
    if (wait) wait();
    // Asked after the wait, not before it: a check begun by the user in the meantime makes this
    // one needless.
    if (updates.begun()) return;
    auto outcome = check(updates, host, current_version, architecture);
    // At launch only an available update is announced; a failure or an up-to-date answer stays
    // silent.
    if (std::holds_alternative<CheckOutcome::Available>(outcome.value) && emit)
        emit(wire::UpdateChecked{.outcome = to_wire(outcome)});
}

void check_on_demand(Updates& updates, UpdateHost& host, std::string_view current_version,
                     std::string_view architecture, const Emit& emit) {
    if (!std::holds_alternative<UpdateChecking::Checks>(updates.checking().value)) return;
    auto outcome = check(updates, host, current_version, architecture);
    // Here every outcome is emitted, failures included, since someone is waiting for the answer.
    if (emit) emit(wire::UpdateChecked{.outcome = to_wire(outcome)});
}

}  // namespace zev::update
