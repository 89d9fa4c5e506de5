#include "desktop/src/upload/send/round_work.hpp"

#include <algorithm>
#include <utility>

#include "desktop/src/upload/albums/adopting.hpp"
#include "desktop/src/upload/albums/album_check.hpp"
#include "desktop/src/upload/albums/making.hpp"
#include "desktop/src/upload/albums/ours.hpp"
#include "desktop/src/upload/albums/preparing.hpp"
#include "desktop/src/upload/send/checks.hpp"
#include "desktop/src/upload/send/deliver.hpp"
#include "core/support/try.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
using ::zev::provider::PhotoKind;
using ::zev::provider::UploadFrame;

namespace {

using engine::CheckResult;
using engine::Close;
using engine::FrameOutcome;
using engine::JobRun;
using engine::Wait;
using engine::WorkItem;
using ledger::Halt;
using ledger::JobStop;
using O = DeliverOutcome;

// The frames the rounds hold work for: settled or failed so far.
std::set<std::string> worked(const engine::Tallies& tallies) {
    std::set<std::string> out;
    for (const auto& [name, work] : tallies.settled) out.insert(name);
    for (const auto& [name, failure] : tallies.failed) out.insert(name);
    return out;
}

}  // namespace

void compare_held(JobRun& run) {
    auto to_compare = run.stored.lock();
    auto record = run.record();
    for (const auto& [name, frame] : record->frames)
        if (frame.photo && !frame.photo->stored) to_compare->insert(frame.photo->photo);
}

RoundWorkOf::~RoundWorkOf() {
    std::vector<std::thread> threads;
    {
        std::unique_lock lock(tasks_mutex_);
        tasks_ended_.wait(lock, [this] { return running_ == 0; });
        threads = std::move(threads_);
    }
    for (std::thread& t : threads) t.join();
}

void RoundWorkOf::spawn(std::function<void()> task) {
    std::lock_guard lock(tasks_mutex_);
    ++running_;
    ++spawned_;
    threads_.emplace_back([this, task = std::move(task)] {
        task();
        {
            std::lock_guard ended(tasks_mutex_);
            --running_;
        }
        tasks_ended_.notify_all();
    });
}

std::uint32_t RoundWorkOf::running() const {
    std::lock_guard lock(tasks_mutex_);
    return running_;
}

engine::FrameResult RoundWorkOf::frame(JobRun& run, const WorkItem& item, std::uint32_t tries_left, bool fresh) {
    (void)fresh;
    const Worked worked = work_frame(sender_, of_, item.work, tries_left, true);
    engine::FrameResult out{FrameOutcome{FrameOutcome::Requeue{}}, worked.steps};
    if (worked.run_halted) {
        out.outcome.value = FrameOutcome::AlreadyHalted{};
        return out;
    }
    const std::string name = run.name_of(item.work);
    auto sent = [&]() -> FrameOutcome {
        const ledger::FrameRecord record = run.record()->frame(name);
        if (!record.photo) return FrameOutcome{FrameOutcome::Requeue{}};
        return FrameOutcome{FrameOutcome::Sent{name, record.photo->photo}};
    };
    std::visit(
        [&](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, O::Answered> || std::is_same_v<T, O::ReadBack>) {
                out.outcome = sent();
            } else if constexpr (std::is_same_v<T, O::Finished>) {
                out.outcome.value = FrameOutcome::Finished{arm.why};
            } else if constexpr (std::is_same_v<T, O::NothingWent>) {
                out.outcome.value = FrameOutcome::Ended{Wait{Wait::Waited{arm.album}}};
            } else if constexpr (std::is_same_v<T, O::ListAlbum>) {
                out.outcome.value = FrameOutcome::Ended{Wait{Wait::Listing{arm.album, arm.agreed, arm.answer_lost}}};
            } else if constexpr (std::is_same_v<T, O::Halted>) {
                out.outcome.value = FrameOutcome::Raise{arm.halt};
            } else if constexpr (std::is_same_v<T, O::ListingStale>) {
                out.outcome.value = FrameOutcome::ListAgain{arm.album};
            }
        },
        worked.outcome.arm);
    return out;
}

