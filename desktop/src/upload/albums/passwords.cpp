/*
 * Reads a job's access codes and the photos filed under them, and records for each sent photo
 * which codes list it. `passwords` gathers the codes, `filed` reads one code's list, and
 * `read_back` joins the two through the run's `FilingCache`, which lets lists already known be
 * skipped. Reads of single codes run on several threads through `bounded`; results go into slots
 * by index and are judged in that order after all threads have ended, so timing does not decide
 * which halt is reported.
 */
#include "desktop/src/upload/albums/passwords.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "provider/pulls.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::upload::albums {

using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;

namespace {

using ledger::Halt;
using ledger::JobStop;

Halt refused(const provider::ProviderError& error) { return Halt::job(JobStop::Refused{error}); }

// Takes `pace_mutex` for the read, and never answers 0, so that at least one reader can run.
std::uint32_t pace_of(net::RunRequests& r) {
    std::lock_guard lock(r.pace_mutex);
    return std::max<std::uint32_t>(1, r.pace.in_flight());
}

// Runs `work(i)` for i in [0, count) in order of i, each on a thread of its
// own, starting one only while fewer than `width()` run (read before each
// start, at least 1). `stop` (read before each start) ends it early; a
// thread is joined as soon as it has ended.
template <class Work>
void bounded(std::size_t count, const std::function<std::uint32_t()>& width, const std::atomic<bool>& stop,
             Work&& work) {
    // Guards `running` and `finished`, which the workers change; `threads` is touched by the
    // calling thread alone and needs no lock.
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    std::vector<std::size_t> finished;
    std::map<std::size_t, std::thread> threads;
    const auto join_finished = [&](std::unique_lock<std::mutex>& lock) {
        std::vector<std::size_t> done;
        done.swap(finished);
        // The lock is let go while joining so that other workers can report their end meanwhile.
        // No new thread starts in between, so `running` can only fall.
        lock.unlock();
        for (std::size_t i : done) {
            threads.at(i).join();
            threads.erase(i);
        }
        lock.lock();
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock lock(mutex);
        // The wait is woken by a worker's end, so a raised width or a set `stop` may be noticed
        // only then. `width` is called with `mutex` held and must not wait for a worker.
        ended.wait(lock, [&] { return stop.load() || running < std::max<std::uint32_t>(1, width()); });
        join_finished(lock);
        // Read again because `stop` may have been set during the wait or while finished threads
        // were joined.
        if (stop.load()) break;
        ++running;
        lock.unlock();
        threads.emplace(i, std::thread([&, i] {
                            work(i);
                            {
                                std::lock_guard hold(mutex);
                                --running;
                                finished.push_back(i);
                            }
                            ended.notify_all();
                        }));
    }
    // Also reached after an early stop: the workers hold references to this call's locals and to
    // the caller's slots, so none may outlive the call.
    for (auto& [i, thread] : threads) thread.join();
}

}  // namespace

// The order matters: a halt named by the engine wins over one recorded on the run, and only when
// both are absent does the bare status become a fault.
ledger::Halt halt_of(PlatformReads& run, const ::zev::net::Halt& halt) {
    if (auto named = ledger::Halt::of_request(halt)) return *named;
    if (auto recorded = run.interruption()) return *recorded;
    return ledger::Halt::job(ledger::JobStop::Faulted{halt.status});
}

