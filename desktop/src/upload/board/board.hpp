#pragma once

// The uploads board: the latest reading of every upload record of the
// signed-in login's jobs, kept in memory so that a redraw reads a record again
// only when it changed. Readings run on the blocking pool; the board's lock is
// held only while results are merged or copied, and each reading's number,
// taken before it reads any file, decides which result for a job survives.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/domain/ids.hpp"
#include "desktop/src/jobs/where.hpp"
#include "desktop/src/upload_record/record.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "provider/values.hpp"

namespace zev::upload::board {

// The board's reading of one job's upload record.
struct Read {
    struct Unreadable {
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    struct Readable {
        ledger::Standing standing;
        std::shared_ptr<const std::map<provider::PasswordId, SubjectId>> code_subjects;  // shared by copies
        std::uint32_t press = 0;
        bool cleared = false;
    };
    std::variant<Unreadable, Readable> value;

    // Copies the standing and shares the subject map.
    Read clone() const { return *this; }
};

using PeopleNames = std::shared_ptr<const std::map<SubjectId, std::string>>;

struct Held {
    std::optional<std::string> account;
    std::map<JobId, std::pair<std::uint64_t, std::optional<Read>>> readings;
    std::map<JobId, std::pair<std::uint32_t, PeopleNames>> names;

    // Drops the names of every job without a `Read`.
    void prune();
};

// The job a folder under Scans/<login> stands for: its last name read as a
// signed 64-bit decimal ("12", "+12", "012" are job 12).
std::optional<JobId> job_of(const std::filesystem::path& folder);
// Whether the login's roster cache of the job is a regular file with no
// closing marker beside it.
bool drawn(const std::filesystem::path& rosters, std::string_view login, JobId job);
// One job folder's reading; none where there is nothing to show.
std::optional<Read> read(ledger::Ledgers& ledgers, const std::filesystem::path& scan_dir);

class Board {
public:
    // Reads every drawn job folder of the login into the board (blocking).
    void read_all(ledger::Ledgers& ledgers, const jobs::Where& where, const std::string& login);
    // Reads again the board's login's job folders among `changed` (blocking).
    void read_again(ledger::Ledgers& ledgers, const jobs::Where& where, const std::set<std::filesystem::path>& changed);
    // Copies of every job holding a `Read`, for the login the board holds;
    // empty for any other login.
    std::map<JobId, Read> rows(std::string_view login) const;
    std::optional<std::string> account() const;
    // One job folder's reading, as `board::read` gives it; a record whose
    // file stands as it stood at its last replay (same size, times and
    // inode) is answered from that replay rather than read again.
    std::optional<Read> read_folder(ledger::Ledgers& ledgers, const std::filesystem::path& scan_dir);
    // How many records this board has replayed from their files.
    std::uint64_t replays() const { return replays_.load(); }
    // The next reading number (the first is 1).
    std::uint64_t take_number() { return last_reading_.fetch_add(1) + 1; }

    // Merges a full reading numbered `n` (exposed for tests of overlapping readings).
    void store_all(std::uint64_t n, const std::string& login, std::map<JobId, Read> found);
    // Merges a partial reading numbered `n` made for `account`.
    void store_again(std::uint64_t n, const std::string& account,
                     std::vector<std::pair<JobId, std::optional<Read>>> found);

    // The held state under the lock, for the naming of the board.
    template <class F>
    auto with_held(F&& f) {
        std::lock_guard lock(mutex_);
        return f(held_);
    }

private:
    mutable std::mutex mutex_;
    Held held_;
    std::atomic<std::uint64_t> last_reading_{0};

    // The file a replay was made from, and what it gave.
    struct Replayed {
        std::array<std::int64_t, 7> file{};
        std::optional<Read> read;
    };
    std::mutex replayed_mutex_;  // never held with `mutex_`
    std::map<std::filesystem::path, Replayed> replayed_;
    std::atomic<std::uint64_t> replays_{0};
};

}  // namespace zev::upload::board
