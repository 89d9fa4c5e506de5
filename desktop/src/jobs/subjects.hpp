#pragma once

// The subjects page's state: at most one job's reading of its sealed roster
// and journals, held between calls so that the page can ask again with
// another query, narrowing, order or grouping and be answered by drawing
// alone. Readings are made one at a time in the process; a burst of first
// calls for one job makes one reading; forgetting advances a generation so a
// reading it overtook is not held. Also the short questions other commands
// ask of the held reading (row keys, group names, the subject a row names)
// and one row's timeline.
//
// Every operation blocks its caller (the command runs on a worker thread);
// `held` is taken only briefly and never while waiting for `reading`.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/event/merge.hpp"
#include "core/event/timeline.hpp"
#include "core/match/photos_view.hpp"
#include "core/roster/drawing.hpp"
#include "core/roster/group_photo.hpp"
#include "core/roster/listing.hpp"
#include "core/sealed/envelope.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/subjects_view.hpp"
#include "desktop/src/jobs/where.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "net/clock.hpp"
#include "session/keychain/items.hpp"

namespace zev::jobs {

using DeviceKey = std::array<std::uint8_t, 33>;

// The platform's group-photo fields ("group" reading "Group", "teacher"
// reading "Teacher") and its scope dimension ("Institution"): the same for
// every job.
const std::vector<GroupPhotoField>& group_photo_fields();
const DimensionField& scope_dimension();

// The group names of a held reading, with copies of its rows and dimensions
// so they outlive the lock they were taken under.
struct HeldGroupNames {
    std::vector<Listed> listed;
    std::vector<GroupDimension> dimensions;
    std::vector<GroupPhotoField> photo_fields;
    std::optional<std::string> scope_field;
    JobId job;
    std::int64_t pulled_at_ms = 0;

    // The names over this value's copies; valid while it lives unchanged.
    assign::GroupNames names() const;
};

// The names over borrowed rows and dimensions.
assign::GroupNames group_names_over(std::span<const Listed> listed, std::span<const GroupDimension> dimensions,
                                    JobId job);

// One job's subjects as this machine's files gave them.
struct Opened {
    std::optional<StudioId> studio;
    std::string login;
    std::vector<Listed> listed;  // roster order, no walk-ups
    std::vector<GroupDimension> dimensions;
    directory::Colleagues colleagues;
    std::optional<event::MergedLog> log;
    std::optional<std::string> device;  // this machine's device id text
    JournalsRead journals;              // "read" carries unnamed 0 here
    JobId job;
    std::int64_t pulled_at_ms = 0;
    drawing::TapCounts taps;
    drawing::StandingKinds flags;
    // What every drawing of this reading shares; made by `prepare`, and made
    // afresh by each drawing while absent.
    std::shared_ptr<const drawing::Prepared> prepared;

    void prepare();
    HeldGroupNames group_names() const;
    // Every reference a row is filed under, mapped to its row key; a
    // reference two rows stand for maps to the later row's key.
    std::map<SubjectRef, std::string> row_keys() const;
    // The row's entries; empty without a merged log.
    std::vector<event::SubjectEntry> timeline_for(const Listed& row) const;
    // The display name of a person: the own entry's for the own id, else the
    // unexpired directory's member of this reading's studio; else none.
    std::optional<std::string> colleague(std::string_view person, std::int64_t now_ms) const;
};

// What a mark on a row needs of the held reading: the subject the row
// names, the studio its roster was pulled under and the photographer this
// machine acts for (the colleague directory's own entry).
struct FlagTarget {
    SubjectRef subject;
    std::optional<StudioId> studio;
    std::optional<PersonId> actor;
};

// The view drawn from a reading for a question; pure.
SubjectsView drawn(const Opened& opened, const Asked& asked);

// Where a reading's journals are: this machine's journal directory of the job
// and its device id text.
struct JournalPlace {
    std::filesystem::path directory;
    std::string device;
};

using Reading = std::expected<Opened, SubjectsRefusal>;

// Reads the sealed roster, then the journals (blocking). A roster fault
// refuses; a journal that will not read leaves the names with journals
// "could-not-be-read" and no taps or flags.
Reading read_both(const std::filesystem::path& roster, const std::optional<JournalPlace>& journals, std::string login,
                  const sealed::SealingKey& key, JobId job, directory::Colleagues colleagues);

// An at-most-one-holder lock that counts the callers waiting for it.
class Gate {
public:
    void lock();
    void unlock();
    std::size_t waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    bool held_ = false;
    std::size_t waiting_ = 0;
};

class Subjects {
public:
    using Directory = std::function<directory::Colleagues()>;
    using ReadBoth = std::function<Reading(const std::filesystem::path&, const std::optional<JournalPlace>&,
                                           std::string, const sealed::SealingKey&, JobId, directory::Colleagues)>;

