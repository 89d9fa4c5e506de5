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

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/gate.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/reading.hpp"
#include "desktop/src/jobs/where.hpp"

namespace zev::jobs {

// What a mark on a row needs of the held reading: the subject the row
// names, the studio its roster was pulled under and the photographer this
// machine acts for (the colleague directory's own entry).
struct FlagTarget {
    SubjectRef subject;
    std::optional<StudioId> studio;
    std::optional<PersonId> actor;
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

}  // namespace zev::jobs
