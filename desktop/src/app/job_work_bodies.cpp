/*
 * Joins the pages of a single job to the state the jobs list already holds. The constructor takes
 * the shared `JobsService` and builds the directory reader, subjects page, keychain lookups and
 * flags over its session and places. The command groups then reach this one service by the name
 * `job_work` and call its overrides, many of which simply forward to the `JobsService`. Phones and
 * tag inputs also need keys from the keychain, and give a reduced answer when a key is missing.
 */
#include "desktop/src/app/job_work_bodies.hpp"

#include <cstdlib>
#include <string>

#include "desktop/src/config/configured.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/peer_files.hpp"
#include "desktop/src/jobs/subjects_view.hpp"
#include "desktop/src/calibration/bodies.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/retag.hpp"
#include "desktop/src/decisions/sheet.hpp"
#include "desktop/src/decisions/sheet_filing.hpp"
#include "desktop/src/scan/thumbnails.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "session/keychain/keys.hpp"
#include "store/peers/phones.hpp"

namespace zev::app {

using ipc::reach_state;
using ipc::Registry;

std::optional<DirectoryKey> directory_key_of(std::string_view hex) {
    // Checked first, since the loop reads two digits for each of the 32 bytes without testing
    // bounds.
    if (hex.size() != 64) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    DirectoryKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit of a pair is the high half of the byte: "a3" gives 10 * 16 + 3 = 163.
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

std::optional<DirectoryKey> configured_directory_key() { return directory_key_of(config::configured().directory_key); }

namespace {

// Without a key no held directory can be checked: nobody is named from it.
jobs::Subjects::Directory directory_of(keychain::Items& items, const std::optional<DirectoryKey>& key) {
    if (!key) return [] { return directory::Colleagues{}; };
    return jobs::held_directory_of(items, *key);
}

}  // namespace

// Members are built in the header's order: `jobs` comes first because later ones read through it,
// and `directory` precedes `subjects`, which takes it. The keychain lookup holds a bare pointer to
// the `JobsService`, which the `jobs` member keeps alive.
JobWorkService::JobWorkService(std::shared_ptr<JobsService> j, std::optional<DirectoryKey> directory_key)
    : jobs(std::move(j)),
      directory_key(directory_key),
      directory(directory_of(jobs->session->items(), directory_key)),
      subjects(jobs->where, directory),
      keychain_needs([service = jobs.get()] { return service->whose(); }, jobs->session->items()),
      flags(jobs->where) {}

std::shared_ptr<JobWorkService> JobWorkService::open(std::shared_ptr<JobsService> jobs,
                                                     std::optional<DirectoryKey> directory_key) {
    return std::shared_ptr<JobWorkService>(new JobWorkService(std::move(jobs), directory_key));
}

clock::Phones JobWorkService::phones(JobId job) {
    const auto key = keychain_needs.device_key();
    if (!key) return clock::Phones{};
    // Journals are filed by device key and then job number, so job 42 is read from `42` under this
    // key's root.
    return peers::phones::read(jobs->where.journal_root(*key) / std::to_string(job.value), job);
}

photo::TagInputs JobWorkService::tag_inputs(std::string_view login, JobId job) {
    // A codes file whose key cannot be had is read as if there were none.
    const scan::SealingKeyOf sealing_key = [this]() -> std::expected<sealed::SealingKey, std::string> {
        auto key = keychain_needs.sealing_key();
        if (!key) return std::unexpected(std::string("the roster key is not on this machine"));
        return std::move(*key);
    };
    // A failure here ends in the provider's inputs without a key, so callers get no error to
    // handle.
    return scan::tag_inputs(*jobs->scans, login, job, sealing_key)
        .value_or(photo::TagInputs::of_the_provider(std::nullopt));
}

const net::Clock& JobWorkService::wall_clock() { return jobs->session->clock(); }

scan::Scans& JobWorkService::calibration_scans() { return *jobs->scans; }

calibration::CalibrationCall JobWorkService::calibration_call(JobId job) {
    calibration::CalibrationCall call;
    call.login = jobs->whose();
    call.job = job;
    // The phones are read when this callback runs, not when the call is built. It goes through
    // `this`, so the call must not be used after the service is gone.
    call.phones = [this, job]() -> clock::Phones { return phones(job); };
    call.clock = &wall_clock();
    return call;
}

void JobWorkService::note_fault(std::string fault) { jobs->scans->note_fault(std::move(fault)); }

const jobs::Rosters& JobWorkService::peer_rosters() { return jobs->rosters; }

jobs::MachineKeys& JobWorkService::peer_keys() { return jobs->keys; }

std::optional<directory::DirectoryReading> JobWorkService::refresh_directory() {
    // Without a key the refresh stops before any request, as no fetched directory could be
    // checked.
    if (!directory_key) return std::nullopt;
    const directory::ServiceConfig config{jobs->relay_base, *directory_key};
    return directory::refresh_directory(jobs->session->items(), jobs->relay_sender, config,
                                        jobs->session->clock().wall_ms());
}

std::shared_ptr<scan::thumbs::SchemeHost> thumb_host(std::shared_ptr<JobsService> jobs) {
    // Taken before the move below empties `jobs`.
    scan::Scans& scans = *jobs->scans;
    // The host keeps the jobs' state alive through its login lookup.
    return std::make_shared<scan::ScansThumbHost>(scans, [jobs = std::move(jobs)] { return jobs->whose(); });
}

void register_job_work_bodies(Registry& registry) {
    calibration::register_bodies(registry, reach_state<JobWorkService, calibration::CalibrationWork>("job_work"));
    jobs::register_subject_bodies(registry, reach_state<JobWorkService, jobs::SubjectsWork>("job_work"));
}

}  // namespace zev::app
