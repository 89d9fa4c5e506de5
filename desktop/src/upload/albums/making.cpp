/*
 * Creates a single album with retries, and sorts a job's planned names into those bound to
 * existing albums and those still to be made. In `make_album` each uncertain answer leads to a nap
 * and a fresh look at the job's albums, so a creation that did go through is picked up instead of
 * repeated. `make_albums` sends no creation itself: it fills the run's `album_ids_by_key` and
 * `to_make` maps, matching names by key.
 */
#include "desktop/src/upload/albums/making.hpp"

#include <algorithm>

#include "core/unicode/unicode.hpp"
#include "core/support/try.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;

namespace {

using ledger::Halt;
using ledger::JobStop;

// True for empty text too, since `all_of` over nothing holds; the range takes in tab, line feed,
// vertical tab, form feed and carriage return.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

std::expected<AlbumId, ledger::Halt> make_album(AlbumMaking& run, const std::string& name, const AlbumTuning& tuning) {
    if (blank(name))
        return std::unexpected(
            Halt::job(JobStop::AlbumNotMade{provider::ProviderError::of(provider::ProviderError::Kind::refused, 422)}));
    const provider::GotPhoto& platform = run.platform();
    const JobId job = run.job();
    const std::string key = unicode::lowercase_text(name);
    std::uint16_t last_status = 0;
    for (int tries = 0;;) {
        // A 429 never reaches here: the request path waits it out and asks again.
        auto reply = run.requests().ask(run.run_requests(), [&](std::string_view token) {
            return platform.album_create_request(token, job, name);
        });
        if (!reply) return std::unexpected(halt_of(run, reply.error()));
        last_status = reply->status;
        provider::Read<AlbumId> made = platform.read_resource_id(*reply);
        if (made) {
            AlbumState& state = run.albums();
            const AlbumId album = *made;
            run.albums().named(album, name, false);
            const net::Clock::Instant at = run.clock().now();
            // The new album starts from two empty reads that agree, and all three notes carry the
            // same instant.
            state.hand_over(*naming::AgreedListing::of(album, {}, {}), at);
            state.agreed(album, at);
            state.made(album, at);
            return album;
        }
        using K = provider::ProviderError::Kind;
        const K kind = made.error().kind();
        // Any other kind is a definite refusal, so the job stops at once instead of retrying.
        if (kind != K::unavailable && kind != K::unreadable && kind != K::no_reply)
            return std::unexpected(Halt::job(JobStop::AlbumNotMade{made.error()}));
        // The album may or may not have been made: look before sending again.
        if (++tries >= 9) {
            if (last_status == 0) return std::unexpected(Halt::queue(ledger::QueueStop::Unreachable{}));
            return std::unexpected(Halt::job(JobStop::Faulted{last_status}));
        }
        // The nap doubles from the base up to the cap: after tries 1, 2 and 4 it is 1, 2 and 8
        // times `nap_base`. The shift is held at 20 so that it stays within an int.
        auto nap = std::min(tuning.nap_cap, tuning.nap_base * (1 << std::min(tries - 1, 20)));
        if (auto halt = run.requests().nap(run.run_requests(), nap)) return std::unexpected(halt_of(run, *halt));
        auto found = ZEV_TRY(albums(run));
        if (auto it = found.find(key); it != found.end()) {
            if (auto refused = run.may_bind(key, it->second)) return std::unexpected(*refused);
            return it->second;
        }
    }
}

// Both maps are built aside and stored only after the loop, so a refusal leaves the run's earlier
// maps as they were. A key in `unmade` that the platform does have is taken out of that set and
// bound; one it lacks goes into neither map.
std::optional<ledger::Halt> make_albums(engine::JobRun& run, const std::map<std::string, AlbumId>& found) {
    std::map<std::string, AlbumId> bound;
    std::map<std::string, std::string> to_make;
    for (const std::string& name : run.album_names()) {
        const std::string key = engine::JobRun::key_of(name);
        if (auto it = found.find(key); it != found.end()) {
            run.unmade.lock()->erase(key);
            if (auto refused = run.may_bind(key, it->second)) return ledger::Halt::job(*refused);
            bound.insert_or_assign(key, it->second);
        } else if (!run.unmade.lock()->contains(key)) {
            to_make.insert_or_assign(key, name);
        }
    }
    *run.album_ids_by_key.lock() = std::move(bound);
    *run.to_make.lock() = std::move(to_make);
    return std::nullopt;
}

}  // namespace zev::upload::albums