void RoundWorkOf::start_checks(JobRun& run, engine::Checks& checks, const std::function<void(CheckResult)>& done) {
    if (engine::halt_of(run)) return;
    if (!checks.frame_check_running && !checks.read_back.empty()) {
        albums::SentSet sent;
        std::vector<WorkItem> items;
        for (engine::ReadBackDue& due : checks.read_back) {
            sent.emplace(due.name, due.photo);
            items.push_back(std::move(due.item));
        }
        checks.read_back.clear();
        checks.frame_check_running = true;
        spawn([this, sent = std::move(sent), items = std::move(items), done]() mutable {
            std::optional<Halt> halt = read_back(of_.reading_back(), sent);
            done(CheckResult{CheckResult::FrameCheck{std::move(items), std::move(halt)}});
        });
    }
    // The round's own tasks, the read-back and the checks share the limit.
    const std::uint32_t n = std::max<std::uint32_t>(run.pace.lock()->in_flight(), 1);
    while (running() + checks.round_tasks < n && !checks.queue.empty()) {
        const PasswordId password = checks.queue.front();
        checks.queue.pop_front();
        spawn([this, &run, password, done] {
            CheckResult::PasswordCheck result{password, check(run, of_.filing(), of_.cache(), password), std::nullopt};
            if (!result.halt) {
                // The frames the check found read-back due are worked on again.
                std::vector<std::string> due;
                for (const auto& [name, about] : run.about(password))
                    if (run.record()->frame(name).read_back_due) due.push_back(name);
                if (!due.empty()) result.names = std::move(due);
            }
            done(CheckResult{std::move(result)});
        });
    }
}

std::expected<AlbumId, Halt> RoundWorkOf::make_album(JobRun& run, const std::string& name) {
    (void)run;
    return upload::albums::make_album(of_.albums(), name);
}

std::expected<engine::AlbumPrepared, Halt> RoundWorkOf::prepare_album(JobRun& run, AlbumId album, bool flag,
                                                                      bool planned) {
    auto prepared = ZEV_TRY(upload::albums::prepare_album(run, of_.albums(), album, flag, planned));
    engine::AlbumPrepared out;
    out.hold = std::move(prepared.gone);
    for (auto& [frame, photo, in] : prepared.fixes_gone)
        out.elsewhere.push_back(engine::FoundElsewhere{frame, photo, in});
    out.changed = prepared.unsettled;
    return out;
}

std::expected<std::vector<AlbumId>, Halt> RoundWorkOf::album_list(JobRun& run) {
    auto listed = ZEV_TRY(upload::albums::album_list(of_.albums()));
    const std::set<AlbumId> everyone = of_.album_state().for_everyone();
    std::vector<AlbumId> out;
    for (const auto& [album, name] : listed) {
        out.push_back(album);
        run.held_for_everyone(album, everyone.contains(album));
    }
    return out;
}

std::expected<naming::AgreedListing, Halt> RoundWorkOf::listing_of(JobRun& run, AlbumId album) {
    (void)run;
    auto listed = ZEV_TRY(upload::albums::listing_of(of_.albums(), album, true, false));
    if (auto* agreed = std::get_if<naming::AgreedListing>(&listed.value)) return std::move(*agreed);
    return std::unexpected(Halt::job(JobStop::AlbumWillNotList{album}));
}

std::expected<std::vector<AlbumPhoto>, Halt> RoundWorkOf::album_photos(JobRun& run, AlbumId album) {
    (void)run;
    auto photos = ZEV_TRY(upload::albums::album_photos(of_.albums(), album, false));
    return photos.value_or(std::vector<AlbumPhoto>{});
}

std::optional<Halt> RoundWorkOf::adopt_elsewhere(JobRun& run, const std::set<std::string>& names) {
    auto planned_album = [&run, &names](const UploadFrame& frame) {
        if (!names.contains(frame.photo)) return naming::PlannedAlbum{};
        if (const std::optional<AlbumId> album = run.album_of(frame)) {
            if (run.listings.lock()->agreed_on(*album) == true)
                return naming::PlannedAlbum{naming::PlannedAlbum::Kind::album, *album};
            return naming::PlannedAlbum{};
        }
        if (run.is_unmade(frame)) return naming::PlannedAlbum{naming::PlannedAlbum::Kind::no_album, AlbumId{}};
        return naming::PlannedAlbum{};
    };
    return albums::adopt_elsewhere(run, planned_album);
}

