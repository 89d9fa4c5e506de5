#pragma once

// The press of Upload (`upload_job`): read the job again under the pressed
// scheme, compare the sheet's print, confirm the plan under the job slot,
// record `begun` and `planned`, keep the confirmed upload, queue the job and
// ask for a run. A blocking library function; what it needs of the rest of
// the application comes through `PressNeeds`.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/jobs/where.hpp"
#include "desktop/src/upload/confirm/prepare.hpp"
#include "desktop/src/upload/confirm/prepared.hpp"
#include "desktop/src/upload/confirm/survey.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"

namespace zev::upload::confirm {

// A read of the job for a press: the survey narrowed to the pressed scheme,
// the sheet drawn from it, and what the read found.
struct PressRead {
    Survey survey;
    wire::UploadSheet shown;  // its first scheme's print is compared
    std::vector<provider::JobPassword> passwords;
    std::string login;
    std::optional<StudioId> studio;
};

// How a read ended: read, not ready, or stopped.
struct ReadStopped {};
using ReadAnswer = std::variant<PressRead, NotReady, ReadStopped>;

// What the delivered reading came to.
using DeliveredAnswer = std::variant<Delivered, CommitReadiness, CommitRefusal>;

class PressNeeds {
public:
    virtual ~PressNeeds() = default;
    virtual const Platform& platform() const = 0;
    virtual const jobs::Where& where() const = 0;
    virtual ledger::Ledgers& ledgers() = 0;
    // The read of the sheet (`read_upload`) under one scheme, any age.
    virtual ReadAnswer read_upload(JobId job, const std::vector<std::string>& fields) = 0;
    // Waits while a tag re-read or an upload survey holds the job slot.
    virtual void settled() = 0;
    // Takes the slot for the job with the commit kind: its guard, or the holder.
    virtual std::variant<std::shared_ptr<void>, scan::SlotHolder> take_slot(JobId job) = 0;
    // Holds the hides lock until the answer is let go.
    virtual std::shared_ptr<void> hold_hides() = 0;
    // What the plan delivers, for the job, the login the read used.
    virtual DeliveredAnswer delivered(JobId job, const std::string& login) = 0;
    // The engine's queue lock, held until the answer is let go.
    virtual std::shared_ptr<void> queue_lock() = 0;
    // Records the press with the engine (its map of presses).
    virtual void pressed(JobId job, std::uint32_t press) = 0;
    virtual void note_fault(std::string text) = 0;
    virtual void run_uploads() = 0;
    virtual std::int64_t now_ms() = 0;
};

// The press; never fails as a call.
UploadPressed upload_job(PressNeeds& needs, JobId job, const std::vector<std::string>& fields, const std::string& seen);

// "[\"Teacher\", \"Group\"]": each field quoted, quotes and backslashes escaped.
std::string fields_text(const std::vector<std::string>& fields);

}  // namespace zev::upload::confirm
