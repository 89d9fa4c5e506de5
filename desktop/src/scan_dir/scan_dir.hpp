#pragma once

// A job's scan directory, `Scans/<login>/<job id>/`: where the scan, the
// photo write ledger and the upload record keep their files for the job.
// The scan reads its record files through the directory's `RecordFiles`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/domain/ids.hpp"
#include "store/fs/files.hpp"

namespace zev::scan_dir {

// Where the bytes of a scan directory's record files come from: the one
// place the scan reads them, so what a scan reads is what passes here. The
// images the scan drops from the directory go here too.
class RecordFiles {
public:
    virtual ~RecordFiles() = default;
    // The whole file in one read, or empty text when it does not exist.
    virtual fs::IoResult<std::string> read(const std::filesystem::path& file) const = 0;
    // Removes one image file; a file that will not go is left.
    virtual void remove_image(const std::filesystem::path& file) const;
    // The file system's.
    static const RecordFiles& on_disk();
};

// A job's scan directory.
class ScanDir {
public:
    // The Scans folder joined with the login and the job id in decimal. None
    // for a login that is not one safe path component (empty, ".", "..",
    // holding "/", "\\" or NUL, or over 255 bytes).
    static std::optional<ScanDir> of(const std::filesystem::path& scans, std::string_view login, JobId job,
                                     const RecordFiles& files = RecordFiles::on_disk());
    // A scan directory at a known path.
    static ScanDir at(std::filesystem::path path, const RecordFiles& files = RecordFiles::on_disk()) {
        return ScanDir(std::move(path), files);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(std::string_view name) const { return path_ / name; }
    // A directory inside this one, read through the same files.
    ScanDir within(std::string_view name) const { return ScanDir(file(name), *files_); }
    // The record file `name` of the directory whole, or empty text when it
    // does not exist.
    fs::IoResult<std::string> read(std::string_view name) const { return files_->read(file(name)); }
    const RecordFiles& files() const { return *files_; }
    // The same directory: the same path.
    friend bool operator==(const ScanDir& a, const ScanDir& b) { return a.path_ == b.path_; }

private:
    ScanDir(std::filesystem::path path, const RecordFiles& files) : path_(std::move(path)), files_(&files) {}
    std::filesystem::path path_;
    const RecordFiles* files_;
};

// The names of the scan's own files and folders in the directory.
inline constexpr std::string_view scan_json = "scan.json";
inline constexpr std::string_view photos_jsonl = "photos.jsonl";
inline constexpr std::string_view sources_json = "sources.json";
inline constexpr std::string_view decisions_jsonl = "decisions.jsonl";
inline constexpr std::string_view last_scan_dir = "last-scan";
inline constexpr std::string_view thumbs_dir = "thumbs";

}  // namespace zev::scan_dir
