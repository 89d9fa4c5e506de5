#pragma once

// The roster commands' shared state, one per process: the data layout and
// the transport they work through, the download lock that keeps downloads
// and finishes apart, the selected job, the Job menu's copy of the newest
// holdings reading, the memory of journal passes and the reading counter.
// Nothing here is written to disk.
//
// Each member has its own lock, held only to copy or replace one value; the
// download lock is the only one held across network requests, and it is
// only ever tried, never waited for. The operations block their caller.

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/domain/job.hpp"
#include "core/sealed/codes_cache.hpp"
#include "desktop/src/jobs/holdings.hpp"
#include "desktop/src/jobs/journals.hpp"
#include "desktop/src/jobs/where.hpp"
#include "net/tokens.hpp"
#include "net/transport.hpp"
#include "provider/gotphoto.hpp"
#include "provider/pulls.hpp"
#include "session/keychain/items.hpp"

namespace zev::jobs {

// Password ids the caller knows, each with its subject, in ascending id.
using KnownPasswords = std::map<provider::PasswordId, SubjectId>;
using sealed::codes_cache::CodesBySubject;

// The Job menu's copy of the newest holdings reading.
struct MenuCopy {
    std::uint32_t reading = 0;
    std::vector<JobHolding> rows;
};

class Rosters {
public:
    // `client` builds the platform's requests (its API base is a setting).
    Rosters(Where where, const net::Transport& transport, provider::GotPhoto client)
        : where_(std::move(where)), transport_(transport), client_(std::move(client)) {}
    Rosters(const Rosters&) = delete;
    Rosters& operator=(const Rosters&) = delete;

    const Where& where() const { return where_; }
    const net::Transport& transport() const { return transport_; }
    const provider::GotPhoto& client() const { return client_; }

    // The download lock, tried without waiting: the guard owns the lock only
    // when it was free.
    std::unique_lock<std::mutex> try_downloading() { return std::unique_lock(downloading_, std::try_to_lock); }

    // --- Job selection and the Job menu ---------------------------------
    void select(std::optional<JobId> job);
    std::optional<JobId> selected() const;
    // The selected job's offer in the menu copy; none without a selection or row.
    std::optional<RowOffer> offered() const;
    // No selection and no menu rows; the stored reading number stays.
    void forget();
    // The next reading number (the first is 1).
    std::uint32_t next_reading() { return readings_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Replaces the menu copy when `reading` is higher than the stored one.
    void keep_for_menu(std::uint32_t reading, const std::vector<JobHolding>& rows);
    MenuCopy menu_copy() const;

    // --- Holdings ----------------------------------------------------------
    // A numbered reading of what this machine keeps of every listed job, in
    // list order; the menu copy keeps the newest. Without a login: no rows,
    // the menu copy untouched. `keys` gives the device key's journal root.
    Holdings holdings(const std::vector<Job>& listed, const std::optional<std::string>& login, MachineKeys& keys);

    // --- The memory of journal passes -----------------------------------
    void observe(JobId job, Observed observed);
    ObservedMap observed() const;

    // --- Subjects and codes from the platform ---------------------------
    // One walk of the job's subject pages with one token, 100 a page.
    std::expected<provider::SubjectPull, provider::ProviderError> pulled(std::string_view token, const Job& job) const;
    // The job's codes: one token, and on a refused token one renewal and one
    // repeat of the whole fetch. Without a token: needs-sign-in, nothing sent.
    std::expected<std::vector<provider::PasswordCode>, provider::ProviderError> fetch_codes(net::Spending& spending,
                                                                                            const Job& job,
                                                                                            const KnownPasswords& known,
                                                                                            std::int64_t now_ms) const;
    // One fetch with one token: the listing, then a single request for each
    // known password whose subject the listing left without an active code.
    std::expected<std::vector<provider::PasswordCode>, provider::ProviderError> pulled_codes(
        std::string_view token, const Job& job, const KnownPasswords& known) const;
    // Seals the codes into `Rosters/<login>/<job>.roster.codes`; whether the
    // cache now holds them (the cause of a failure is not passed on).
    bool seal_codes(std::string_view login, const sealed::SealingKey& key, const Job& job, CodesBySubject codes,
                    std::int64_t pulled_at_ms) const;

private:
    Where where_;
    const net::Transport& transport_;
    provider::GotPhoto client_;
    std::mutex downloading_;
    mutable std::mutex selected_lock_;
    std::optional<JobId> selected_;
    mutable std::mutex menu_lock_;
    MenuCopy menu_;
    mutable std::mutex observed_lock_;
    ObservedMap observed_;
    std::atomic<std::uint32_t> readings_{0};
};

// 24 bytes from the system's entropy source, or its error.
std::expected<sealed::Nonce, std::error_code> nonce();

// Every active code of a fetch, by subject; inactive rows and rows without a
// subject add nothing. Pure.
CodesBySubject every_active_code(const std::vector<provider::PasswordCode>& rows);

// A held codes cache as rows: one active row per subject and code, both in
// ascending order. Pure.
std::vector<provider::PasswordCode> rows_of(const sealed::codes_cache::CachedCodes& codes);

// A renewal after the platform refused `refused`: the login and token now
// held when the token changed, else none.
std::optional<net::LoginToken> after_a_refusal(net::Spending& spending, std::string_view refused, std::int64_t now_ms);

// The keychain's keys through the application's one `Items`.
class KeychainKeys final : public MachineKeys {
public:
    explicit KeychainKeys(keychain::Items& items) : items_(items) {}
    device::KeychainResult<sealed::SealingKey> sealing_key() override;
    device::KeychainResult<std::optional<device::DevicePublicKey>> filed_public_key() override;
    device::KeychainResult<device::DeviceSigningKey> signing_key() override;

private:
    keychain::Items& items_;
};

}  // namespace zev::jobs
