/*
 * Moves presses on and off a login's queue by reading the whole list, changing it in memory and
 * writing it back, which is why the queue lock has to span the read and the write. Enqueueing
 * checks the confirmation against the job's record, updates the engine's notes, files the upload
 * and writes the queue last. Removal and the count of what is ahead take no lock themselves, and
 * the count only reads.
 */
#include "desktop/src/upload/engine/presses.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

namespace zev::upload::engine {

// The pointer owns the lock itself, so dropping the last copy unlocks. A std::mutex must be
// unlocked by the thread that locked it, so that last copy has to go on the calling thread, which
// must not call `enqueue_pressed` meanwhile.
std::shared_ptr<void> hold_queue(Uploads& engine) {
    auto held = std::make_shared<std::unique_lock<std::mutex>>(engine.queue_lock);
    return held;
}

void note_press(Uploads& engine, JobId job, std::uint32_t press, std::optional<upload::confirm::Pressed> note) {
    {
        auto held = engine.discards.lock();
        // For press 3 the job's discards of 3 and 4 go and that of 2 stays. This lock is let go
        // before the one over the press notes is taken, so the two are not nested here.
        std::erase_if(*held, [&](const auto& pair) { return pair.first == job && pair.second >= press; });
    }
    auto held = engine.pressed.lock();
    if (!note) {
        held->erase(job);
        return;
    }
    held->insert_or_assign(
        job, PressNote{press, std::make_shared<const upload::confirm::Pressed>(std::move(*note)), engine.clock.now()});
}

Enqueued enqueue_pressed(Uploads& engine, const std::string& login, JobId job, StudioId studio,
                         const upload::confirm::Prepared& confirmed, std::int64_t pressed_at_ms,
                         std::optional<upload::confirm::Pressed> note) {
    if (confirmed.upload.job != job) return Enqueued{Enqueued::ConfirmedAgain{true}};
    std::unique_lock queue_held(engine.queue_lock);
    const std::optional<scan_dir::ScanDir> dir = scan_dir::ScanDir::of(engine.dirs.scans, login, job);
    if (!dir) return Enqueued{Enqueued::Failed{"the login \"" + login + "\" names no folder"}};
    auto record = engine.ledgers->of(dir->path())->read();
    if (!record) return Enqueued{Enqueued::Failed{record.error().message()}};
    // The confirmation counts only for the press in progress: one confirmed under press 3 is
    // turned away once the record has begun press 4, before any note or file changes.
    if (!record->in_progress || !confirmed.press || record->begun != *confirmed.press) {
        return Enqueued{Enqueued::ConfirmedAgain{false}};
    }
    note_press(engine, job, record->begun, std::move(note));

    // Filed before the queue is written, so this call puts no entry on the queue whose confirmed
    // upload it failed to file.
    if (auto kept = confirm::queue::keep(*dir, confirmed); !kept)
        return Enqueued{Enqueued::Failed{kept.error().message()}};
    auto entries = confirm::queue::read(engine.dirs, login);
    if (!entries) return Enqueued{Enqueued::Failed{entries.error().message()}};
    auto mine = std::ranges::find(*entries, job, &Queued::job);
    if (mine != entries->end()) {
        mine->studio = studio;
        mine->pressed_at_ms = pressed_at_ms;
        mine->press = confirmed.press;
    } else {
        entries->push_back(Queued{job, studio, pressed_at_ms, confirmed.press});
    }
    if (auto written = confirm::queue::write(engine.dirs, login, *entries); !written) {
        return Enqueued{Enqueued::Failed{written.error().message()}};
    }
    return Enqueued{Enqueued::Queued{}};
}

// Takes no lock: the caller holds the queue lock, or an entry added between the read and the write
// would be lost.
confirm::queue::DiskResult<void> unqueue(const jobs::Where& where, std::string_view login, const Queued& entry) {
    auto entries = ZEV_TRY(confirm::queue::read(where, login));
    if (std::ranges::find(entries, entry) == entries.end()) return {};
    std::erase(entries, entry);
    return confirm::queue::write(where, login, entries);
}

ledger::LedgerResult<bool> keep_the_stop(ledger::UploadLedger& record, const ledger::Remedy& remedy,
                                         const ledger::StopCause& cause, std::optional<std::uint32_t> press,
                                         std::int64_t now_ms) {
    if (!press) {
        auto read = ZEV_TRY(record.read());
        press = read.begun;
    }
    return record.stop(remedy, cause, *press, now_ms);
}

confirm::queue::DiskResult<Ahead> ahead(const jobs::Where& where, std::string_view login, JobId job,
                                        const roster::Upload* rules) {
    auto entries = ZEV_TRY(confirm::queue::read(where, login));
    auto mine = std::ranges::find(entries, job, &Queued::job);
    Ahead out;
    // With jobs 5, 8 and 9 queued, 9 has 2 ahead of it; job 4, not queued, finds the end and has
    // all 3 ahead.
    out.jobs = static_cast<std::uint64_t>(mine - entries.begin());
    if (out.jobs == 0 || rules == nullptr) return out;
    for (auto it = entries.begin(); it != mine; ++it) {
        const std::optional<scan_dir::ScanDir> dir = scan_dir::ScanDir::of(where.scans, login, it->job);
        if (!dir) continue;
        auto kept = confirm::queue::kept(*dir, *rules);
        // A job whose confirmed upload cannot be had still counts in `jobs` but adds no bytes.
        if (!kept || !*kept) continue;
        const upload::confirm::Prepared& prepared = **kept;
        auto read = ledger::UploadLedger::of(dir->path())->read();
        // A record that will not read is taken as empty, so all the job's frames count as still to
        // send.
        const ledger::Record record = read ? std::move(*read) : ledger::Record{};
        for (const provider::UploadFrame& frame : prepared.upload.frames) {
            auto held = record.frames.find(frame.photo);
            if (held != record.frames.end() && held->second.photo) continue;
            auto path = prepared.paths.find(frame.photo);
            const std::filesystem::path file =
                path != prepared.paths.end() ? path->second : prepared.folder / frame.photo;
            // With the error code a missing file is passed over rather than thrown on.
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(file, error);
            if (error) continue;
            out.bytes = sat::plus<std::uint64_t>(out.bytes, size);
        }
    }
    return out;
}

}  // namespace zev::upload::engine
