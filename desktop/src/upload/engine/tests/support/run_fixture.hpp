#pragma once

// A job's run for the engine's tests: a scan directory in a temporary folder
// with its upload record, a plan of frames, a clock that moves only when told,
// and a record file whose next writes can be made to fail.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/src/upload/engine/job_run.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::upload::engine::testing {

using ::zev::provider::PasswordId;

// The record file through a real handle, failing its writes while `failing`
// is set (with the file system's own words for a full disk).
class FlakyFile final : public RecordFile {
public:
    explicit FlakyFile(std::shared_ptr<ledger::UploadLedger> ledger) : real_(std::move(ledger)) {}
    ledger::LedgerResult<void> append(std::span<const Event> events, std::int64_t at_ms, ledger::Sync sync) override {
        if (failing) return std::unexpected(full());
        return real_.append(events, at_ms, sync);
    }
    ledger::LedgerResult<bool> append_spending(std::span<const Event> events, const Event::Spent& spent,
                                               std::uint32_t run, std::int64_t at_ms, ledger::Sync sync) override {
        if (failing) return std::unexpected(full());
        return real_.append_spending(events, spent, run, at_ms, sync);
    }
    ledger::LedgerResult<Record> read() const override { return real_.read(); }

    std::atomic<bool> failing{false};

private:
    static ledger::LedgerError full() { return ledger::LedgerError::io(fs::IoError::other("No space left on device")); }
    LedgerFile real_;
};

inline provider::UploadFrame frame(std::string name, std::vector<PasswordId> passwords = {},
                                   std::optional<std::string> album = std::nullopt,
                                   ::zev::provider::PhotoKind kind = ::zev::provider::PhotoKind::individual) {
    provider::UploadFrame f;
    f.photo = std::move(name);
    f.album = std::move(album);
    f.kind = kind;
    f.passwords = std::move(passwords);
    f.order = 1;  // a place in its album, counted from 1 as a confirmed upload counts it
    return f;
}

struct RunFixture {
    fs::testing::TempDir dir;
    zev::net::testing::ManualClock clock;
    std::shared_ptr<ledger::UploadLedger> ledger;
    std::shared_ptr<FlakyFile> file;
    Tuning tuning = engine::tuning;

    RunFixture() {
        ledger = std::make_shared<ledger::UploadLedger>(dir.path() / "scan");
        std::filesystem::create_directories(ledger->folder());
        file = std::make_shared<FlakyFile>(ledger);
    }

    std::filesystem::path scan_dir() const { return ledger->folder(); }
    std::filesystem::path photos() const { return dir.path() / "photos"; }

    Prepared plan(std::vector<provider::UploadFrame> frames, std::string one_album = "Everyone") const {
        Prepared p = Prepared::nothing(JobId{7});
        p.folder = photos();
        p.frames = std::move(frames);
        p.one_album = std::move(one_album);
        return p;
    }

    std::unique_ptr<JobRun> run(Prepared prepared, Cutter cut = {}, const scan::WriteLedger* written = nullptr) {
        Job job;
        job.id = JobId{7};
        JobRun::Setup setup;
        setup.clock = &clock;
        setup.write_ledger = written;
        setup.cut = std::move(cut);
        setup.file = file;
        return JobRun::make(std::move(job), prepared.press, std::move(prepared), ledger, tuning, std::move(setup));
    }
};

}  // namespace zev::upload::engine::testing
