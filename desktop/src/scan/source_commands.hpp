#pragma once

// The four commands that show and trim a job's source folders. Unlike the
// other commands they answer a failure with one user-facing sentence, which
// the page shows unchanged. Removing a folder and reviewing a held copy hold
// the job slot (kind 2); reviewing also holds the hides lock. Opening a
// folder opens only an attached, available root of the job's own catalog.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/domain/ids.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/scan/sources.hpp"

namespace zev::scan {

// Shows a folder in the desktop's file viewer without waiting for it; fails
// only when the viewer cannot be started.
class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    virtual std::expected<void, std::string> open(const std::filesystem::path& folder) = 0;
};

// The desktop's default handler for the folder's file:// address (GIO).
class GioFolderOpener final : public FolderOpener {
public:
    std::expected<void, std::string> open(const std::filesystem::path& folder) override;
};

using Said = std::string;

inline constexpr std::string_view sign_in_first = "Sign in first.";
inline constexpr std::string_view slot_busy =
    "This job's photos are being scanned or written. Try again when that is done.";
inline constexpr std::string_view folder_unavailable = "That folder is unavailable. Reconnect its drive and try again.";
inline constexpr std::string_view could_not_open = "The folder could not be opened.";

std::expected<Folders, Said> source_folders(Scans& scans, const std::optional<std::string>& login, JobId job,
                                            const JobRecords& records);
std::expected<void, Said> remove_source_folder(Scans& scans, const std::optional<std::string>& login, JobId job,
                                               const std::filesystem::path& path, std::string_view shown,
                                               const JobRecords& records);
std::expected<void, Said> review_source_photo(Scans& scans, const std::optional<std::string>& login, JobId job,
                                              std::string_view source, std::string_view shown, std::int64_t now_ms,
                                              const JobRecords& records);
// `path` must equal a listed, available root byte for byte.
std::expected<void, Said> open_source_folder(Scans& scans, const std::optional<std::string>& login, JobId job,
                                             std::string_view path, const JobRecords& records, FolderOpener& opener);

}  // namespace zev::scan
