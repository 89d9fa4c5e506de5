#pragma once

// The subjects page's commands: `subjects`, `reread_subjects` (one job's
// names and journals), `subject_timeline` (a row's timeline),
// `close_subjects` (letting go of the names), `set_flag` (a mark on a row),
// `refresh_directory` (the colleague directory the page names people from)
// and `peer_files` (the peer files readout).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/jobs/flags.hpp"
#include "desktop/src/jobs/rosters.hpp"
#include "desktop/src/jobs/subject_needs.hpp"
#include "desktop/src/jobs/subjects.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "net/clock.hpp"

namespace zev::jobs {

// What the commands work over, kept by the application for the life of the
// process.
class SubjectsWork {
public:
    virtual ~SubjectsWork() = default;
    virtual Subjects& subjects_page() = 0;
    virtual SubjectsNeeds& subjects_needs() = 0;
    virtual Flags& subject_flags() = 0;
    virtual const net::Clock& wall_clock() = 0;
    // Keeps `fault` as the scan's last one.
    virtual void note_fault(std::string fault) = 0;
    virtual const Rosters& peer_rosters() = 0;
    virtual MachineKeys& peer_keys() = 0;
    // A fresher colleague directory where one is owed, with what is held
    // afterwards; none where nothing readable is held or no key was configured.
    virtual std::optional<directory::DirectoryReading> refresh_directory() = 0;
};

// The body of `subjects` (reread false) and `reread_subjects` (true).
SubjectsView one_job(Subjects& subjects, SubjectsNeeds& needs, JobId job, const Asked& asked, bool reread);
// The body of `close_subjects`.
void close_subjects(Subjects& subjects);
// The body of `subject_timeline`: the held reading's timeline of the row, now
// taken once from `clock`.
std::vector<ipc::SubjectEntryDto> subject_timeline(Subjects& subjects, const net::Clock& clock, JobId job,
                                                   std::string_view key, ipc::SubjectOrderDto order);

// Replies as JSON: the view, and the timeline as an array.
json::Out write_json(const std::vector<ipc::SubjectEntryDto>& entries);

void register_subject_bodies(ipc::Registry& registry, ipc::Reach<SubjectsWork> reach);

}  // namespace zev::jobs