engine::Beside RoundWorkOf::beside(JobRun& run, AlbumId album, const std::vector<AlbumPhoto>& read,
                                   const std::vector<AlbumPhoto>& held, const std::set<std::string>& ours) {
    albums::Ours mine;
    mine.names = ours;
    // A photo whose stored body no listing has shown yet counts as ours
    // whatever body the read lists: the platform may keep other bytes than
    // the ones sent, and the comparison after an unchanged verdict notes them.
    const std::set<PhotoId> to_compare = *run.stored.lock();
    {
        auto record = run.record();
        // The frames holding a photo in the album are among those tied to it, in the same name order.
        for (const std::string& name : record->tied_to(album)) {
            const auto known = record->frames.find(name);
            if (known == record->frames.end()) continue;
            const ledger::FrameRecord& frame = known->second;
            if (!frame.photo || frame.photo->album != album) continue;
            const ledger::HeldPhoto& photo = *frame.photo;
            mine.photos.insert_or_assign(
                photo.photo, albums::OurPhoto{photo.name, photo.sent, photo.stored, to_compare.contains(photo.photo)});
        }
    }
    // A second read to tell a changed album from two reads that disagree.
    auto again = upload::albums::album_photos(of_.albums(), album, false);
    const std::vector<AlbumPhoto> second = again && *again ? **again : read;
    switch (mine.beside(naming::AlbumListing{held, album}, read, second)) {
        case albums::Ours::Verdict::ours_altered:
            return engine::Beside::ours_changed;
        case albums::Ours::Verdict::changed_beside:
            return engine::Beside::others_changed;
        case albums::Ours::Verdict::reads_disagree:
            return engine::Beside::disagree;
        case albums::Ours::Verdict::unchanged:
            break;
    }
    return engine::Beside::as_held;
}

std::optional<Halt> RoundWorkOf::still_spending(JobRun& run) {
    (void)run;
    if (auto halt = of_.run_requests().tokens.still_spending(of_.run_requests().spending))
        return halt_of(of_.filing(), *halt);
    return std::nullopt;
}

std::optional<Halt> RoundWorkOf::albums_again(JobRun& run) {
    auto found = albums::albums(of_.albums());
    if (!found) return found.error();
    return albums::make_albums(run, *found);
}

std::expected<provider::JobPasswords, Halt> RoundWorkOf::passwords(JobRun& run, PasswordId password) {
    (void)run;
    (void)password;
    return upload::albums::passwords(of_.filing());
}

