#pragma once

// Marks on the subjects page ("absent", "needs review", ...), raised or
// cleared by the photographer. A mark is not a setting: it is one
// `subject_flag` event appended to this machine's own journal for the job,
// fully synced and stamped, so that the merged journals decide which marks
// stand. The reply says only whether the mark reached the disk; the page reads
// the subjects view again to see what it came to. Presses are written one at a
// time, in the order they arrive.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/event/log_event.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/jobs/subject_needs.hpp"
#include "desktop/src/jobs/subjects.hpp"
#include "desktop/src/jobs/where.hpp"
#include "store/journal/operations.hpp"
#include "wire/types.hpp"

namespace zev::jobs {

using store::journal::EventStamp;
using store::journal::JournalSite;
using store::journal::StoreError;

// The reply of `set_flag`: {"outcome":"saved"},
// {"outcome":"unavailable","detail":{"why":...}} or {"outcome":"not-saved"}.
struct FlagWritten {
    enum class Outcome : std::uint8_t { saved, unavailable, not_saved };
    Outcome outcome = Outcome::not_saved;
    std::string why;  // unavailable: a sentence naming this computer

    static FlagWritten saved() { return {Outcome::saved, {}}; }
    static FlagWritten not_saved() { return {Outcome::not_saved, {}}; }
    static FlagWritten unavailable(std::string_view why) { return {Outcome::unavailable, std::string(why)}; }
    json::Out to_json() const;
    friend bool operator==(const FlagWritten&, const FlagWritten&) = default;
};
wire::FlagWritten to_wire(const FlagWritten& written);

inline constexpr std::string_view no_device_key_why =
    "This computer cannot say who is making the mark: it holds no device key yet.";
inline constexpr std::string_view no_photographer_why =
    "This computer cannot say who is making the mark: the colleague directory names no photographer for it.";
inline constexpr std::string_view no_studio_why =
    "This computer cannot file the mark: this job's names were not downloaded under a studio.";
inline constexpr std::string_view no_stamp_why =
    "This computer cannot stamp the mark: its clock or boot session cannot be read.";

// This machine's boot id from what the system reports as its boot session
// and a launch nonce of 16 random bytes: the report (trimmed of white space)
// when it is a UUID, else "launch-" and the nonce as 32 uppercase hexadecimal
// digits, so the id names this launch. None without a nonce (no entropy).
std::optional<BootId> boot_id_of(std::string_view reported, const std::optional<std::array<std::uint8_t, 16>>& nonce);

// The event stamp of this instant: the boot session's id, the wall time, the
// time since boot (which keeps counting through sleep) and this machine's UTC
// offset in minutes; none when the boot id is unknown or a clock cannot be read.
// The boot id is found once per process, on the first stamp.
std::optional<EventStamp> clock_stamp();

class Flags {
public:
    using Stamps = std::function<std::optional<EventStamp>()>;
    // One mark appended to the journal at `site`, synced fully.
    using Append = std::function<std::expected<void, StoreError>(const JournalSite& site, const SubjectRef& subject,
                                                                 event::FlagKind flag, event::FlagState state,
                                                                 const EventStamp& stamp)>;

    explicit Flags(Where places, Stamps stamps = clock_stamp, Append append = append_synced);

    // `set_flag`: raises (or clears) `flag` on the subject the row keyed `key`
    // names, in this machine's journal for `job`. A write that fails is noted
    // as "a flag on job {}: {}" through `note_fault` and answered "not-saved".
    FlagWritten set_flag(Subjects& subjects, SubjectsNeeds& needs, JobId job, std::string_view key,
                         event::FlagKind flag, bool raised, const std::function<void(std::string)>& note_fault);

    static std::expected<void, StoreError> append_synced(const JournalSite& site, const SubjectRef& subject,
                                                         event::FlagKind flag, event::FlagState state,
                                                         const EventStamp& stamp);

private:
    // The flag queue: presses hold it in the order they took their tickets.
    class Queue {
    public:
        void lock();
        void unlock();

    private:
        std::mutex mutex_;
        std::condition_variable turn_;
        std::uint64_t next_ = 0;
        std::uint64_t serving_ = 0;
    };

    Where places_;
    Stamps stamps_;
    Append append_;
    Queue queue_;
};

}  // namespace zev::jobs
