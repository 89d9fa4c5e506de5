/*
 * Backs one photo's send with a real upload record on disk and with in-memory state that a test
 * sets up before the send and reads after it. Appended events are written to the ledger first,
 * then folded into the in-memory record and kept in order beside a flag for their sync. `mutex_`
 * guards that record and what the send reported, while the listings and the pace have a mutex
 * each. A test steers the send through `stopped`, `recorded`, `sources` and `after_read`.
 */
#include "desktop/src/upload/send/tests/support/send_run.hpp"

namespace zev::upload::send::testing {

using ::zev::provider::AlbumId;
using ::zev::provider::PhotoId;

SendRunFake::SendRunFake(std::filesystem::path folder, JobId job, const embed::CodeCut& cut, std::string token)
    : job_(job),
      spending(net::LoginToken{"ann", std::move(token)}),
      ledger(std::move(folder)),
      cut_(cut),
      tokens_(net::Tokens::of(spending, "ann")),
      run_requests_{*tokens_,
                    spending,
                    [this]() -> std::optional<net::Halt> {
                        // A stop is looked at before `recorded`, so with both set the caller sees
                        // the stop.
                        if (stopped) return net::Halt::of(net::Halt::Kind::stop);
                        if (recorded) return net::Halt{net::Halt::Kind::other, 0, "recorded"};
                        return std::nullopt;
                    },
                    [this]() -> std::optional<net::Halt> {
                        // This check leaves `recorded` out: with a recorded halt and no stop it
                        // returns none, where the check above returns a halt.
                        if (stopped) return net::Halt::of(net::Halt::Kind::stop);
                        return std::nullopt;
                    },
                    pace_,
                    pace_mutex_,
                    nullptr} {}

std::optional<std::filesystem::path> SendRunFake::source_path(const std::string& frame) {
    auto it = sources.find(frame);
    if (it == sources.end()) return std::nullopt;
    return it->second;
}

fs::IoResult<send::Reading> SendRunFake::read_file(const std::filesystem::path& path, const std::string& frame) {
    auto reading = upload::send::read_frame(path, prefix, cut_);
    // The hook runs once the result is already in hand, so a test can change the file or set
    // `stopped` here without altering the reading returned. It runs for a failed read too.
    if (after_read) after_read(frame);
    return reading;
}

void SendRunFake::remember_now(const std::string& frame, const upload::confirm::FileTime& stamp,
                               const upload::naming::FrameNow& now) {
    std::lock_guard lock(mutex_);
    remembered.insert_or_assign(frame, std::pair{stamp, now});
}

void SendRunFake::forget_now(const std::string& frame) {
    std::lock_guard lock(mutex_);
    remembered.erase(frame);
    // Noted even when nothing was remembered for the frame, and once per call, so repeats show up
    // in the list.
    forgotten.push_back(frame);
}

std::optional<upload::ledger::Halt> SendRunFake::append(std::vector<upload::ledger::Event> events) {
    return append_with(std::move(events), upload::ledger::Sync::now);
}

std::optional<upload::ledger::Halt> SendRunFake::append_answer(std::vector<upload::ledger::Event> events) {
    return append_with(std::move(events), upload::ledger::Sync::later);
}

std::optional<upload::ledger::Halt> SendRunFake::append_with(std::vector<upload::ledger::Event> events,
                                                             upload::ledger::Sync sync) {
    std::int64_t at_ms = clock_.wall_ms();
    // The disk comes first: when the write fails, the function returns before the in-memory record
    // and event list change.
    if (auto written = ledger.append(events, at_ms, sync); !written)
        return upload::ledger::Halt::job(upload::ledger::JobStop::LedgerNotKept{written.error().message()});
    std::lock_guard lock(mutex_);
    for (upload::ledger::Event& e : events) {
        // The event is applied before it is moved from below. The events of one call share one
        // time, `at_ms`.
        record_.apply(e, at_ms);
        ++record_.rows;
        appended_.push_back(std::move(e));
        // One flag per event keeps `synced_` the same length as `appended_`, which
        // `kinds_with_sync` relies on when it indexes both.
        synced_.push_back(sync == upload::ledger::Sync::now);
    }
    return std::nullopt;
}

upload::ledger::FrameRecord SendRunFake::frame_record(const std::string& frame) {
    std::lock_guard lock(mutex_);
    return record_.frame(frame);
}

bool SendRunFake::fresh_lists(AlbumId album, const PhotoId& photo) {
    std::lock_guard lock(listings_mutex);
    return listings.lists(album, photo);
}

void SendRunFake::listed_answer(AlbumId album, provider::AlbumPhoto photo) {
    std::lock_guard lock(listings_mutex);
    listings.answered(album, std::move(photo));
}

void SendRunFake::answered(const std::string& frame, const PhotoId& photo, bool new_photo) {
    std::lock_guard lock(mutex_);
    if (new_photo) ++new_answers[frame];
    answered_ids.insert(photo);
}

std::optional<upload::ledger::Halt> SendRunFake::interruption() {
    if (stopped) return upload::ledger::Halt(upload::ledger::Halt::Stopped{});
    return recorded;
}

upload::send::DeliverOutcome SendRunFake::lost(const std::string& frame, AlbumId album, std::uint16_t status) {
    {
        // The pace lock ends with this block, before `mutex_` is taken, so the two are not held
        // together.
        std::lock_guard lock(pace_mutex_);
        pace_.halve();
    }
    std::lock_guard lock(mutex_);
    lost_answers.emplace_back(frame, status);
    return upload::send::DeliverOutcome::ListAlbum{album, true, true};
}

std::vector<upload::ledger::Event> SendRunFake::events() const {
    std::lock_guard lock(mutex_);
    return appended_;
}

std::vector<std::string> SendRunFake::kinds() const {
    std::vector<std::string> out;
    // `events()` takes `mutex_` and returns a copy. Locking it here as well would deadlock, since
    // the mutex is not recursive.
    for (const auto& e : events()) out.emplace_back(e.kind());
    return out;
}

std::vector<std::string> SendRunFake::kinds_with_sync() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < appended_.size(); ++i)
        out.push_back(std::string(appended_[i].kind()) + (synced_[i] ? "" : "+later"));
    return out;
}

std::uint32_t SendRunFake::in_flight_allowed() {
    std::lock_guard lock(pace_mutex_);
    return pace_.in_flight();
}

}  // namespace zev::upload::send::testing
