#pragma once

// Files of a job as the retention tests lay them out: sealed rosters and
// annexes, device journals, and fakes of the neighbours the pass works through.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/event/tests/support/events.hpp"
#include "core/journal/record.hpp"
#include "core/sealed/base64.hpp"
#include "core/sealed/roster_cache.hpp"
#include "core/sealed/tests/support/test_sealer.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/retention/neighbours.hpp"

namespace zev::store::retention::testing {

using fs::testing::names_in;
using fs::testing::TempDir;

inline const sealed::SealingKey& test_key() {
    static const sealed::SealingKey key = sealed::testing::key_filled(9);
    return key;
}

inline void put(const std::filesystem::path& path, std::string_view text = "") {
    std::filesystem::create_directories(path.parent_path());
    fs::testing::put(path, text);
}

inline bool stands(const std::filesystem::path& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// A sealed roster cache of `job` pulled at `pulled_at_ms`, with one subject.
inline std::string roster_text(std::string account, std::int64_t job, std::int64_t pulled_at_ms) {
    zev::sealed::roster_cache::CachedRoster roster;
    roster.account = std::move(account);
    roster.job = JobId{job};
    roster.pulled_at_ms = pulled_at_ms;
    roster.roster.subjects.push_back(roster::Subject{SubjectId{1}, "Ada", "Lovelace", {}});
    return zev::sealed::roster_cache::seal(test_key(), sealed::testing::nonce_filled(1), roster).value();
}

// One annex row; `provider` is its provider state's JSON.
inline std::string annex_row(std::string key, std::string provider,
                             std::string provisional = R"({"device":"D","seq":4})") {
    return R"({"key":")" + key +
           R"(","given_name":"Bo","family_name":"","groups":[],"created_at_ms":0,"provisional":)" + provisional +
           R"(,"provider":)" + provider + "}";
}
inline std::string unsent_row(std::string key) { return annex_row(std::move(key), R"({"state":"unsent"})"); }
inline std::string created_row(std::string key, std::string provisional = R"({"device":"D","seq":4})") {
    return annex_row(std::move(key), R"({"state":"created","subject_id":31})", std::move(provisional));
}

// A version-4 annex of account `account`'s job `job` holding `rows` (JSON
// objects), `unanswered` of which the provider has not answered.
inline std::string annex_text(std::string account, std::int64_t job, const std::vector<std::string>& rows,
                              int unanswered) {
    std::string line = R"({"format":"zev.walk-up-annex","version":4,"account":")" + account + R"(","job":)" +
                       std::to_string(job) + R"(,"rows":)" + std::to_string(rows.size()) + R"(,"unanswered":)" +
                       std::to_string(unanswered) + R"(,"refused":0,"edits":0,"nonce":")" +
                       sealed::encode_base64(sealed::testing::nonce_filled(1)) + "\"}";
    std::string body = R"({"rows":[)";
    for (std::size_t i = 0; i < rows.size(); ++i) body += (i ? "," : "") + rows[i];
    body += R"(],"edits":[],"saves":0})";
    return sealed::testing::seal_text(test_key(), sealed::testing::nonce_filled(1), line, body);
}

// A device journal of job `job` written by `device`, holding `events`.
inline std::string journal_text(const std::string& device, std::int64_t job, std::vector<event::LogEvent> events) {
    std::string out = ::zev::journal::encode(::zev::journal::Header{"zev.device-journal", 5, JobId{job}, StudioId{3},
                                                                    DeviceId{device}, PersonId{"p"}})
                          .value();
    for (auto& e : events) {
        e.job_id = JobId{job};
        out += ::zev::journal::encode(e).value();
    }
    return out;
}

// Removes "peers" under a job's journal directory, as the peers store would.
class FakePeerStores final : public PeerStores {
public:
    PeersRemoval remove_peers_store(const std::filesystem::path& job_directory) const override {
        asked.push_back(job_directory);
        if (held.contains(job_directory)) return PeersRemoval{PeersRemoval::Kind::held, {}};
        std::error_code ec;
        const auto removed = std::filesystem::remove_all(job_directory / "peers", ec);
        return PeersRemoval{removed > 0 ? PeersRemoval::Kind::removed : PeersRemoval::Kind::absent, {}};
    }
    std::set<std::filesystem::path> held;
    mutable std::vector<std::filesystem::path> asked;
};

// A scan directory whose regenerable files are its "thumbs" folder; the
// upload record keeps the directories listed in `kept`.
class FakeScans final : public ScanDirectories {
public:
    bool upload_keeps(const std::filesystem::path& scan_directory) const override {
        if (on_keeps) on_keeps(scan_directory);
        return kept.contains(scan_directory);
    }
    ScanClearing clear_regenerable(const std::filesystem::path& scan_directory) const override {
        if (!stands(scan_directory / "thumbs")) return ScanClearing{ScanClearing::Kind::nothing_to_clear, {}};
        if (kept.contains(scan_directory)) return ScanClearing{ScanClearing::Kind::kept, {}};
        std::filesystem::remove_all(scan_directory / "thumbs");
        return ScanClearing{ScanClearing::Kind::cleared, {}};
    }
    std::set<std::filesystem::path> kept;
    std::function<void(const std::filesystem::path&)> on_keeps;
};

}  // namespace zev::store::retention::testing
