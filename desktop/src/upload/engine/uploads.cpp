/*
 * Implements the state that job runs and the board share. Changes to the reading go through
 * `note`, which edits under the lock and then signals, and `progress` is a narrower form of it.
 * The survey cache, the re-read list and the discards have their own locks and change without
 * signalling. Job stops are turned into outcomes here, and a guard object ties the renewal
 * counter's slot to a scope.
 */
#include "desktop/src/upload/engine/uploads.hpp"
#include "desktop/src/ipc/contract.hpp"

#include <array>

namespace zev::upload::engine {

using ::zev::provider::PasswordId;

Progressing Progressing::of(JobId job) {
    Progressing out;
    // Starts with empty collections instead of null pointers, so a reader can dereference them
    // before the job has filled anything in.
    out.people = std::make_shared<const std::map<std::string, std::vector<PasswordId>>>();
    out.groups = std::make_shared<const std::set<std::string>>();
    out.job = job;
    return out;
}

Outcome Outcome::of(ledger::JobStop stop) {
    if (stop.is<ledger::JobStop::Discarded>()) return Outcome{Discarded{}};
    if (stop.is<ledger::JobStop::AlreadyEnded>()) return Outcome{AlreadyEnded{}};
    if (stop.is<ledger::JobStop::Superseded>()) return Outcome{Superseded{}};
    // `stop` is moved from only here, after the three kinds that carry no detail have been ruled
    // out.
    if (auto stopped = ledger::Stopped::of_job(std::move(stop))) return Outcome{Stopped{std::move(*stopped)}};
    return Outcome{AlreadyEnded{}};
}

std::string_view rereading_name(Rereading how) {
    using W = ipc::contract::Rereading;
    // Indexed by the enumerator's value, so the order must match `Rereading` exactly; a new
    // enumerator needs its name at the same position.
    constexpr std::array<std::string_view, 7> names = {W::refreshed.text, W::ours_changed.text, W::others_changed.text,
                                                       W::disagreed.text, W::faulted.text,      W::waited.text,
                                                       W::unsettled.text};
    return names[static_cast<std::size_t>(how)];
}

// The transport, platform and clock are borrowed and must outlive the engine; only the ledgers are
// shared in ownership.
Uploads::Uploads(jobs::Where dirs_, net::Transport* transport_, const provider::GotPhoto* platform_,
                 std::shared_ptr<ledger::Ledgers> ledgers_, const net::Clock& clock_, Tuning tuning_)
    : dirs(std::move(dirs_)),
      transport(transport_),
      platform(platform_),
      ledgers(std::move(ledgers_)),
      clock(clock_),
      reading(Reading{Queue{Queue::Idle{}}, std::nullopt, {}, {}}),
      tuning(tuning_) {}

void Reading::job_ended(JobId job, JobEnd end) {
    // Erasing before appending moves a rerun job to the back: ends for jobs 1, 2 and 1 again leave
    // 2, 1.
    std::erase_if(ended, [job](const std::pair<JobId, JobEnd>& kept) { return kept.first == job; });
    ended.emplace_back(job, std::move(end));
}

void Uploads::changed() {
    waits.ring();
    if (ledgers) ledgers->changes().wake();
}

void Uploads::close_waits() { waits.close(); }

void Uploads::note(const std::function<void(Reading&)>& change) {
    {
        // The inner scope releases the reading before the signal, so a woken reader does not find
        // it still locked. `change` runs under this lock and must not lock the reading itself.
        auto held = reading.lock();
        change(*held);
    }
    changed();
}

void Uploads::progress(const std::function<void(Progressing&)>& change) {
    note([&](Reading& r) {
        if (r.progress) change(*r.progress);
    });
}

bool Uploads::discarded(JobId job, std::uint32_t press) const { return discards.lock()->contains({job, press}); }

std::uint64_t Uploads::digests_dropped(JobId job) const {
    auto counts = digests_dropped_counts.lock();
    auto it = counts->find(job);
    return it == counts->end() ? 0 : it->second;
}

std::optional<std::pair<std::shared_ptr<const survey::Provided>, net::Clock::Instant>> Uploads::kept(
    JobId job, std::string_view made_for, std::string_view with, net::Clock::Instant now, bool check_age) const {
    auto held = kept_reads.lock();
    auto it = held->reads.find(job);
    if (it == held->reads.end()) return std::nullopt;
    const KeptRead& read = it->second;
    if (read.made_for != made_for || read.with != with) return std::nullopt;
    // Testing `read.at <= now` first keeps a read stamped in the future from being judged by a
    // negative age.
    if (check_age && read.at <= now && now - read.at >= kept_for) return std::nullopt;
    // The caller gets its own share of the data, so a later `forget` or `keep` cannot free it
    // while in use.
    return std::pair{read.provided, read.at};
}

void Uploads::forget(JobId job) {
    auto held = kept_reads.lock();
    held->reads.erase(job);
    // The count starts at 0 for a new job and rises even when nothing was erased; `keep` leaves it
    // alone.
    ++held->forgets[job];
}

void Uploads::keep(JobId job, KeptRead read) { kept_reads.lock()->reads.insert_or_assign(job, std::move(read)); }

void Uploads::started_at(JobRun& run) {
    const std::optional<net::Clock::Instant> first = run.first_sent.get();
    if (!first) return;
    std::optional<net::StartTiming> timing = run.milestones.lock()->timing(run.job.id, *first);
    // Without a timing, the one kept from before stays and no signal fires.
    if (!timing) return;
    *started.lock() = std::move(*timing);
    changed();
}

void Uploads::reread(Reread reread) {
    auto held = rereads.lock();
    held->push_back(reread);
    while (held->size() > 12) held->pop_front();
}

ReadRenewals ReadRenewals::of(Locked<RenewalCount>& slot, RenewalCount counter) {
    *slot.lock() = std::move(counter);
    return ReadRenewals(slot);
}

ReadRenewals::~ReadRenewals() {
    // A moved-from guard has a null slot, so only the last holder clears it.
    if (slot_) slot_->lock()->reset();
}

}  // namespace zev::upload::engine
