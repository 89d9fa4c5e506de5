/*
 * Gathers the uploads queued under accounts other than the caller's own, and reads the upload
 * records behind them. waiting_elsewhere lists the accounts with their queues, and Elsewhere::rows
 * takes one such account and queue and keeps its last answer until the account, the jobs or a
 * folder changes. Logins remembers what was looked up for each account. Both classes hold their
 * lock while they read or look up, so a forget cannot slip in between the reading and the storing.
 */
#include "desktop/src/upload/board/elsewhere.hpp"

#include <algorithm>
#include <system_error>

#include "core/text/utf8.hpp"

namespace zev::upload::board {

namespace {

// Allows 1 to 64 ASCII letters, digits, hyphens and underscores. Dots and slashes are out, so the
// name stays a single folder below the scans.
bool is_account_id(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

std::vector<std::pair<std::string, std::vector<confirm::queue::Queued>>> waiting_elsewhere(
    const jobs::Where& where, const std::optional<std::string>& own) {
    std::vector<std::pair<std::string, std::vector<confirm::queue::Queued>>> out;
    std::error_code error;
    // If the scans folder is missing, the error is set, the loop does not run and the result is
    // empty.
    std::filesystem::directory_iterator entries(where.scans, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().native();
        if (!text::utf8::valid(name) || !is_account_id(name)) continue;
        if (own && *own == name) continue;
        auto queued = confirm::queue::read(where, name);
        if (!queued || queued->empty()) continue;
        out.emplace_back(name, std::move(*queued));
    }
    // Directory order is unspecified, so sorting by account keeps the result steady between calls.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

std::map<JobId, Read> Elsewhere::rows(ledger::Ledgers& ledgers, const jobs::Where& where, const std::string& account,
                                      const std::vector<confirm::queue::Queued>& queued) {
    std::vector<JobId> jobs;
    for (const confirm::queue::Queued& q : queued) jobs.push_back(q.job);
    std::lock_guard lock(mutex_);
    // The jobs are compared in queue order, so 3, 5 and then 5, 3 counts as a change and is read
    // again.
    if (kept_ && kept_->account == account && kept_->queued_jobs == jobs) return kept_->reads;
    std::map<JobId, Read> reads;
    for (JobId job : jobs) {
        // Reads the record directly, not through a board's store of replays; a job with nothing to
        // show is left out of the map.
        if (auto reading = board::read(ledgers, where.scans / account / std::to_string(job.value)))
            reads.insert_or_assign(job, std::move(*reading));
    }
    kept_ = Kept{account, std::move(jobs), reads};
    return reads;
}

void Elsewhere::forget() {
    std::lock_guard lock(mutex_);
    kept_.reset();
}

void Elsewhere::changed(const jobs::Where& where, const std::set<std::filesystem::path>& folders) {
    std::lock_guard lock(mutex_);
    if (!kept_) return;
    const std::filesystem::path dir = where.scans / kept_->account;
    for (const std::filesystem::path& folder : folders) {
        // One changed folder directly under the kept account drops the whole answer, whether or
        // not its job is queued; changes under other accounts leave it.
        if (folder.parent_path().compare(dir) == 0) {
            kept_.reset();
            return;
        }
    }
}

std::optional<std::string> Logins::of(const std::string& account,
                                      const std::function<std::optional<std::string>(const std::string&)>& look_up) {
    // Held across the look-up, so that emptying the map waits for it.
    std::lock_guard lock(mutex_);
    // The test is for an entry, not for a value, so a look-up that found nothing is also
    // remembered until forget.
    if (auto at = typed_.find(account); at != typed_.end()) return at->second;
    auto typed = look_up(account);
    typed_.emplace(account, typed);
    return typed;
}

void Logins::forget() {
    std::lock_guard lock(mutex_);
    typed_.clear();
}

}  // namespace zev::upload::board
