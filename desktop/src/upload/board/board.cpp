/*
 * Turns upload records on disk into the board's rows, and merges readings that overlap so that an
 * older one cannot undo a newer one. A full or partial reading takes its number first, reads
 * folders without holding mutex_, and merges under that lock at the end. Both go through
 * read_folder, which replays a record only when its file differs from the one last replayed. A
 * folder counts only if its name is a number and its job has a roster without a closing marker.
 */
#include "desktop/src/upload/board/board.hpp"

#include <sys/stat.h>

#include <charconv>
#include <system_error>
#include <vector>

#include "core/text/utf8.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"

namespace zev::upload::board {

void Held::prune() {
    for (auto it = names.begin(); it != names.end();) {
        auto reading = readings.find(it->first);
        // A job can stay in readings with an empty reading, kept for its number, and its names are
        // dropped all the same.
        if (reading == readings.end() || !reading->second.second) {
            // erase returns the next position, so the iterator is stepped only when nothing was
            // erased.
            it = names.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<JobId> job_of(const std::filesystem::path& folder) {
    const std::filesystem::path last = folder.filename();
    // A path that ends in a slash has an empty last name and stands for no job.
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    std::string_view name = last.native();
    if (!text::utf8::valid(name)) return std::nullopt;
    bool negative = false;
    if (!name.empty() && (name.front() == '+' || name.front() == '-')) {
        negative = name.front() == '-';
        name.remove_prefix(1);
    }
    // A lone sign leaves nothing to read, and a second sign, as in "--5", fails the digit check
    // below.
    if (name.empty()) return std::nullopt;
    for (char c : name)
        if (c < '0' || c > '9') return std::nullopt;
    // Read with the sign in place so that the smallest i64 stays in range.
    std::string text = negative ? "-" + std::string(name) : std::string(name);
    std::int64_t value = 0;
    // from_chars does not accept a leading plus, which is why the text was rebuilt without it.
    // 9223372036854775808 is out of range and gives no job, while the same digits after a minus
    // are read.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return JobId{value};
}

bool drawn(const std::filesystem::path& rosters, std::string_view login, JobId job) {
    const std::filesystem::path roster = rosters / std::string(login) / (std::to_string(job.value) + ".roster");
    std::error_code error;
    // status follows links, so a link to a regular file counts as one; a missing roster or a
    // failed query gives false.
    const auto status = std::filesystem::status(roster, error);
    if (error || !std::filesystem::is_regular_file(status)) return false;
    return !store::cache::roster_cache::marker_stands(roster);
}

// Tells apart a record that cannot be read, which is Unreadable and still gets a row, from a
// missing one or one without a standing, which give none.
std::optional<Read> read(ledger::Ledgers& ledgers, const std::filesystem::path& scan_dir) {
    std::error_code error;
    const auto status = std::filesystem::status(scan_dir / ledger::record_file, error);
    if (error || !std::filesystem::exists(status)) return std::nullopt;
    auto record = ledgers.of(scan_dir)->read();
    if (!record) return Read{Read::Unreadable{}};
    auto standing = record->standing();
    if (!standing) return std::nullopt;
    Read::Readable readable;
    readable.standing = std::move(*standing);
    // The subjects are copied once into a shared map, so each later clone copies only a pointer to
    // it.
    readable.code_subjects = std::make_shared<const std::map<provider::PasswordId, SubjectId>>(record->subjects);
    readable.press = record->begun;
    readable.cleared = record->cleared;
    return Read{std::move(readable)};
}

void Board::read_all(ledger::Ledgers& ledgers, const jobs::Where& where, const std::string& login) {
    // Taken before any file is read, so a reading that starts later has the higher number even if
    // it finishes first.
    const std::uint64_t n = take_number();
    std::map<JobId, Read> found;
    // The login becomes part of a path. An unsafe one reads nothing, but the empty result is still
    // stored, and the board then holds that login without rows.
    if (fs::is_safe_component(login)) {
        std::error_code error;
        std::filesystem::directory_iterator entries(where.scans / login, error);
        for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            const auto job = board::job_of(entries->path());
            if (!job || !board::drawn(where.rosters, login, *job)) continue;
            // The folder is opened by the job's plain number, not by the entry's own name, so
            // "012" and "12" both read folder "12" and make one entry.
            if (auto reading = read_folder(ledgers, where.scans / login / std::to_string(job->value)))
                found.insert_or_assign(*job, std::move(*reading));
        }
    }
    store_all(n, login, std::move(found));
}

std::optional<Read> Board::read_folder(ledger::Ledgers& ledgers, const std::filesystem::path& scan_dir) {
    // Taken before the read: a record appended to meanwhile differs next time.
    struct stat st{};
    // Without a record file there is nothing to remember, and no replay is counted.
    if (::stat((scan_dir / ledger::record_file).c_str(), &st) != 0) return std::nullopt;
    // Device and inode reveal a file put in place of another, and the change time moves even when
    // a write keeps the size and the modification time is set back.
    const std::array<std::int64_t, 7> file = {
        static_cast<std::int64_t>(st.st_dev),          static_cast<std::int64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size),         static_cast<std::int64_t>(st.st_mtim.tv_sec),
        static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
        static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
    {
        std::lock_guard lock(replayed_mutex_);
        auto at = replayed_.find(scan_dir);
        if (at != replayed_.end() && at->second.file == file) {
            // A record that gave nothing is remembered too, so it is not replayed until its file
            // changes.
            if (!at->second.read) return std::nullopt;
            return at->second.read->clone();
        }
    }
    // The lock is released during the replay, so a long record does not hold up other folders. Two
    // threads may replay the same one; the last to finish is kept, together with the stat it took.
    replays_.fetch_add(1);
    std::optional<Read> reading = board::read(ledgers, scan_dir);
    std::lock_guard lock(replayed_mutex_);
    replayed_.insert_or_assign(scan_dir,
                               Replayed{file, reading ? std::optional<Read>(reading->clone()) : std::nullopt});
    return reading;
}

void Board::store_all(std::uint64_t n, const std::string& login, std::map<JobId, Read> found) {
    std::lock_guard lock(mutex_);
    // A change of login drops everything held for the previous one, names included.
    if (held_.account != login) held_ = Held{login, {}, {}};
    for (auto& [job, entry] : held_.readings) {
        // A newer result stands. If full reading 3 ends after partial reading 4 stored job 12, job
        // 12 keeps 4 and the older result is discarded.
        if (entry.first > n) {
            found.erase(job);
            continue;
        }
        // extract leaves in found only jobs the board did not hold yet. A held job that this
        // reading did not find keeps an entry with its number and no reading, so an older reading
        // that ends later cannot bring it back.
        auto reading = found.extract(job);
        entry = {n, reading ? std::optional<Read>(std::move(reading.mapped())) : std::nullopt};
    }
    for (auto& [job, reading] : found)
        held_.readings.emplace(job, std::pair{n, std::optional<Read>(std::move(reading))});
    held_.prune();
}

void Board::read_again(ledger::Ledgers& ledgers, const jobs::Where& where,
                       const std::set<std::filesystem::path>& changed) {
    const std::optional<std::string> held_account = account();
    if (!held_account) return;
    const std::uint64_t n = take_number();
    const std::filesystem::path dir = where.scans / *held_account;
    std::vector<std::pair<JobId, std::optional<Read>>> found;
    for (const std::filesystem::path& path : changed) {
        // Only direct children of the login's scan folder count; paths of other logins or deeper
        // ones are passed over.
        if (path.parent_path().compare(dir) != 0) continue;
        const auto job = board::job_of(path);
        if (!job) continue;
        // A job that is no longer drawn is still handed on, with an empty reading, so that its row
        // leaves the board.
        std::optional<Read> reading;
        if (board::drawn(where.rosters, *held_account, *job))
            reading = read_folder(ledgers, dir / std::to_string(job->value));
        found.emplace_back(*job, std::move(reading));
    }
    store_again(n, *held_account, std::move(found));
}

void Board::store_again(std::uint64_t n, const std::string& account,
                        std::vector<std::pair<JobId, std::optional<Read>>> found) {
    std::lock_guard lock(mutex_);
    if (held_.account != account) return;  // the login changed while the folders were read
    for (auto& [job, reading] : found) {
        auto at = held_.readings.find(job);
        // An equal number passes, so two names for one job in the same reading, such as "12" and
        // "012", simply overwrite each other.
        if (at != held_.readings.end() && at->second.first > n) continue;
        held_.readings.insert_or_assign(job, std::pair{n, std::move(reading)});
    }
    held_.prune();
}

std::map<JobId, Read> Board::rows(std::string_view login) const {
    std::map<JobId, Read> out;
    std::lock_guard lock(mutex_);
    if (held_.account != login) return out;
    // Cloning under the lock gives the caller rows that later merges do not touch.
    for (const auto& [job, entry] : held_.readings)
        if (entry.second) out.emplace(job, entry.second->clone());
    return out;
}

std::optional<std::string> Board::account() const {
    std::lock_guard lock(mutex_);
    return held_.account;
}

}  // namespace zev::upload::board