std::expected<provider::JobPasswords, ledger::Halt> passwords(PlatformReads& run) {
    const JobId job = run.job();
    const provider::GotPhoto& platform = run.platform();
    provider::PasswordIdPull pull(job, 1, 100);
    // Rows gather inside `pull` until it reports being done; a halt or a page it does not accept
    // drops them all, so a partial code list is never answered.
    while (!pull.done()) {
        auto reply = run.requests().read(run.run_requests(),
                                         [&](std::string_view token) { return *pull.request(platform, token); });
        if (!reply) return std::unexpected(halt_of(run, reply.error()));
        if (auto accepted = pull.accept(platform, *reply); !accepted) return std::unexpected(refused(accepted.error()));
    }
    provider::JobPasswords out{job, pull.rows()};

    // `listed` takes in inactive codes as well, while `covered` counts only subjects with an
    // active one.
    std::set<PasswordId> listed;
    std::set<SubjectId> covered;
    for (const provider::JobPassword& p : out.passwords) {
        listed.insert(p.id);
        if (p.active && p.subject) covered.insert(*p.subject);
    }
    // A planned code is asked about only if neither its id nor its subject is accounted for. If
    // code A is planned for subject S and the list has an active B for S, A is skipped; if B is
    // inactive, A is asked about.
    std::vector<std::pair<PasswordId, SubjectId>> to_confirm;
    for (const auto& [code, subject] : run.planned_subjects())
        if (!listed.contains(code) && !covered.contains(subject)) to_confirm.emplace_back(code, subject);
    if (to_confirm.empty()) return out;

    // Single codes are read up to the pace at once; their outcomes are taken
    // in code order.
    using Outcome = std::variant<std::monostate, provider::Read<provider::SinglePassword>, ::zev::net::Halt>;
    // One slot per code, sized beforehand, so each thread writes its own element without a lock. A
    // slot left at `monostate` was never read.
    std::vector<Outcome> outcomes(to_confirm.size());
    std::atomic<bool> stop{false};
    // Read once here, so the width stays fixed for this batch, unlike in `read_back`.
    const std::uint32_t width = pace_of(run.run_requests());
    bounded(
        to_confirm.size(), [width] { return width; }, stop,
        [&](std::size_t i) {
            PasswordId code = to_confirm[i].first;
            auto reply = run.requests().read(
                run.run_requests(), [&](std::string_view token) { return platform.password_request(token, code); });
            if (!reply) {
                outcomes[i] = reply.error();
                stop = true;
                return;
            }
            provider::Read<provider::SinglePassword> read = platform.parse_password(*reply, code);
            // A code the platform does not know is an ordinary answer and lets the others go on;
            // any other failed read ends the batch.
            if (!read && read.error().kind() != provider::ProviderError::Kind::not_found) stop = true;
            outcomes[i] = std::move(read);
        });
    std::set<PasswordId> confirmed;
    for (std::size_t i = 0; i < to_confirm.size(); ++i) {
        const auto& [code, subject] = to_confirm[i];
        if (const auto* halt = std::get_if<::zev::net::Halt>(&outcomes[i])) return std::unexpected(halt_of(run, *halt));
        const auto* read = std::get_if<provider::Read<provider::SinglePassword>>(&outcomes[i]);
        // Codes are started in index order, so unread slots lie behind the one that set `stop`,
        // and the loop has normally returned on that one before it gets here.
        if (!read) break;  // not read: an earlier outcome already ended the call
        if (!*read) {
            if ((*read).error().kind() == provider::ProviderError::Kind::not_found) continue;
            return std::unexpected(refused((*read).error()));
        }
        const provider::SinglePassword& p = **read;
        // The answer is judged by the id it carries, not the one asked for, which is why repeats
        // and already listed ids are checked again. A missing job is accepted; a different one is
        // not.
        if (p.subject != subject || !p.photo || !p.active || (p.job && *p.job != job) || confirmed.contains(p.id) ||
            listed.contains(p.id))
            continue;
        confirmed.insert(p.id);
        out.passwords.push_back(provider::JobPassword{subject, p.id, true});
    }
    return out;
}

