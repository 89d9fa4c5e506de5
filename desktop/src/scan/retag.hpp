#pragma once

// Owed tag re-reads: when the codes or roster this machine holds change,
// stored tags go stale and the photos' headers are read again under the job
// slot (kind 5). A re-read that finds the slot held stays owed and is paid
// after the next release (`retag_owed`). `reread_tags` does the file work.

#include <cstdint>
#include <set>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/subject_ref.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/scans.hpp"
#include "wire/records.hpp"

namespace zev::scan {

struct Retagged {
    struct Reread {
        std::uint32_t count = 0;
        friend bool operator==(const Reread&, const Reread&) = default;
    };
    struct NoScan {
        friend bool operator==(const NoScan&, const NoScan&) = default;
    };
    struct Held {
        friend bool operator==(const Held&, const Held&) = default;
    };
    struct Failed {
        std::string text;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Reread, NoScan, Held, Failed> value;
    friend bool operator==(const Retagged&, const Retagged&) = default;
};

// How many readable photos' tags stand not read, unresolved, stale (any
// kind, or no key) and unreadable; untagged and current photos count nowhere.
using CodeReadinessDto = wire::CodeReadinessDto;

// What matching is told about one photo's carried code: the subjects it
// names, or none.
struct FrameTag {
    std::string photo;
    std::optional<SubjectSet> subjects;
    friend bool operator==(const FrameTag&, const FrameTag&) = default;
};

// Over the readable photos (rows whose metadata was read), in id order.
CodeReadinessDto readiness(const Index& photos, const photo::Tagging& tagging);
std::set<std::string> while_stale(const Index& photos, const photo::Tagging& tagging, photo::WhileStale which);
std::vector<FrameTag> frame_tags(const Index& photos, const photo::Tagging& tagging);
// How many of `ids` have a frame tag naming nobody.
std::uint32_t naming_nobody(const Index& photos, const photo::Tagging& tagging, const std::set<std::string>& ids);

// The sealing key the job's codes are sealed under, or why it cannot be had.
using SealingKeyOf = std::function<std::expected<sealed::SealingKey, std::string>()>;

// What a tag read is given: the platform's code prefix with the sealing key
// when the job's codes cache is on this machine (the key's failure is the
// answer then), else the prefix and no key; no key is fetched when there is
// nothing to open.
std::expected<photo::TagInputs, std::string> tag_inputs(const Scans& scans, std::string_view account, JobId job,
                                                        const SealingKeyOf& key);

// Re-reads, in id order, the tag of every row that needs it whose file is
// still the row's (size, mtime and a matching stamp; a row without a stamp
// is left); rewrites `photos.jsonl` only when a tag changed. The count of
// rows re-read, or the I/O error.
DiskResult<std::uint32_t> reread_tags(const scan_dir::ScanDir& dir, const ScanFile& file, const Readers& readers,
                                      const photo::Tagging& tagging, const photo::Provenance& provenance);

// How the re-read opens a job's tagging (the sealed caches answer through it).
using OpenTagging = std::function<photo::Tagging(std::string_view account, JobId job, const photo::TagInputs& inputs)>;

// The blocking body of a re-read: the current scan, then the last finished
// scan held aside for it (whose count is not reported).
Retagged reread_job(const scan_dir::ScanDir& dir, const Readers& readers, const photo::Tagging& tagging,
                    ledger::ScanLedger& ledger);

// Owes the re-read, then runs it under the slot (kind 5) or leaves it owed
// when the slot is held. A failure is noted and owed again.
Retagged retag(Scans& scans, std::string_view account, JobId job, const photo::TagInputs& inputs,
               const OpenTagging& open_tagging, const JobRecords& records);

// Pays every owed re-read once (each owes itself again if the slot is held);
// whether any re-read wrote an index, so the page should read again.
bool retag_owed(Scans& scans, const OpenTagging& open_tagging, const JobRecords& records);

}  // namespace zev::scan
