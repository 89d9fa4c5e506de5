#pragma once

// Binding a job to the folders its photos were exported to, and letting
// them go. Binding checks each folder, refuses a folder another live job of
// the login reads, sets aside (never erases) the scan directories of closed
// jobs that still claim it, and writes the job's `scan.json` and
// `sources.json`; with several folders a refusal puts both files back as
// they were. Unbinding removes the job's whole scan directory unless codes
// written into photos, or the upload record, still need it. Both take the
// job slot (kind 1) and answer records of their own type.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/scan/state.hpp"

namespace zev::scan {

struct BindRefusal {
    enum class Word : std::uint8_t {
        no_login,
        several_dropped,
        not_a_folder,
        could_not_be_read,
        a_scan_is_running,
        photos_still_carry_codes,
        an_upload_is_in_progress,
        the_upload_record_will_not_read,
        the_upload_left_work,
        bound_to_another_job,
        no_names_for_this_job,
        could_not_be_kept,
        // A relative path, the root or a system folder: never a folder of photos.
        not_a_photo_folder,
    };
    Word word = Word::not_a_folder;
    UploadLeft left;     // the_upload_left_work
    std::string folder;  // the_upload_left_work
    JobId job;           // bound_to_another_job
    std::string why;     // could_not_be_kept
    static BindRefusal of(Word word) { return BindRefusal{word, {}, {}, {}, {}}; }
    friend bool operator==(const BindRefusal&, const BindRefusal&) = default;
};

// The answer of binding: the state after it, or why nothing was bound.
struct Bound {
    std::variant<ScanStateDto, BindRefusal> value;
    const BindRefusal* refusal() const { return std::get_if<BindRefusal>(&value); }
    friend bool operator==(const Bound&, const Bound&) = default;
};
wire::BindRefusal to_wire(const BindRefusal& refusal);
json::Out write_json(const BindRefusal& refusal);
wire::Bound to_wire(const Bound& bound);
json::Out write_json(const Bound& bound);

// The answer of choosing: bound, refused, or the picker dismissed.
struct Chosen {
    struct Dismissed {
        friend bool operator==(const Dismissed&, const Dismissed&) = default;
    };
    std::variant<ScanStateDto, BindRefusal, Dismissed> value;
    friend bool operator==(const Chosen&, const Chosen&) = default;
};
wire::Chosen to_wire(const Chosen& chosen);
json::Out write_json(const Chosen& chosen);

// What the folder picker answers.
struct Picked {
    enum class Kind : std::uint8_t { dismissed, failed, paths };
    Kind kind = Kind::dismissed;
    std::vector<std::filesystem::path> paths;
};

// The system's folder picker: folders only, several allowed, with the
// prompt "Choose" and the message "Choose the folders this job's photos were
// exported to.". The application's picker runs on the interface's main
// thread and blocks the caller until it is answered.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    virtual Picked pick() = 0;
};

inline constexpr std::string_view picker_prompt = "Choose";
inline constexpr std::string_view picker_message = "Choose the folders this job's photos were exported to.";

// Whether an absolute folder is the root, one of the system's own folders
// ("/etc", "/usr", ...) or lies within the kernel's or the devices' trees
// ("/proc", "/sys", "/dev"): never a folder of photos.
bool system_folder(const std::filesystem::path& folder);

// The other jobs of the login that read `folder`: a job with a scan file
// whose roots contain it or lie inside it, or with a photo under it that
// still carries a write of that job's photo write ledger (a ledger that will
// not read counts when "commit.jsonl" exists). In directory-listing order. Keeps the file
// versions each ledger verified on the way ("source-versions.json").
std::vector<JobId> read_from_elsewhere(const std::filesystem::path& login_scans, JobId job,
                                       const std::filesystem::path& folder);

// Renames each closed job's scan directory to "<job>.set-aside-<stamp>";
// stops at the first failure, whose text is the answer.
std::expected<void, std::string> set_aside_closed(const std::filesystem::path& login_scans,
                                                  const std::vector<JobId>& closed, std::int64_t stamp);

// Binds one folder (see folders.cpp).
Bound bind_blocking(const Where& where, const std::string& login, JobId job, const std::filesystem::path& folder,
                    std::int64_t stamp, const JobRecords& records);

// Binds every path under the slot; with several paths a refusal puts
// `scan.json` and `sources.json` back as they were.
Bound bind(Scans& scans, const std::string& login, JobId job, const std::vector<std::filesystem::path>& paths,
           std::int64_t stamp, const JobRecords& records);

// The `bind_folder` command body. `warned` is carried along, not consulted.
Bound bind_folder(Scans& scans, const std::optional<std::string>& login, JobId job,
                  const std::vector<std::filesystem::path>& paths, std::optional<UploadLeft> warned, std::int64_t stamp,
                  const JobRecords& records, const RowsMayHaveMoved& moved = {});

// The `choose_folder` command body: at most one picker is up at a time (a
// second call answers dismissed at once).
Chosen choose_folder(Scans& scans, const std::optional<std::string>& login, JobId job, std::optional<UploadLeft> warned,
                     FolderPicker& picker, std::int64_t stamp, const JobRecords& records,
                     const RowsMayHaveMoved& moved = {});

// The answer of unbinding.
struct Unbound {
    enum class Outcome : std::uint8_t {
        unbound,
        a_scan_is_running,
        no_login,
        photos_still_carry_codes,
        an_upload_is_in_progress,
        the_upload_record_will_not_read,
        the_upload_left_work,
        could_not_be_removed,
    };
    Outcome outcome = Outcome::unbound;
    UploadLeft left;  // the_upload_left_work only
    friend bool operator==(const Unbound&, const Unbound&) = default;
};
wire::Unbound to_wire(const Unbound& unbound);
json::Out write_json(const Unbound& unbound);

Unbound unbind_folder(Scans& scans, const std::optional<std::string>& login, JobId job,
                      std::optional<UploadLeft> warned, const JobRecords& records, std::int64_t now_ms,
                      const RowsMayHaveMoved& moved = {});

}  // namespace zev::scan
