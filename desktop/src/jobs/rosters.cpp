/*
 * Holds the selected job, the menu's rows and the latest observation of each job, and fetches
 * subjects and password codes from the provider. Each of the three has its own lock, no method
 * here holds two at once, and readers get copies. fetch_codes spends the held token through
 * pulled_codes and tries once more if the token was refused and a different one can be had.
 * Fetched codes can be grouped by subject, sealed into the cache under a fresh nonce, and turned
 * back into rows.
 */
#include "desktop/src/jobs/rosters.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <set>

#include "session/keychain/keys.hpp"
#include "store/cache/codes_cache.hpp"
#include "core/support/try.hpp"

namespace zev::jobs {

namespace {

constexpr std::uint32_t page_size = 100;

// Only these two kinds are worth a new token; any other error would not be cured by renewing, so
// fetch_codes returns it as it is.
bool refused_token(const provider::ProviderError& error) {
    return error.kind() == provider::ProviderError::Kind::needs_sign_in ||
           error.kind() == provider::ProviderError::Kind::not_permitted;
}

}  // namespace

void Rosters::select(std::optional<JobId> job) {
    std::lock_guard lock(selected_lock_);
    selected_ = job;
}

std::optional<JobId> Rosters::selected() const {
    std::lock_guard lock(selected_lock_);
    return selected_;
}

std::optional<RowOffer> Rosters::offered() const {
    const std::optional<JobId> job = selected();  // released before the menu copy is taken
    if (!job) return std::nullopt;
    std::lock_guard lock(menu_lock_);
    for (const JobHolding& row : menu_.rows)
        if (row.job == *job) return row.offer;
    return std::nullopt;
}

void Rosters::forget() {
    select(std::nullopt);
    std::lock_guard lock(menu_lock_);
    // Only the rows go; the reading number stays. After reading 5 and a forget, a late copy of
    // reading 5 is still ignored, and only 6 or above fills the menu again.
    menu_.rows.clear();
}

void Rosters::keep_for_menu(std::uint32_t reading, const std::vector<JobHolding>& rows) {
    std::lock_guard lock(menu_lock_);
    // Readings may arrive out of order, so only a higher number replaces the rows: if 4 comes in
    // after 5, it is dropped.
    if (menu_.reading < reading) {
        menu_.rows = rows;
        menu_.reading = reading;
    }
}

MenuCopy Rosters::menu_copy() const {
    std::lock_guard lock(menu_lock_);
    return menu_;
}

void Rosters::observe(JobId job, Observed observed) {
    std::lock_guard lock(observed_lock_);
    // One entry is kept for each job, so a new observation replaces the last one, even a good
    // reading by a failure.
    observed_.insert_or_assign(job, std::move(observed));
}

ObservedMap Rosters::observed() const {
    std::lock_guard lock(observed_lock_);
    return observed_;
}

std::expected<provider::SubjectPull, provider::ProviderError> Rosters::pulled(std::string_view token,
                                                                              const Job& job) const {
    provider::SubjectPull pull(job, 1, page_size);
    while (!pull.done()) {
        auto request = pull.request(client_, token);
        if (!request) break;  // the walk ends with what the pull holds
        const provider::ProviderReply reply = transport_.fetch(*request);
        // An error from any page ends the pull with that error, and the pages gathered so far are
        // dropped.
        ZEV_TRY(pull.accept(client_, reply));
    }
    return pull;
}

std::expected<std::vector<provider::PasswordCode>, provider::ProviderError> Rosters::fetch_codes(
    net::Spending& spending, const Job& job, const KnownPasswords& known, std::int64_t now_ms) const {
    const auto held = spending.token_to_spend();
    // Without a token nothing is sent; the caller gets the same kind of error as for a refused
    // sign-in.
    if (!held) return std::unexpected(provider::ProviderError::of(provider::ProviderError::Kind::needs_sign_in, 401));
    auto first = pulled_codes(held->token, job, known);
    if (first || !refused_token(first.error())) return first;
    const auto renewed = after_a_refusal(spending, held->token, now_ms);
    // When no different token can be had, the first refusal is returned, since trying again with
    // the same one would gain nothing.
    if (!renewed) return first;
    // The second try is the last: if this token is refused too, that error goes to the caller.
    return pulled_codes(renewed->token, job, known);
}

// Works in two steps: the job's listing page by page, then one request for each known password
// whose subject has no active row in that listing.
std::expected<std::vector<provider::PasswordCode>, provider::ProviderError> Rosters::pulled_codes(
    std::string_view token, const Job& job, const KnownPasswords& known) const {
    provider::PasswordPull pull(job, 1, page_size);
    while (!pull.done()) {
        auto request = pull.request(client_, token);
        if (!request) break;
        const provider::ProviderReply reply = transport_.fetch(*request);
        ZEV_TRY(pull.accept(client_, reply));
    }
    std::vector<provider::PasswordCode> rows = pull.rows();

    std::set<SubjectId> covered;
    for (const provider::PasswordCode& row : rows)
        if (row.active && row.subject) covered.insert(*row.subject);

    // Covered stays as the listing left it: two known passwords of one
    // uncovered subject are each asked for.
    for (const auto& [password, subject] : known) {
        if (covered.contains(subject)) continue;
        const provider::ProviderReply reply = transport_.fetch(client_.password_code_request(token, password));
        auto single = client_.parse_password_code(reply, password);
        if (!single) {
            // A password the provider does not know is an answer, and the rest go on. Any other
            // error gives up the whole result, listing included.
            if (single.error().kind() == provider::ProviderError::Kind::not_found) continue;
            return std::unexpected(single.error());
        }
        // The reply must match what was known: active, with a photo and a code, and for the same
        // subject. A reply that names no job is accepted, but one that names another job is not.
        const bool kept = single->active && single->photo && single->subject && *single->subject == subject &&
                          (!single->job || *single->job == job.id) && single->code;
        if (kept) rows.push_back(provider::PasswordCode{password, subject, *single->code, true});
    }
    return rows;
}

bool Rosters::seal_codes(std::string_view login, const sealed::SealingKey& key, const Job& job, CodesBySubject codes,
                         std::int64_t pulled_at_ms) const {
    sealed::codes_cache::CachedCodes cached{std::string(login), job.id, pulled_at_ms, std::move(codes)};
    // Drawn anew for each write, because a nonce must not repeat under one key. If none can be
    // drawn, nothing is written and the answer is false, the same as for a failed write.
    const auto drawn = nonce();
    if (!drawn) return false;
    return store::cache::codes_cache::write(where_.rosters / std::string(login), cached, key, *drawn, false)
        .has_value();
}

std::expected<sealed::Nonce, std::error_code> nonce() {
    sealed::Nonce out{};
    // getentropy gives at most 256 bytes a call; 24 fit in one.
    if (::getentropy(out.data(), out.size()) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    return out;
}

// Inactive rows and rows without a subject are passed over, so a subject with no active code has
// no key at all, not an empty set.
CodesBySubject every_active_code(const std::vector<provider::PasswordCode>& rows) {
    CodesBySubject out;
    for (const provider::PasswordCode& row : rows)
        if (row.active && row.subject) out[*row.subject].insert(row.code);
    return out;
}

// The way back from the cache. It holds no passwords, so that field is empty, and the rows are
// marked active because every_active_code keeps no others.
std::vector<provider::PasswordCode> rows_of(const sealed::codes_cache::CachedCodes& codes) {
    std::vector<provider::PasswordCode> out;
    for (const auto& [subject, set] : codes.codes)
        for (const AccessCode& code : set) out.push_back(provider::PasswordCode{std::nullopt, subject, code, true});
    return out;
}

std::optional<net::LoginToken> after_a_refusal(net::Spending& spending, std::string_view refused, std::int64_t now_ms) {
    spending.renew_after_a_refusal(now_ms);
    auto held = spending.token_to_spend();
    // Success is judged by the token now held, not by the renewal call. The same token again
    // counts as no renewal, which spares the caller a second refusal.
    if (!held || held->token == refused) return std::nullopt;
    return held;
}

device::KeychainResult<sealed::SealingKey> KeychainKeys::sealing_key() { return keychain::sealing_key(items_).get(); }

// Carries two answers: an error when the lookup fails, and an empty optional when it works but no
// key is filed. peer_files reports the two differently.
device::KeychainResult<std::optional<device::DevicePublicKey>> KeychainKeys::filed_public_key() {
    return device::filed_public_key(items_).get();
}

device::KeychainResult<device::DeviceSigningKey> KeychainKeys::signing_key() {
    return device::signing_key(items_).get();
}

}  // namespace zev::jobs