// Asking for one more than expected shows whether the list is whole. With `limit` 50 the first
// request asks for 51; if the answer reports 120, the next asks for 121. A third answer that still
// reports more gives `Unknown`, never a cut-off list.
FiledList filed(PlatformReads& run, PasswordId password, std::uint32_t limit) {
    const provider::GotPhoto& platform = run.platform();
    std::uint32_t asked = limit;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::uint32_t with_one = sat::next(asked);
        auto reply = run.requests().read(run.run_requests(), [&](std::string_view token) {
            return platform.password_photos_request(token, password, with_one);
        });
        if (!reply) return FiledList{halt_of(run, reply.error())};
        provider::Read<provider::PasswordPhotos> read = platform.parse_password_photos(*reply);
        if (!read) {
            if (read.error().kind() == provider::ProviderError::Kind::not_found)
                return FiledList{Halt(Halt::PasswordGone{password})};
            // An unreadable answer becomes `Unknown` rather than a halt, so the caller can carry
            // on with other codes.
            return FiledList{FiledList::Unknown{}};
        }
        if (!read->more) return FiledList{std::move(read->photos)};
        asked = *read->more;
    }
    return FiledList{FiledList::Unknown{}};
}

// ---- FilingCache ------------------------------------------------------------

std::optional<std::vector<PhotoId>> FilingCache::of(PasswordId password) const {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(password);
    if (it == lists_.end()) return std::nullopt;
    return it->second;
}

// Keeps `holding_` as the reverse of `lists_`; the caller must hold `mutex_`. Only the sign of
// `step` counts. A list [p, p, q] under code 7 gives p a count of 2 for 7; taking it back visits p
// twice, and at 0 the code is erased, then the photo once no code is left.
void FilingCache::index(PasswordId password, const std::vector<PhotoId>& photos, int step) {
    for (const PhotoId& photo : photos) {
        if (step > 0) {
            ++holding_[photo][password];
            continue;
        }
        auto at = holding_.find(photo);
        if (at == holding_.end()) continue;
        if (auto code = at->second.find(password); code != at->second.end() && --code->second == 0)
            at->second.erase(code);
        if (at->second.empty()) holding_.erase(at);
    }
}

void FilingCache::put(PasswordId password, std::vector<PhotoId> photos) {
    std::lock_guard lock(mutex_);
    // The old list is taken out of the index while it is still stored; replaced first, its counts
    // could no longer be undone.
    if (auto it = lists_.find(password); it != lists_.end()) index(password, it->second, -1);
    index(password, photos, +1);
    lists_.insert_or_assign(password, std::move(photos));
}

void FilingCache::forget(PasswordId password) {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(password);
    if (it == lists_.end()) return;
    // Must come before the erase, since the photos to take back are read from the entry itself.
    index(password, it->second, -1);
    lists_.erase(it);
}

bool FilingCache::holds(PasswordId password) const {
    std::lock_guard lock(mutex_);
    return lists_.contains(password);
}

// With no cached list nothing is noted: a list started from this one photo would make `holds` true
// and keep the code's full list from being read. A photo already listed is not added twice.
void FilingCache::filed_now(PasswordId password, const PhotoId& photo) {
    std::lock_guard lock(mutex_);
    auto it = lists_.find(password);
    if (it != lists_.end() && std::find(it->second.begin(), it->second.end(), photo) == it->second.end()) {
        it->second.push_back(photo);
        ++holding_[photo][password];
    }
}

std::map<PasswordId, std::vector<PhotoId>> FilingCache::all() const {
    std::lock_guard lock(mutex_);
    return lists_;
}

std::map<PhotoId, std::vector<PasswordId>> FilingCache::codes_holding(const std::set<PhotoId>& photos) const {
    std::lock_guard lock(mutex_);
    std::map<PhotoId, std::vector<PasswordId>> out;
    for (const PhotoId& photo : photos) {
        auto at = holding_.find(photo);
        if (at == holding_.end()) continue;
        std::vector<PasswordId>& codes = out[photo];
        // A photo listed twice under code 7 and once under 9 gives 7, 7, 9. Photos held by no
        // cached list get no entry in `out`.
        for (const auto& [code, times] : at->second) codes.insert(codes.end(), times, code);
    }
    return out;
}

ReadBackRun::Planned ReadBackRun::planned_codes_of(const std::set<std::string>& frames) {
    Planned out;
    for (auto& [frame, codes] : planned_codes()) {
        // Copied into `every` before the move below, which would leave `codes` without its
        // contents.
        out.every.insert(codes.begin(), codes.end());
        if (frames.contains(frame)) out.of_frames.emplace(frame, std::move(codes));
    }
    return out;
}

