#pragma once

// What the commands of a job's own page work over, beside what the jobs list
// already holds: the subjects page, the peer files readout, the clock
// calibration's picks, the scan of the job's folder, the photo sheet and the
// moves. Built once at start-up beside the `JobsService`; it shares its
// keychain, places and clock.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "desktop/src/calibration/bodies.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/jobs/flags.hpp"
#include "desktop/src/jobs/subject_bodies.hpp"
#include "desktop/src/jobs/subject_needs.hpp"
#include "desktop/src/jobs/subjects.hpp"
#include "desktop/src/decisions/moves.hpp"
#include "desktop/src/scan/bodies.hpp"
#include "desktop/src/photo/tag.hpp"
#include "desktop/src/scan/thumbs_scheme.hpp"

namespace zev::app {

using DirectoryKey = std::array<std::uint8_t, 32>;

// The key the held colleague directory is checked with, as this build was
// configured (64 hexadecimal digits). Left empty, none: no held directory
// then checks, and the page names nobody from it.
std::optional<DirectoryKey> configured_directory_key();
// 64 hexadecimal digits as a key; none otherwise.
std::optional<DirectoryKey> directory_key_of(std::string_view hex);

class JobWorkService final : public scan::ScanWork, public jobs::SubjectsWork, public calibration::CalibrationWork {
public:
    static std::shared_ptr<JobWorkService> open(std::shared_ptr<JobsService> jobs,
                                                std::optional<DirectoryKey> directory_key);

    std::shared_ptr<JobsService> jobs;
    // The key the colleague directory is checked with; none in a build given no key.
    std::optional<DirectoryKey> directory_key;
    // The held colleague directory, as the subjects page and the photo sheet read it.
    jobs::Subjects::Directory directory;
    jobs::Subjects subjects;
    jobs::KeychainSubjectsNeeds keychain_needs;
    // Marks on the subjects page, written one press at a time.
    jobs::Flags flags;
    // The operator's moves, confirmations and undos, one at a time.
    decisions::Decisions decisions;

    // The job's phones as the journals on this machine tell them; none
    // without this machine's key.
    clock::Phones phones(JobId job);
    // What reading carried codes needs for `login`'s job: the platform's code
    // prefix, with the roster key where the job's codes file is here; the
    // prefix alone when the key cannot be had.
    photo::TagInputs tag_inputs(std::string_view login, JobId job);

    // What the scan's commands work over (app/folder_bodies.cpp).
    scan::Scans& job_scans() override;
    const scan::JobRecords& job_records() override;
    std::optional<std::string> whose() override;
    scan::RowsMayHaveMoved rows_may_have_moved() override;
    scan::ScanInputs scan_inputs(const std::string& login, JobId job) override;

    // What the calibration sheet's commands work over.
    scan::Scans& calibration_scans() override;
    calibration::CalibrationCall calibration_call(JobId job) override;

    // What the subjects page's commands work over.
    jobs::Subjects& subjects_page() override { return subjects; }
    jobs::SubjectsNeeds& subjects_needs() override { return keychain_needs; }
    jobs::Flags& subject_flags() override { return flags; }
    const net::Clock& wall_clock() override;
    void note_fault(std::string fault) override;
    const jobs::Rosters& peer_rosters() override;
    jobs::MachineKeys& peer_keys() override;
    std::optional<directory::DirectoryReading> refresh_directory() override;

    JobWorkService(const JobWorkService&) = delete;
    JobWorkService& operator=(const JobWorkService&) = delete;

private:
    JobWorkService(std::shared_ptr<JobsService> jobs, std::optional<DirectoryKey> directory_key);
};

// The `zev-thumb` scheme's host: images of the signed-in login's jobs,
// made on demand from the jobs' scans when they are missing.
std::shared_ptr<scan::thumbs::SchemeHost> thumb_host(std::shared_ptr<JobsService> jobs);

// The subjects page's commands (`jobs::register_subject_bodies`) and the
// calibration sheet's (`calibration::register_bodies`) over the
// `JobWorkService` in the application state.
void register_job_work_bodies(ipc::Registry& registry);

}  // namespace zev::app