    // `directory` answers the held colleague directory; `read` is the reading
    // itself (`read_both` outside tests).
    Subjects(Where places, Directory directory, ReadBoth read = read_both);

    // The reading step: the colleague directory, the paths, `read_both`; a
    // reading that throws is "could-not-be-read".
    Reading read(const std::string& login, const sealed::SealingKey& key, const std::optional<DeviceKey>& device,
                 JobId job);
    // The held reading of `job` made under `login`, drawn for `asked`; none otherwise.
    std::optional<SubjectsView> already_in_hand(std::string_view login, JobId job, const Asked& asked);
    // Reuses the held reading or makes one (one at a time), holds a new one
    // unless a forget overtook it, and draws the reply.
    SubjectsView answer(const std::string& login, const sealed::SealingKey& key, const std::optional<DeviceKey>& device,
                        JobId job, const Asked& asked, bool reread);
    // Drops the held reading and advances the generation.
    void forget();

    // The timeline of the row keyed `key` of the held reading of `job`.
    std::vector<ipc::SubjectEntryDto> timeline(JobId job, std::string_view key, ipc::SubjectOrderDto order,
                                               std::int64_t now_ms);

    // Lookups on the held reading; none or empty for any other job.
    std::optional<HeldGroupNames> group_names(JobId job);
    std::map<SubjectRef, std::string> row_keys(JobId job);
    std::optional<SubjectRef> reference_of(JobId job, std::string_view key);
    // The row keyed `key` (byte for byte) as a mark's target; none as
    // `reference_of` answers none.
    std::optional<FlagTarget> flag_target(JobId job, std::string_view key);

    std::uint64_t generation() const;
    // How many callers wait for the reading lock now (for tests and diagnostics).
    std::size_t waiting_to_read() const { return reading_.waiting(); }

private:
    Where places_;
    Directory directory_;
    ReadBoth read_;
    mutable std::mutex held_;
    std::optional<Opened> opened_;
    std::uint64_t generation_ = 0;
    Gate reading_;
};

// What the commands ask of the rest of the application.
class SubjectsNeeds {
public:
    virtual ~SubjectsNeeds() = default;
    // The login whose folders the commands work on; none when nobody is signed in.
    virtual std::optional<std::string> whose() = 0;
    // The roster key; none when the keychain refuses it.
    virtual std::optional<sealed::SealingKey> sealing_key() = 0;
    // This machine's device public key; none when absent or unreadable.
    virtual std::optional<DeviceKey> device_key() = 0;
};

// The needs met by this machine's keychain: the roster key and the filed device
// key (a keychain failure counts as none); `whose` names the signed-in login.
class KeychainSubjectsNeeds final : public SubjectsNeeds {
public:
    KeychainSubjectsNeeds(std::function<std::optional<std::string>()> whose, keychain::Items& items)
        : whose_(std::move(whose)), items_(items) {}
    std::optional<std::string> whose() override { return whose_ ? whose_() : std::nullopt; }
    std::optional<sealed::SealingKey> sealing_key() override;
    std::optional<DeviceKey> device_key() override;

private:
    std::function<std::optional<std::string>()> whose_;
    keychain::Items& items_;
};

// The held colleague directory of this machine, checked with the service's key.
Subjects::Directory held_directory_of(keychain::Items& items, std::array<std::uint8_t, 32> service_key);

// The body of `subjects` (reread false) and `reread_subjects` (true).
SubjectsView one_job(Subjects& subjects, SubjectsNeeds& needs, JobId job, const Asked& asked, bool reread);
// The body of `close_subjects`.
void close_subjects(Subjects& subjects);
// The body of `subject_timeline`: the held reading's timeline of the row, now
// taken once from `clock`.
std::vector<ipc::SubjectEntryDto> subject_timeline(Subjects& subjects, const Clock& clock, JobId job,
                                                   std::string_view key, ipc::SubjectOrderDto order);

// Replies as JSON: the view, and the timeline as an array.
json::Out write_json(const std::vector<ipc::SubjectEntryDto>& entries);

}  // namespace zev::jobs