Close RoundWorkOf::close(JobRun& run, engine::Tallies& tallies, engine::Checks& checks) {
    // The round's own tasks have all ended by its close.
    checks.round_tasks = 0;
    if (auto halt = run.reload()) return Close{Close::Halted{*halt}};

    // The checks this close starts report here; the close waits for each.
    struct Inbox {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<CheckResult> results;
    } inbox;
    // Whatever way the close ends, no check it started outlives the inbox.
    struct Drained {
        RoundWorkOf& work;
        ~Drained() {
            std::unique_lock lock(work.tasks_mutex_);
            work.tasks_ended_.wait(lock, [this] { return work.running_ == 0; });
        }
    } drained{*this};
    std::uint32_t mine = 0;
    // Counted by the tasks started, not by those running: a check may end
    // before the count is read, and its result must still be waited for.
    auto spawned = [this] {
        std::lock_guard lock(tasks_mutex_);
        return spawned_;
    };
    auto started = [&] {
        const std::uint64_t before = spawned();
        start_checks(run, checks, [&inbox](CheckResult result) {
            {
                std::lock_guard lock(inbox.mutex);
                inbox.results.push_back(std::move(result));
            }
            inbox.arrived.notify_all();
        });
        // Only this close starts tasks while it runs.
        return static_cast<std::uint32_t>(spawned() - before);
    };
    auto next = [&] {
        std::unique_lock lock(inbox.mutex);
        inbox.arrived.wait(lock, [&] { return !inbox.results.empty(); });
        CheckResult result = std::move(inbox.results.front());
        inbox.results.pop_front();
        --mine;
        return result;
    };

    std::vector<WorkItem> again;
    // Checks the round started that are still running report to its inbox:
    // wait for them, then take their results here.
    {
        std::unique_lock lock(tasks_mutex_);
        tasks_ended_.wait(lock, [this] { return running_ == 0; });
    }
    std::optional<Halt> reported;
    for (CheckResult& result : engine::checks_reported(checks)) {
        auto taken = engine::aside(engine_, run, tallies, checks, std::move(result));
        if (!taken) {
            if (!reported) reported = std::move(taken.error());
            continue;
        }
        for (WorkItem& item : *taken) again.push_back(std::move(item));
    }
    if (reported) return Close{Close::Halted{std::move(*reported)}};
    std::set<PasswordId> queued_here;
    std::set<PasswordId> given_up;
    for (std::uint32_t passes = 0;;) {
        std::set<PasswordId> queued = checks.queued;
        queued.insert(queued_here.begin(), queued_here.end());
        const std::vector<PasswordId> codes = codes_to_check(run, queued, given_up);
        if (codes.empty() && checks.queue.empty() && checks.read_back.empty()) break;
        if (++passes >= close_passes) {
            given_up.insert(codes.begin(), codes.end());
            break;
        }
        for (PasswordId code : codes) {
            queued_here.insert(code);
            if (checks.queued.insert(code).second) checks.queue.push_back(code);
        }
        for (;;) {
            mine += started();
            if (mine == 0) break;
            auto taken = engine::aside(engine_, run, tallies, checks, next());
            if (!taken) {
                while (mine > 0) (void)engine::aside(engine_, run, tallies, checks, next());
                return Close{Close::Halted{std::move(taken.error())}};
            }
            for (WorkItem& item : *taken) again.push_back(std::move(item));
        }
    }

    for (PasswordId code : given_up)
        for (const auto& [name, about] : run.about(code))
            engine::fail_done(engine_, tallies, name, engine::FrameFailure{ledger::FailedWhy::FilingsWillNotRead{}});

    std::vector<std::string> due;
    {
        auto record = run.record();
        for (const std::string& name : worked(tallies))
            if (record->frame(name).read_back_due) due.push_back(name);
    }
    for (const std::string& name : due)
        if (auto item = engine::take_up(engine_, run, tallies, name)) again.push_back(std::move(*item));
    if (!again.empty()) return Close{Close::Again{std::move(again), {}}};

    // The album check: the plan's albums, then those its group photos lie in.
    std::vector<AlbumId> albums = run.planned_albums();
    {
        auto record = run.record();
        for (const UploadFrame& frame : run.prepared.frames) {
            if (frame.kind != PhotoKind::group) continue;
            const ledger::FrameRecord held = record->frame(frame.photo);
            if (held.photo && std::find(albums.begin(), albums.end(), held.photo->album) == albums.end())
                albums.push_back(held.photo->album);
        }
    }
    std::set<std::string> take;
    std::set<AlbumId> touched;
    const std::set<std::string> working = worked(tallies);
    const albums::PlanFrames plan_frames = albums::plan_frames(run.prepared);
    for (AlbumId album : albums) {
        if (tallies.close_albums.contains(album)) continue;
        std::vector<AlbumPhoto> listing;
        bool there = true;
        if (!of_.album_state().on_the_list(album)) {
            auto name = album_in_job(of_.albums(), album);
            if (!name) return Close{Close::Halted{name.error()}};
            there = name->has_value();
        }
        if (there) {
            auto photos = upload::albums::album_photos(of_.albums(), album, true);
            if (!photos) return Close{Close::Halted{photos.error()}};
            listing = photos->value_or(std::vector<AlbumPhoto>{});
        }
        tallies.close_albums.insert(album);
        std::vector<std::string> up;
        {
            auto record = run.record();
            up = albums::taken_up_by(*record, plan_frames, album, listing, working);
        }
        if (!up.empty()) touched.insert(album);
        take.insert(up.begin(), up.end());
    }
    for (const std::string& name : take)
        if (auto item = engine::take_up(engine_, run, tallies, name)) again.push_back(std::move(*item));
    if (again.empty()) return Close{Close::Done{}};
    return Close{Close::Again{std::move(again), std::move(touched)}};
}

}  // namespace zev::upload::send
