#pragma once

// The commands that tie a job to the folder its photos were exported to and
// read it: `choose_folder`, `bind_folder`, `unbind_folder` (choosing or
// dropping the folder, letting it go), `scan` (steps over the call's progress
// channel), `pause_scan` and `cancel_scan` (a pause keeps what was read, a
// cancel erases it), and the Photo Folders sheet's `source_folders`,
// `remove_source_folder`, `review_source_photo` and `open_source_folder`.
// The system's folder picker is the shell's, registered in the application
// state at start-up as a `FolderPicker`.

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/run.hpp"

namespace zev::scan {

// What the commands work over, kept by the application for the life of the
// process.
class ScanWork {
public:
    virtual ~ScanWork() = default;
    virtual Scans& job_scans() = 0;
    virtual const JobRecords& job_records() = 0;
    // The signed-in login; none when nobody is signed in.
    virtual std::optional<std::string> whose() = 0;
    // The application's clock.
    virtual const net::Clock& wall_clock() = 0;
    // Tells the uploads board that a job's rows may have moved.
    virtual RowsMayHaveMoved rows_may_have_moved() = 0;
    // What a scan of `login`'s `job` reads beside the photos: the phones'
    // passes and how carried codes are told.
    virtual ScanInputs scan_inputs(const std::string& login, JobId job) = 0;
};

void register_bodies(ipc::Registry& registry, ipc::Reach<ScanWork> reach);

// The `warned` argument as the scan's commands take it (absent or null: none).
json::Result<std::optional<UploadLeft>> warned_of(const ipc::Invocation& inv);

}  // namespace zev::scan
