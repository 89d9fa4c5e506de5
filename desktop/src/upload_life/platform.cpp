/*
 * Compares successive views of the upload queue and derives from the difference the notices to
 * post and the progress the dock should show. Each new view enters through Platform::moved, which
 * sets the wanted percentage, has the functions in the platform namespace word the notices, and
 * then keeps the view as the basis for the next comparison. The dock side is a pair of values,
 * wanted and last drawn: the drawing code asks for their difference and reports back what it drew.
 * One mutex guards this state, since views and drawing may come from different threads.
 */
#include "desktop/src/upload_life/platform.hpp"
#include "core/saturating/saturating.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace zev::upload::life {

namespace platform {

std::string photos(std::uint64_t count) { return count == 1 ? "1 photo" : fmt::format("{} photos", count); }

// Rounds to the nearest tenth of a gigabyte by adding half a tenth and then truncating:
// 1,250,000,000 bytes becomes 1,300,000,000 and reads 1.3 GB, while 1,960,000,000 becomes
// 2,010,000,000 and reads 2 GB. Anything below 50,000,000 bytes reads 0 GB. The saturating sum
// keeps a huge count from wrapping round to a small one.
std::string size(std::uint64_t bytes) {
    constexpr std::uint64_t round = 50'000'000;
    const std::uint64_t sum = sat::plus(bytes, round);
    const std::uint64_t whole = sum / 1'000'000'000;
    const std::uint64_t tenths = sum % 1'000'000'000 / 100'000'000;
    // The no-break space keeps the number and its unit on one line.
    if (tenths == 0) return fmt::format("{}\u00A0GB", whole);
    return fmt::format("{}.{}\u00A0GB", whole, tenths);
}

std::string album_for_everyone(const std::vector<std::string>& albums, std::string_view name) {
    if (albums.size() == 1)
        return fmt::format(
            "{} is an album for everyone in {}, so a person's photos there would be offered to every "
            "customer. Rename it in {} or choose other albums.",
            albums[0], name, name);
    std::string joined;
    if (albums.size() == 2) {
        joined = albums[0] + " and " + albums[1];
    } else if (albums.size() > 2) {
        // Three albums A, B and C read "A, B, and C"; the last is left out of the loop to get its
        // own conjunction.
        for (std::size_t i = 0; i + 1 < albums.size(); ++i) joined += (i ? ", " : "") + albums[i];
        joined += ", and " + albums.back();
    }
    return fmt::format(
        "{} are albums for everyone in {}, so a person's photos there would be offered to every "
        "customer. Rename them in {} or choose other albums.",
        joined, name, name);
}

namespace {
std::string refused_login(std::string_view name) {
    return fmt::format("{} would not accept this login, so uploading stopped. Sign out and in again under Account.",
                       name);
}
constexpr std::string_view to_support = "Uploading stopped. Diagnostics has the info to send to the support team.";

std::string remedy_body(const RemedySeen& remedy, std::string_view name) {
    using Kind = RemedySeen::Kind;
    switch (remedy.kind) {
        case Kind::free_space:
            return fmt::format(
                "Needs {}, and {} is free. Make room in {}, then upload again. Deleted albums use space "
                "until {}'s trash is emptied.",
                size(remedy.needed), size(remedy.free), name, name);
        case Kind::sign_in_again:
            return refused_login(name);
        case Kind::download_again:
            return fmt::format("This job changed in {}, so uploading stopped. Download it again, then upload again.",
                               name);
        case Kind::try_later:
            return fmt::format("{} could not accept this job right now, so uploading stopped. Try again later.", name);
        case Kind::contact_support:
            return std::string(to_support);
        case Kind::album_for_everyone:
            return album_for_everyone(remedy.albums, name);
    }
    // Reached only if kind holds a value outside its enumerators.
    return std::string(to_support);
}

template <class Arm>
bool is(const StandingSeen& standing) {
    return std::holds_alternative<Arm>(standing.arm);
}

// The ".queue" ending marks a notice about the whole queue, and Platform::moved filters on it. Job
// 42 with press 7 gives "upload.42.7.queue", where the row's own notice is "upload.42.7"; job_of
// reads 42 from both.
std::string queue_id(const RowSeen& row) { return fmt::format("upload.{}.{}{}", row.job, row.press, ".queue"); }
}  // namespace

// Gives none for a standing that is neither ended nor stopped, which is how notices tells that a
// row has not finished. Photos to fix take precedence over the other counts. Unconfirmed photos
// are counted as not uploaded: 2 not uploaded and 1 unconfirmed read "3 photos did not upload".
std::optional<std::string> ended_body(const StandingSeen& standing, std::string_view name) {
    if (const auto* ended = std::get_if<StandingSeen::Ended>(&standing.arm)) {
        if (ended->to_fix != 0) return fmt::format("Uploaded. {} to fix in {}.", photos(ended->to_fix), name);
        if (ended->not_uploaded == 0 && ended->unconfirmed == 0) return fmt::format("Uploaded and filed in {}.", name);
        return fmt::format("{} did not upload to {}.", photos(ended->not_uploaded + ended->unconfirmed), name);
    }
    if (const auto* stopped = std::get_if<StandingSeen::Stopped>(&standing.arm))
        return remedy_body(stopped->remedy, name);
    return std::nullopt;
}

std::optional<Notice> signed_out(const ViewSeen& before) {
    using State = QueueSeen::State;
    // A queue already stopped by a refused login, or already paused for sign-in, gives no notice,
    // so the same condition is not announced again with each view.
    if (before.queue.state == State::stopped && before.queue.stop == QueueSeen::Stop::login_refused)
        return std::nullopt;
    if (before.queue.state == State::paused && before.queue.paused_signed_out) return std::nullopt;
    // The first waiting or uploading row stands for the whole queue, so there is at most one
    // notice; with no such row there was nothing to pause.
    for (const auto& row : before.rows)
        if (is<StandingSeen::Waiting>(row.standing) || is<StandingSeen::Uploading>(row.standing))
            return Notice{queue_id(row), row.name, "Uploads are paused until you sign in."};
    return std::nullopt;
}

std::vector<Notice> notices(const ViewSeen& before, const ViewSeen& now, std::string_view name) {
    std::vector<Notice> out;
    for (const auto& row : now.rows) {
        for (const auto& earlier : before.rows) {
            // A row is the same only if both job and press match. One with no counterpart in the
            // earlier view gives no notice, even if it has already ended.
            if (earlier.job != row.job || earlier.press != row.press) continue;
            // Requiring an unfinished earlier standing makes this fire on the change: a row that
            // had already ended or stopped stays quiet in later views.
            if (is<StandingSeen::Waiting>(earlier.standing) || is<StandingSeen::Uploading>(earlier.standing) ||
                is<StandingSeen::Interrupted>(earlier.standing)) {
                if (auto body = ended_body(row.standing, name))
                    out.push_back({fmt::format("upload.{}.{}", row.job, row.press), row.name, *body});
            }
            break;
        }
    }
    using State = QueueSeen::State;
    // Fires on the step into stopped, not while the queue stays there, and names the first row
    // still waiting. If none is waiting, nothing is said about the queue.
    if (now.queue.state == State::stopped && before.queue.state != State::stopped) {
        for (const auto& row : now.rows) {
            if (!is<StandingSeen::Waiting>(row.standing)) continue;
            std::string body;
            switch (now.queue.stop) {
                case QueueSeen::Stop::login_refused:
                    body = refused_login(name);
                    break;
                case QueueSeen::Stop::unreachable:
                    body = fmt::format("Zev could not reach {}, so uploading stopped. Try again later.", name);
                    break;
                case QueueSeen::Stop::not_kept:
                    body = std::string(to_support);
                    break;
            }
            out.push_back({queue_id(row), row.name, body});
            break;
        }
    }
    if (now.queue.state == State::paused && now.queue.paused_signed_out) {
        // Asks about the earlier view, because that one shows whether work was under way before
        // the pause.
        if (auto notice = signed_out(before)) out.push_back(*notice);
    }
    return out;
}

std::optional<std::int64_t> job_of(std::string_view identifier) {
    const auto first = identifier.find('.');
    if (first == std::string_view::npos || identifier.substr(0, first) != "upload") return std::nullopt;
    std::string_view second = identifier.substr(first + 1);
    // With no second dot, find gives npos and substr keeps the whole rest, so "upload.42" also
    // gives 42.
    second = second.substr(0, second.find('.'));
    std::string_view digits = second;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    // Refuses an empty number, a lone sign and any other character. Past this point second is not
    // empty, so reading its first character below is valid.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // from_chars takes '-' but not '+'.
    std::string_view number = second[0] == '+' ? second.substr(1) : second;
    std::int64_t job = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), job);
    // A number too large for 64 bits is reported as an error here and gives none.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return job;
}

}  // namespace platform

