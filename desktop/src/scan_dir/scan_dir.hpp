#pragma once

// A job's scan directory, `Scans/<login>/<job id>/`: where the scan, the
// photo write ledger and the upload record keep their files for the job.

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/domain/ids.hpp"

namespace zev::scan {

// A job's scan directory.
class ScanDir {
public:
    // The Scans folder joined with the login and the job id in decimal. None
    // for a login that is not one safe path component (empty, ".", "..",
    // holding "/", "\\" or NUL, or over 255 bytes).
    static std::optional<ScanDir> of(const std::filesystem::path& scans, std::string_view login, JobId job);
    // A scan directory at a known path.
    static ScanDir at(std::filesystem::path path) { return ScanDir(std::move(path)); }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(std::string_view name) const { return path_ / name; }
    friend bool operator==(const ScanDir&, const ScanDir&) = default;

private:
    explicit ScanDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The names of the scan's own files and folders in the directory.
namespace disk {

inline constexpr std::string_view scan_json = "scan.json";
inline constexpr std::string_view photos_jsonl = "photos.jsonl";
inline constexpr std::string_view sources_json = "sources.json";
inline constexpr std::string_view decisions_jsonl = "decisions.jsonl";
inline constexpr std::string_view last_scan_dir = "last-scan";
inline constexpr std::string_view thumbs_dir = "thumbs";

}  // namespace disk

}  // namespace zev::scan
