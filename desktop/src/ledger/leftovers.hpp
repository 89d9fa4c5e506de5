#pragma once

// What a crashed write leaves behind, and its removal on the next open of the
// job. A write killed part-way leaves its temporary: a photo's staged copy
// beside it in the photo folder (".<name>.<pid>-<serial>.zev-writing", holding
// the codes that were being written) or a whole-file write's temporary in the
// scan directory. Nothing else ever removes them: the source walk passes over
// dot-files, and the next write of a file picks a name of its own.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace zev::ledger {

// The process id a staged photo file's name carries; none for any other name.
std::optional<pid_t> staging_pid(std::string_view file_name);

// Whether a process of this program lives under `pid` (it may still be
// writing). The calling process counts as live (which of its own copies it
// is writing is `staging_here`'s to tell); a process that cannot be told
// apart from this program counts as live too.
bool owner_lives(pid_t pid);

// Whether a file of the scan directory (named relative to it, "headers/k.bin.writing")
// is the temporary of one of the ledger's or the scan's whole-file writes.
bool scan_temporary(const std::filesystem::path& relative);

struct Swept {
    std::size_t staged = 0;       // staged photo files removed
    std::size_t temporaries = 0;  // scan-directory temporaries removed
};

// With the job held (its slot taken, so no write of this process to its scan
// directory is under way): removes every staged photo file below `folders`
// that no live process is writing: one named with this process's id that this
// process is not writing now (`staging_here`; an earlier run with the same id
// left it), or one whose process is gone (`lives` answers false for its pid);
// and the scan directory's temporaries. Symbolic links are not followed; a folder or file
// that cannot be read or removed is passed over.
Swept remove_leftovers(const std::filesystem::path& scan_dir, std::span<const std::filesystem::path> folders,
                       const std::function<bool(pid_t)>& lives = owner_lives);

// `remove_leftovers` in its two halves, for a caller that has listed the
// folders already (a scan's walk meets every staged file as it goes): of the
// staged photo files named, removes those no live process is writing; and
// the scan directory's temporaries. Each answers how many went.
std::size_t remove_staged(std::span<const std::filesystem::path> staged,
                          const std::function<bool(pid_t)>& lives = owner_lives);
std::size_t remove_temporaries(const std::filesystem::path& scan_dir);

}  // namespace zev::ledger