// ---- read-back --------------------------------------------------------------

std::optional<ledger::Halt> read_back(ReadBackRun& run, const SentSet& sent) {
    std::set<PhotoId> sent_photos;
    std::set<std::string> frames;
    for (const auto& [frame, photo] : sent) {
        sent_photos.insert(photo);
        frames.insert(frame);
    }
    ReadBackRun::Planned planned_codes = run.planned_codes_of(frames);
    const std::map<std::string, std::set<PasswordId>>& planned = planned_codes.of_frames;
    const std::set<PasswordId>& wanted = planned_codes.every;

    auto job_codes = passwords(run);
    if (!job_codes) return job_codes.error();

    // The codes of the sent frames (as filed and as planned) are read again.
    FilingCache& cache = run.filing_cache();
    // These lists may have changed with the round, and a code still in the cache would be skipped
    // when `to_read` is built.
    for (const auto& [frame, codes] : run.filed_sets(frames))
        for (PasswordId code : codes) cache.forget(code);
    for (const std::string& frame : frames)
        if (auto it = planned.find(frame); it != planned.end())
            for (PasswordId code : it->second) cache.forget(code);

    std::vector<PasswordId> to_read;
    std::set<PasswordId> reading;
    // Codes still cached are not asked for again, and an id occurring twice among the job's codes
    // is read once.
    for (const provider::JobPassword& p : job_codes->passwords)
        if (!cache.holds(p.id) && reading.insert(p.id).second) to_read.push_back(p.id);

    std::vector<FiledList> lists(to_read.size(), FiledList{FiledList::Unknown{}});
    std::vector<std::uint8_t> done(to_read.size(), 0);  // one byte each: written from several threads
    std::atomic<bool> stop{false};
    // The bound is the pace, read afresh before each start: one reader per
    // allowed read, each taking the next code.
    bounded(
        to_read.size(), [&run] { return pace_of(run.run_requests()); }, stop,
        [&](std::size_t i) {
            lists[i] = filed(run, to_read[i], 50);
            done[i] = 1;
            if (const auto* halt = std::get_if<ledger::Halt>(&lists[i].value)) {
                // A gone code halts only if the plan names it; otherwise the remaining reads go
                // on.
                if (!halt->is<ledger::Halt::PasswordGone>() || wanted.contains(to_read[i])) stop = true;
            }
        });
    bool incomplete = false;
    for (std::size_t i = 0; i < to_read.size(); ++i) {
        if (!done[i]) break;
        if (const auto* list = lists[i].list()) {
            cache.put(to_read[i], *list);
        } else if (const auto* halt = std::get_if<ledger::Halt>(&lists[i].value)) {
            if (halt->is<ledger::Halt::PasswordGone>() && !wanted.contains(to_read[i]))
                cache.put(to_read[i], {});
            else
                return *halt;
        } else {
            // The unknown list stays out of the cache, so a later call reads it again, while the
            // other lists are still stored.
            incomplete = true;
        }
    }
    if (stop) {
        // A halt ended the reads early; the first halt in code order decides.
        for (std::size_t i = 0; i < to_read.size(); ++i)
            if (const auto* halt = std::get_if<ledger::Halt>(&lists[i].value))
                if (!halt->is<ledger::Halt::PasswordGone>() || wanted.contains(to_read[i])) return *halt;
    }

    const std::map<PhotoId, std::vector<PasswordId>> codes_of = cache.codes_holding(sent_photos);
    if (incomplete) return std::nullopt;

    std::vector<ledger::Event> events;
    for (const auto& [frame, photo] : sent) {
        auto it = codes_of.find(photo);
        // A sent photo that no list holds still gets its event, with no codes, so its absence is
        // on record too.
        events.emplace_back(
            ledger::Event::ReadBack{frame, photo, it == codes_of.end() ? std::vector<PasswordId>{} : it->second});
    }
    return run.append(std::move(events));
}

}  // namespace zev::upload::albums
