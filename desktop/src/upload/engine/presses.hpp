#pragma once

// How a press of Upload enters the login's upload queue and leaves it again:
// filing the confirmed upload and putting the press on the queue (or, for
// the press command, the two engine steps of it under the queue lock),
// taking an entry off, keeping a stop in a job's record, and how much is
// queued before a job. File work blocks its caller; run it on the blocking pool.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/src/upload/confirm/prepare.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload/engine/uploads.hpp"

namespace zev::upload::engine {

using confirm::queue::Queued;

// How an enqueue came out.
struct Enqueued {
    struct Queued {
        friend bool operator==(const Queued&, const Queued&) = default;
    };
    // The confirmation is not this job's, or the job was confirmed again since.
    struct ConfirmedAgain {
        bool other_job = false;
        friend bool operator==(const ConfirmedAgain&, const ConfirmedAgain&) = default;
    };
    struct Failed {
        std::string why;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Queued, ConfirmedAgain, Failed> value;
    friend bool operator==(const Enqueued&, const Enqueued&) = default;
};

// Holds the engine's queue lock until the answer is let go.
std::shared_ptr<void> hold_queue(Uploads& engine);

// The engine's part of a press, done under the queue lock before the
// confirmed upload and the queue are written: the job's discards of this
// press and every later press go; the job's press note is set (stamped now
// on the monotonic clock) or, without a note, removed.
void note_press(Uploads& engine, JobId job, std::uint32_t press, std::optional<upload::confirm::Pressed> note);

// Files the confirmed upload and puts the press on the queue: an entry of
// the job already queued keeps its place and takes the new studio, time and
// press; otherwise the press goes last.
Enqueued enqueue_pressed(Uploads& engine, const std::string& login, JobId job, StudioId studio,
                         const upload::confirm::Prepared& confirmed, std::int64_t pressed_at_ms,
                         std::optional<upload::confirm::Pressed> note);

// Takes every entry equal to `entry` in all four fields off the queue;
// nothing is written when there is none.
confirm::queue::DiskResult<void> unqueue(const jobs::Where& where, std::string_view login, const Queued& entry);

// Keeps a stop in the job's record while the press (the record's current
// one when none is given) is in progress; answers whether it was kept.
ledger::LedgerResult<bool> keep_the_stop(ledger::UploadLedger& record, const ledger::Remedy& remedy,
                                         const ledger::StopCause& cause, std::optional<std::uint32_t> press,
                                         std::int64_t now_ms);

// How much is queued before a job.
struct Ahead {
    std::uint64_t jobs = 0;
    std::uint64_t bytes = 0;  // their photos still to send; 0 without a confirmation context
    friend bool operator==(const Ahead&, const Ahead&) = default;
};

// The jobs before the job's entry (every entry when it is not queued) and,
// given the rules to read confirmed uploads with, the bytes of their photos
// not yet on the platform.
confirm::queue::DiskResult<Ahead> ahead(const jobs::Where& where, std::string_view login, JobId job,
                                        const roster::Upload* rules);

}  // namespace zev::upload::engine
