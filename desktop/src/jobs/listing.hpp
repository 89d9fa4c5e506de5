#pragma once

// The jobs list of the signed-in login: restored from the login's jobs cache
// at launch, refreshed from the platform, and drawn for the jobs page on every
// keystroke. Any number of threads may call in; one refresh runs at a time,
// and a refresh asked while another runs answers at once with what is held.

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/jobs/view.hpp"
#include "desktop/src/jobs/where.hpp"
#include "net/clock.hpp"
#include "net/tokens.hpp"
#include "net/transport.hpp"
#include "provider/gotphoto.hpp"

namespace zev::jobs {

class Listing {
public:
    // Without a layout no jobs cache is read or written. `client` is the
    // platform client the pulls are built with.
    Listing(std::optional<Where> where, const net::Transport& transport, provider::GotPhoto client,
            const net::Clock& clock);

    // Called after every restore and refresh (the upload records' notice and
    // a queue run are asked for there).
    void on_settled(std::function<void()> settled) { settled_ = std::move(settled); }

    std::optional<Job> job(JobId id) const;
    std::vector<Job> listed() const;
    JobsView view(std::string_view query, std::string_view today) const;
    // Back to no jobs, no instant, no refusal; the cache stays on disk.
    void forget();

    // `login` is the login whose files the commands work on. Its cache fills
    // the list only while nothing is held; never a refusal.
    JobsView restore(const std::optional<std::string>& login, std::string_view query, std::string_view today);
    // Pulls the planning and live jobs and, when the same login is still
    // signed in, holds and caches them; a failure is held as a refusal.
    JobsView refresh(net::Spending& spending, std::string_view query, std::string_view today);

    // The login and its jobs, renewing a refused token at most once.
    std::expected<std::pair<std::string, std::vector<Job>>, provider::ProviderError> attempt(
        net::Spending& spending) const;
    // The jobs pulled with `token`.
    std::expected<std::vector<Job>, provider::ProviderError> pulled(std::string_view token) const;

private:
    std::optional<std::filesystem::path> cache_of(std::string_view login) const;

    std::optional<Where> where_;
    const net::Transport& transport_;
    provider::GotPhoto client_;
    const net::Clock& clock_;
    std::function<void()> settled_;
    mutable std::mutex held_mutex_;
    Held held_;
    std::mutex refreshing_;  // the refresh gate
};

}  // namespace zev::jobs
