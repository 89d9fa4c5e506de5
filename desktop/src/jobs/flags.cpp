/*
 * Turns a press on a subject's mark into one stamped event in this machine's journal.
 * Flags::set_flag finds the subject, waits its turn in the queue, gathers device, photographer,
 * studio and stamp, and only then appends. clock_stamp supplies the stamp by default, using a boot
 * id that is found once and shared by the whole process. Anything missing before the append gives
 * a refusal with nothing written.
 */
#include "desktop/src/jobs/flags.hpp"

#include <fmt/format.h>

#include "wire/records.hpp"

#include <ctime>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <limits>

namespace zev::jobs {

wire::FlagWritten to_wire(const FlagWritten& written) {
    switch (written.outcome) {
        case FlagWritten::Outcome::saved:
            return wire::FlagWritten::saved();
        case FlagWritten::Outcome::unavailable:
            return wire::FlagWritten::unavailable({.detail = {.why = written.why}});
        case FlagWritten::Outcome::not_saved:
            break;
    }
    return wire::FlagWritten::not_saved();
}

json::Out FlagWritten::to_json() const { return wire::to_json(to_wire(*this)); }

namespace {

// The system's boot session as it reports it; empty when it cannot be read.
std::string reported_boot_session() {
    // A file that cannot be opened also yields empty text, as the iterators then start at the end.
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? std::string() : text;
}

// This process's boot id, found on first use.
const std::optional<BootId>& boot_id() {
    // Initialised once, even when several threads ask together. A failure is kept as well: if the
    // random bytes cannot be had on the first call, each later stamp in this process is refused.
    static const std::optional<BootId> found = [] {
        std::optional<std::array<std::uint8_t, 16>> nonce(std::in_place);
        if (::getentropy(nonce->data(), nonce->size()) != 0) nonce.reset();
        return boot_id_of(reported_boot_session(), nonce);
    }();
    return found;
}

}  // namespace

std::optional<BootId> boot_id_of(std::string_view reported, const std::optional<std::array<std::uint8_t, 16>>& nonce) {
    if (!nonce) return std::nullopt;
    constexpr std::string_view white = " \t\n\r\f\v";
    const auto first = reported.find_first_not_of(white);
    reported = first == std::string_view::npos ? std::string_view() : reported.substr(first);
    // For blank text the search finds nothing, and npos + 1 wraps to 0, which keeps the text
    // empty. A report of "abc\n" becomes "abc".
    reported = reported.substr(0, reported.find_last_not_of(white) + 1);
    std::string launch;
    // Two digits for each byte, with the leading zero kept: 10 is written as "0A", so 16 bytes
    // always make 32 digits.
    for (const std::uint8_t byte : *nonce) launch += fmt::format("{:02X}", byte);
    return BootId::chosen(reported, launch, std::nullopt);
}

std::optional<EventStamp> clock_stamp() {
    const auto& id = boot_id();
    if (!id) return std::nullopt;
    timespec wall{};
    timespec since_boot{};
    if (::clock_gettime(CLOCK_REALTIME, &wall) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0)
        return std::nullopt;
    // A negative count would turn into a huge number in the unsigned conversion below.
    if (since_boot.tv_sec < 0) return std::nullopt;
    const std::time_t seconds = wall.tv_sec;
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // Seconds too large to multiply by 1000 are capped at the largest value. Otherwise 5 s and
    // 250,000,000 ns give 5250.
    const std::int64_t wall_ms = wall.tv_sec > max / 1000 ? max : wall.tv_sec * 1000 + wall.tv_nsec / 1'000'000;
    EventStamp stamp;
    stamp.boot_id = *id;
    stamp.wall_ms = wall_ms;
    // The offset is the one in force at this instant, summer time included, in seconds east of
    // UTC: -12600 becomes -210 minutes.
    stamp.wall_offset_minutes = static_cast<std::int32_t>(local.tm_gmtoff / 60);
    stamp.monotonic_ms = static_cast<std::uint64_t>(since_boot.tv_sec) * 1000 +
                         static_cast<std::uint64_t>(since_boot.tv_nsec) / 1'000'000;
    return stamp;
}

// Taking a ticket under the mutex fixes the order of arrival, which a plain mutex would not
// promise. With serving_ at 3, the holder of ticket 4 sleeps until ticket 3 unlocks.
void Flags::Queue::lock() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
}

void Flags::Queue::unlock() {
    {
        std::lock_guard lock(mutex_);
        ++serving_;
    }
    // Each waiter looks for a different ticket, so all must be woken; waking just one could pick
    // the wrong waiter and leave the next in line asleep.
    turn_.notify_all();
}

Flags::Flags(Where places, Stamps stamps, Append append)
    : places_(std::move(places)), stamps_(std::move(stamps)), append_(std::move(append)) {}

std::expected<void, StoreError> Flags::append_synced(const JournalSite& site, const SubjectRef& subject,
                                                     event::FlagKind flag, event::FlagState state,
                                                     const EventStamp& stamp) {
    // The job's tally that comes back is not needed: the page reads the
    // subjects view again.
    auto appended = append_flags(site, false, subject, flag, state, stamp);
    if (!appended) return std::unexpected(std::move(appended.error()));
    return {};
}

FlagWritten Flags::set_flag(Subjects& subjects, SubjectsNeeds& needs, JobId job, std::string_view key,
                            event::FlagKind flag, bool raised, const std::function<void(std::string)>& note_fault) {
    // The held reading's lock is let go before anything below.
    const std::optional<FlagTarget> target = subjects.flag_target(job, key);
    // A row that names no subject is answered without taking a ticket and without a fault note.
    if (!target) return FlagWritten::not_saved();

    std::lock_guard queue(queue_);
    const std::optional<DeviceKey> device = needs.device_key();  // never minted here
    if (!device) return FlagWritten::unavailable(no_device_key_why);
    if (!target->actor) return FlagWritten::unavailable(no_photographer_why);
    if (!target->studio) return FlagWritten::unavailable(no_studio_why);
    // Read while the turn is held, so that presses are stamped in the same order as they are
    // appended.
    const std::optional<EventStamp> stamp = stamps_ ? stamps_() : std::nullopt;
    if (!stamp) return FlagWritten::unavailable(no_stamp_why);

    const std::filesystem::path root = places_.journal_root(*device);
    // The device id is the last component of the journal root, so the event names the same device
    // as the directory it is filed in. Job 7 is written under root/7.
    const JournalSite site{root / std::to_string(job.value), job, *target->studio, DeviceId{root.filename().string()},
                           *target->actor};
    const auto written =
        append_(site, target->subject, flag, raised ? event::FlagState::raised : event::FlagState::cleared, *stamp);
    if (!written) {
        // The reply carries no reason for a failed write, so the note is the only place where the
        // error's message goes.
        if (note_fault) note_fault(fmt::format("a flag on job {}: {}", job.value, written.error().message()));
        return FlagWritten::not_saved();
    }
    return FlagWritten::saved();
}

}  // namespace zev::jobs
