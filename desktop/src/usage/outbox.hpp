#pragma once

// The usage outbox: one small file per report under `Usage/`, written whole
// through a temporary name and a rename. Reports whose person is not yet known
// wait in `Usage/.unfiled/`; a send run files them under `Usage/<person id>/`.
// Files of a newer format version are never touched.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "desktop/src/usage/report.hpp"

namespace zev::usage {

enum class FileKind : std::uint8_t { unfiled, filed };

struct ReportReading {
    struct Read {
        std::string record;
        std::string person_id;  // empty for an unfiled report
    };
    struct Newer {};
    struct Damaged {};
    struct Unreadable {};
    std::variant<Read, Newer, Damaged, Unreadable> value;
};

// Why `stage` kept nothing.
struct NotKept {
    std::variant<UnusableReport, std::error_code> why;
    std::string text() const;
};

// The words for an I/O error's kind.
std::string io_words(const std::error_code& error);

// 1 to 128 ASCII letters, digits, "-" or "_".
bool valid_person_id(std::string_view person);

// "{provider}-{studio}-{job}-{committed}.json"
std::string report_file_name(const UsageReport& report);

std::vector<std::filesystem::path> reports_in(const std::filesystem::path& folder);
std::expected<void, std::error_code> write_whole(const std::filesystem::path& folder, std::string_view name,
                                                 std::string_view bytes);
// Removes the folder's temporaries last changed over an hour before `now_ms`
// (milliseconds since the Unix epoch).
void clear_stale_temporaries(const std::filesystem::path& folder, std::int64_t now_ms);
ReportReading reading(const std::filesystem::path& path, FileKind kind);

std::string unfiled_contents(std::string_view record);
std::string filed_contents(std::string_view person, std::string_view record);

class Pending;

// What the commit and the upload engine call when a job's report is made:
// stages it, and when it is not kept prints
// "zev-desktop: usage report for job {job id} not kept: {why}" on `err`.
// Answers whether the report was kept.
bool stage_report(const Pending& outbox, UsageReport report, std::ostream& err);

class Pending {
public:
    // The outbox in the given `Usage` folder; touches no file.
    static Pending of(std::filesystem::path usage_dir) { return Pending(std::move(usage_dir)); }

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path unfiled_dir() const { return dir_ / ".unfiled"; }

    std::expected<void, NotKept> stage(UsageReport report) const;
    // Files every readable unfiled report under the person, in `folder`;
    // `now_ms` judges which temporaries are stale.
    void file_unfiled(std::string_view person, const std::filesystem::path& folder, std::int64_t now_ms) const;
    bool waiting_for(std::string_view person) const;
    std::uint64_t count() const;

    // One send run at a time.
    std::mutex& sending() const { return *sending_; }

private:
    explicit Pending(std::filesystem::path dir) : dir_(std::move(dir)), sending_(std::make_shared<std::mutex>()) {}
    std::filesystem::path dir_;
    std::shared_ptr<std::mutex> sending_;
};

}  // namespace zev::usage