// Reads both values without locking, so callers must hold mutex_. Wanted 42 with 41 drawn gives
// show 42; nothing wanted with 41 drawn gives clear; equal values leave nothing to draw.
DockChange Platform::change() const {
    if (now_) {
        if (drawn_ == now_) return {};
        return {DockChange::Kind::show, *now_};
    }
    if (drawn_) return {DockChange::Kind::clear, 0};
    return {};
}

DockChange Platform::pending() const {
    std::lock_guard lock(mutex_);
    return change();
}

// Until this is called, pending keeps returning the same change, which is what makes a failed draw
// be tried again.
void Platform::drawn(std::optional<std::uint64_t> shown) {
    std::lock_guard lock(mutex_);
    drawn_ = shown;
}

Platform::Moved Platform::moved(const std::optional<ViewSeen>& view, bool background, std::uint64_t resets,
                                std::string_view name) {
    std::lock_guard lock(mutex_);
    Moved out;
    if (!view) {
        now_.reset();
        // No view means there is nothing to compare with, so the notice comes from the last one
        // kept. That is then forgotten, and the next view to arrive is only a starting point that
        // raises no notices.
        if (background && last_) {
            if (auto notice = platform::signed_out(*last_)) out.notices.push_back(*notice);
        }
        last_.reset();
        out.dock = change();
        return out;
    }
    now_.reset();
    if (view->queue.state == QueueSeen::State::running) {
        for (const auto& row : view->rows) {
            if (const auto* uploading = std::get_if<StandingSeen::Uploading>(&row.standing.arm)) {
                // Scales the fill down to whole percent, dropping the remainder: 425,000 gives 42.
                // The first uploading row is the one shown.
                now_ = uploading->filled / 10'000;
                break;
            }
        }
    }
    // Must come before last_ is replaced below. Changes seen while not in the background are still
    // stored there, so they are not announced later.
    if (last_ && background) out.notices = platform::notices(*last_, *view, name);
    const bool unreachable =
        view->queue.state == QueueSeen::State::stopped && view->queue.stop == QueueSeen::Stop::unreachable;
    auto is_queue = [](const Notice& notice) { return notice.identifier.ends_with(".queue"); };
    if (unreachable && std::any_of(out.notices.begin(), out.notices.end(), is_queue)) {
        // Allows one unreachable notice per value of resets, so a queue that keeps stopping and
        // restarting does not repeat it. The value is recorded only when such a notice goes out,
        // and notices about single rows are kept either way.
        if (queue_noted_ == resets) {
            std::erase_if(out.notices, is_queue);
        } else {
            queue_noted_ = resets;
        }
    }
    last_ = view;
    out.dock = change();
    return out;
}

}  // namespace zev::upload::life
