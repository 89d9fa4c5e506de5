#pragma once
// The engine's rounds over the platform: one job's rounds reach delivery,
// the album reads and making, the read-back checks and the round close
// through this one object, built over the run's `RunOf` and the engine's
// sender. Checks and read-backs run on threads of their own; the object
// waits for every one it started before it goes away, so it must not outlive
// the run.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/upload/engine/round.hpp"
#include "desktop/src/upload/engine/rounds.hpp"
#include "desktop/src/upload/send/run_of.hpp"
#include "desktop/src/upload/send/send.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PasswordId;

// A pass of the close gives up the codes still newly needing a check when it
// reaches this count.
inline constexpr std::uint32_t close_passes = 5;

// The photos the record holds with no stored body noted join the run's
// photos still to compare with what the platform keeps (`JobRun::stored`):
// an earlier run may have ended before any listing showed it.
void compare_held(engine::JobRun& run);

class RoundWorkOf final : public engine::RoundWork, public engine::RoundsWork {
public:
    RoundWorkOf(engine::Uploads& engine, RunOf& of, Sender& sender) : engine_(engine), of_(of), sender_(sender) {}
    RoundWorkOf(const RoundWorkOf&) = delete;
    RoundWorkOf& operator=(const RoundWorkOf&) = delete;
    ~RoundWorkOf() override;

    // ---- one round ----
    engine::FrameResult frame(engine::JobRun& run, const engine::WorkItem& item, std::uint32_t tries_left,
                              bool fresh) override;
    void start_checks(engine::JobRun& run, engine::Checks& checks,
                      const std::function<void(engine::CheckResult)>& done) override;

    // ---- albums ----
    std::expected<AlbumId, ledger::Halt> make_album(engine::JobRun& run, const std::string& name) override;
    std::expected<engine::AlbumPrepared, ledger::Halt> prepare_album(engine::JobRun& run, AlbumId album, bool flag,
                                                                     bool planned) override;
    std::expected<std::vector<AlbumId>, ledger::Halt> album_list(engine::JobRun& run) override;
    std::expected<naming::AgreedListing, ledger::Halt> listing_of(engine::JobRun& run, AlbumId album) override;
    std::expected<std::vector<AlbumPhoto>, ledger::Halt> album_photos(engine::JobRun& run, AlbumId album) override;
    std::optional<ledger::Halt> adopt_elsewhere(engine::JobRun& run, const std::set<std::string>& names) override;
    engine::Beside beside(engine::JobRun& run, AlbumId album, const std::vector<AlbumPhoto>& read,
                          const std::vector<AlbumPhoto>& held, const std::set<std::string>& ours) override;

    // ---- the rounds ----
    std::optional<ledger::Halt> still_spending(engine::JobRun& run) override;
    engine::Close close(engine::JobRun& run, engine::Tallies& tallies, engine::Checks& checks) override;
    std::optional<ledger::Halt> albums_again(engine::JobRun& run) override;
    std::expected<provider::JobPasswords, ledger::Halt> passwords(engine::JobRun& run, PasswordId password) override;

private:
    // Runs `task` on a thread of its own, counted while it runs.
    void spawn(std::function<void()> task);
    std::uint32_t running() const;

    engine::Uploads& engine_;
    RunOf& of_;
    Sender& sender_;
    mutable std::mutex tasks_mutex_;
    std::condition_variable tasks_ended_;
    std::uint32_t running_ = 0;
    std::uint64_t spawned_ = 0;  // tasks ever started, for a close to count its own
    std::vector<std::thread> threads_;
};

}  // namespace zev::upload::send
