#pragma once

// A job's walk-up annex on disk, the roster path with ".annex" appended:
// found, read with a 1 MiB cap and opened. This application never writes an
// annex; it only sweeps the temporaries an interrupted write left beside it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/annex/annex.hpp"
#include "core/domain/ids.hpp"

namespace zev::store::annex {

using zev::annex::Annex;

inline constexpr std::uint64_t cap_bytes = 1048576;

// Why the store could not give an opened annex.
class AnnexFault {
public:
    enum class Kind : std::uint8_t {
        not_here,
        could_not_be_read,
        unreadable,
        version,
        other_job,
        not_sealed_under_key,
        key_all_zero,
    };
    static AnnexFault not_here() { return AnnexFault(Kind::not_here); }
    static AnnexFault could_not_be_read(std::string io_text);
    static AnnexFault unreadable(std::string text);
    static AnnexFault from_open_error(const zev::annex::OpenError& error);

    Kind kind() const { return kind_; }
    std::uint32_t version() const { return version_; }
    const std::string& account() const { return account_; }
    JobId job() const { return job_; }
    // "there is no walk-up annex here", "the walk-up annex could not be read:
    // {}", "the walk-up annex is unreadable: {}", "the walk-up annex is
    // version {}, which this build does not read", "the walk-up annex holds
    // account {}'s job {}, which was not the one asked for", "the walk-up
    // annex was not sealed under this key", "the walk-up annex key is all zero"
    std::string message() const;

private:
    explicit AnnexFault(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::string text_;
    std::uint32_t version_ = 0;
    std::string account_;
    JobId job_;
};

// `<roster path>.annex`.
std::filesystem::path annex_path(const std::filesystem::path& roster_path);
// The 64 temporaries (attempts 0 to 63), then the annex itself.
std::vector<std::filesystem::path> annex_paths(const std::filesystem::path& roster_path);

// The file's bytes, at most 1048576: not_here, could_not_be_read, or
// unreadable ("the walk-up annex is larger than 1048576 bytes").
std::expected<std::string, AnnexFault> read_bounded(const std::filesystem::path& annex_path);

// Reads and opens the job's annex; open errors fold into faults.
std::expected<Annex, AnnexFault> read(const std::filesystem::path& roster_path, const sealed::SealingKey& key,
                                      std::string_view account, JobId job);

// Removes every temporary beside the annex, silently passing over names that
// are absent or will not go; never touches the annex. The caller holds the
// job's write lock.
void sweep_temporaries_under_lock(const std::filesystem::path& roster_path);

}  // namespace zev::store::annex
