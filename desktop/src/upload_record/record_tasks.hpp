#pragma once

// The short pieces of work other commands do on a job's upload record: the
// record step of confirming an upload, the access codes its uploads named
// (for commit), and setting an unreadable record aside (the step and the
// command body). Each blocks; async callers run them on a worker.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "net/clock.hpp"
#include "wire/types.hpp"

namespace zev::upload::ledger {

// Appends "begun" (with the confirmed frame count) and "planned" in one
// write at the press instant, with one change notice, and reads the record
// back while still holding the handle's lock, so the answer holds both rows
// and nothing appended after them.
LedgerResult<Record> confirm(UploadLedger& shared, std::int64_t press_at_ms, std::uint64_t frames,
                             const Event::Planned& planned);

// Who each access code named by the job's uploads belongs to, as its record
// replays; empty when the record will not read, is missing, or the login
// cannot name a folder. Never fails.
std::map<PasswordId, SubjectId> passwords_named(Ledgers& ledgers, const std::filesystem::path& scans_root,
                                                std::string_view login, JobId job);

// `UploadLedger::set_aside` at the current instant.

// The reply of `set_aside_upload_record`, tagged by "outcome".
struct SetAside {
    enum class Outcome : std::uint8_t { set_aside, nothing_to_set_aside, a_scan_is_running, no_login, could_not };
    Outcome outcome = Outcome::nothing_to_set_aside;
    std::string why;  // could_not: what the file system said
    wire::SetAside to_wire() const;
    json::Out to_json() const;
    friend bool operator==(const SetAside&, const SetAside&) = default;
};

// What the command needs of sign-in and of the machine's job slot.
class SetAsideNeeds {
public:
    virtual ~SetAsideNeeds() = default;
    // The signed-in login's folder name, or none.
    virtual std::optional<std::string> whose() = 0;
    // Waits (bounded) while the slot is held for a tag re-read or a survey.
    virtual void settled() = 0;
    // Takes the job slot for work that changes a job's folders; the guard
    // frees it when dropped. Null when anyone holds the slot; never waits.
    virtual std::shared_ptr<void> take_slot(JobId job) = 0;
    // The folder holding every login's scan directories.
    virtual std::filesystem::path scans_root() const = 0;
    // The clock the set-aside copy is named by.
    virtual const net::Clock& clock() const = 0;
};

// The command body: login, settled slot taken, the job's shared handle, the
// set-aside at the current instant; every failure is a "could-not" outcome.
SetAside set_aside_upload_record(SetAsideNeeds& needs, Ledgers& ledgers, JobId job);

}  // namespace zev::upload::ledger
