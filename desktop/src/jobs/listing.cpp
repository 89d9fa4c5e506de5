/*
 * Holds the jobs list in memory, fills it from the login's cache file or from the platform, and
 * draws views of it. held_mutex_ guards the list, while refreshing_ lets one refresh pull at a
 * time. Network work in attempt and pulled runs without held_mutex_, so the page can be drawn
 * during a pull. restore and refresh both end by calling settled_ with no lock held.
 */
#include "desktop/src/jobs/listing.hpp"

#include "provider/pulls.hpp"
#include "store/cache/jobs_cache.hpp"
#include "store/fs/paths.hpp"
#include "core/support/try.hpp"

namespace zev::jobs {

Listing::Listing(std::optional<Where> where, const net::Transport& transport, provider::GotPhoto client,
                 const net::Clock& clock)
    : where_(std::move(where)), transport_(transport), client_(std::move(client)), clock_(clock) {}

std::optional<std::filesystem::path> Listing::cache_of(std::string_view login) const {
    // A login names a folder: only one safe path component may.
    if (!where_ || !fs::is_safe_component(login)) return std::nullopt;
    return where_->jobs / std::string(login) / "jobs.json";
}

std::optional<Job> Listing::job(JobId id) const {
    // The job is returned as a copy, so the caller keeps nothing that a later refresh could
    // change.
    std::lock_guard lock(held_mutex_);
    for (const Job& job : held_.jobs)
        if (job.id == id) return job;
    return std::nullopt;
}

std::vector<Job> Listing::listed() const {
    std::lock_guard lock(held_mutex_);
    return held_.jobs;
}

JobsView Listing::view(std::string_view query, std::string_view today) const {
    std::lock_guard lock(held_mutex_);
    return drawn(held_, today, query);
}

void Listing::forget() {
    std::lock_guard lock(held_mutex_);
    held_ = Held{};
}

JobsView Listing::restore(const std::optional<std::string>& login, std::string_view query, std::string_view today) {
    std::optional<store::cache::jobs_cache::JobsCacheRead> cached;
    // The file is read before the lock is taken, so a slow disk does not hold up drawing.
    if (login)
        if (auto path = cache_of(*login)) cached = store::cache::jobs_cache::read(*path);
    JobsView view;
    {
        std::lock_guard lock(held_mutex_);
        // The instant marks whether anything is held, not the number of jobs. A refresh that
        // finished first therefore wins over the cache, even if it brought back an empty list.
        if (cached && cached->held && !held_.pulled_at_ms) {
            held_.hold(cached->held->jobs);
            held_.pulled_at_ms = cached->held->pulled_at_ms;
        }
        view = drawn(held_, today, query);
    }
    // Called after the lock's scope has ended: the mutex is not recursive, and a callback that
    // asked for listed() would otherwise block forever.
    if (settled_) settled_();
    return view;
}

JobsView Listing::refresh(net::Spending& spending, std::string_view query, std::string_view today) {
    // The list is dated from before the pull. Asked at 1000 and finished at 4000, it is stored as
    // 1000, so it does not claim changes made in between.
    const std::int64_t asked_at = clock_.wall_ms();
    std::unique_lock gate(refreshing_, std::try_to_lock);
    JobsView view;
    if (!gate.owns_lock()) {
        // view takes held_mutex_ itself, so the lock must not be held on this path.
        view = this->view(query, today);
    } else {
        auto attempt = this->attempt(spending);
        // The login is read again because it may have changed during the pull. If it has, the
        // pulled jobs are dropped and the held list stays as it was.
        auto now = spending.token_to_spend();
        std::lock_guard lock(held_mutex_);
        if (!attempt) {
            // A failure sets the refusal and leaves the held jobs and their instant in place.
            held_.refusal = refusal_of(attempt.error());
        } else if (now && now->login == attempt->first) {
            // The cache is written before the jobs are moved into held_, which would leave nothing
            // to write. The result of the write is ignored, so a full disk does not cost the user
            // the fresh list.
            if (auto path = cache_of(attempt->first))
                (void)store::cache::jobs_cache::write(*path, attempt->second, asked_at, false);
            held_.hold(std::move(attempt->second));
            held_.pulled_at_ms = asked_at;
            held_.refusal.reset();
        }
        view = drawn(held_, today, query);
    }
    // The gate opens before settled_ runs, so a refresh asked for from the callback can take it.
    if (gate.owns_lock()) gate.unlock();
    if (settled_) settled_();
    return view;
}

std::expected<std::pair<std::string, std::vector<Job>>, provider::ProviderError> Listing::attempt(
    net::Spending& spending) const {
    auto held = spending.token_to_spend();
    if (!held) return std::unexpected(provider::ProviderError::of(provider::ProviderError::Kind::needs_sign_in));
    auto jobs = pulled(held->token);
    if (jobs) return std::pair{held->login, std::move(*jobs)};
    // Renewal is tried for these two kinds alone; other errors, which a new token is not expected
    // to cure, go straight back.
    const auto kind = jobs.error().kind();
    if (kind != provider::ProviderError::Kind::needs_sign_in && kind != provider::ProviderError::Kind::not_permitted)
        return std::unexpected(jobs.error());
    auto renewed = after_a_refusal(spending, clock_, held->token);
    // If renewal fails, the platform's first refusal is what the caller sees.
    if (!renewed) return std::unexpected(jobs.error());
    auto again = ZEV_TRY(pulled(renewed->token));
    return std::pair{renewed->login, std::move(again)};
}

std::expected<std::vector<Job>, provider::ProviderError> Listing::pulled(std::string_view token) const {
    auto pull = provider::JobPull::over({JobStatus::planning, JobStatus::live});
    // Request and reply alternate until the pull has no further request. A failure part way
    // returns the error, not the jobs gathered so far, so a partial list cannot replace a full
    // one.
    while (auto request = pull.request(client_, token)) {
        ZEV_TRY(pull.accept(client_, transport_.fetch(*request)));
    }
    return pull.jobs();
}

}  // namespace zev::jobs
