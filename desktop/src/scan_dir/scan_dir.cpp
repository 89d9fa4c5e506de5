/*
 * Supplies the disk-backed record reader and builds the folder path for one login and job.
 */
#include "desktop/src/scan_dir/scan_dir.hpp"

#include <unistd.h>

#include <string>

#include "store/fs/jsonl.hpp"
#include "store/fs/paths.hpp"

namespace zev::scan_dir {

namespace {

class OnDisk final : public RecordFiles {
public:
    fs::IoResult<std::string> read(const std::filesystem::path& file) const override {
        return fs::read_all_or_empty(file);
    }
};

}  // namespace

// The result is ignored, so a file already gone is no error.
void RecordFiles::remove_image(const std::filesystem::path& file) const { ::unlink(file.c_str()); }

const RecordFiles& RecordFiles::on_disk() {
    static const OnDisk files;
    return files;
}

std::optional<ScanDir> ScanDir::of(const std::filesystem::path& scans, std::string_view login, JobId job,
                                   const RecordFiles& files) {
    // Checked before joining, so the login stays one path component; login "ada" with job 7 gives
    // scans/ada/7.
    if (!fs::is_safe_component(login)) return std::nullopt;
    return ScanDir(scans / std::string(login) / std::to_string(job.value), files);
}

}  // namespace zev::scan_dir
