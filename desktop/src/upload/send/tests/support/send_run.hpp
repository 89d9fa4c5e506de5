#pragma once

// A job's run as one photo's send sees it, for tests: a real upload record in
// a folder, the round's listings, the pace, a token spender, the memory
// budget, and what the send told the run, kept for the test to read.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/src/upload/naming/listing.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/src/upload/send/send.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "net/tests/support/fake_spending.hpp"

namespace zev::upload::send::testing {

using ::zev::provider::AlbumId;
using ::zev::provider::PhotoId;

using namespace zev::testing;

class SendRunFake final : public upload::send::SendRun {
public:
    SendRunFake(std::filesystem::path folder, JobId job, const embed::CodeCut& cut, std::string token = "tok");

    JobId job() const override { return job_; }
    std::uint32_t press() const override { return press_number; }
    std::string one_album() const override { return default_album; }
    std::optional<std::filesystem::path> source_path(const std::string& frame) override;
    fs::IoResult<send::Reading> read_file(const std::filesystem::path& path, const std::string& frame) override;
    void remember_now(const std::string& frame, const upload::confirm::FileTime& stamp,
                      const upload::naming::FrameNow& now) override;
    void forget_now(const std::string& frame) override;
    std::optional<upload::ledger::Halt> append(std::vector<upload::ledger::Event> events) override;
    std::optional<upload::ledger::Halt> append_answer(std::vector<upload::ledger::Event> events) override;
    upload::ledger::FrameRecord frame_record(const std::string& frame) override;
    bool fresh_lists(AlbumId album, const PhotoId& photo) override;
    void listed_answer(AlbumId album, provider::AlbumPhoto photo) override;
    void answered(const std::string& frame, const PhotoId& photo, bool new_photo) override;
    std::optional<upload::ledger::Halt> interruption() override;
    upload::send::DeliverOutcome lost(const std::string& frame, provider::AlbumId album, std::uint16_t status) override;
    void first_send(provider::AlbumId) override { ++first_sends; }
    void changed() override { ++changes; }
    upload::send::Room& room() override { return room_; }
    net::Flying& flying() override { return flying_; }
    net::RunRequests& requests() override { return run_requests_; }
    std::shared_ptr<std::atomic<std::uint64_t>> sent_bytes() override { return sent_; }

    // The events appended since the run began, in order.
    std::vector<upload::ledger::Event> events() const;
    // The kind words of those events ("sending", "answered", ...).
    std::vector<std::string> kinds() const;
    // The same, each with "+later" when it was appended without its own sync.
    std::vector<std::string> kinds_with_sync() const;
    std::uint32_t in_flight_allowed();

    JobId job_;
    std::uint32_t press_number = 1;
    std::string default_album = "Class 4B";
    std::string prefix = "CODE=";
    std::map<std::string, std::filesystem::path> sources;
    // Run after the file is read for a send, before anything is sent.
    std::function<void(const std::string& frame)> after_read;
    std::atomic<bool> stopped{false};
    std::optional<upload::ledger::Halt> recorded;

    net::testing::FakeSpending spending;
    upload::ledger::UploadLedger ledger;
    std::map<std::string, std::pair<upload::confirm::FileTime, upload::naming::FrameNow>> remembered;
    std::vector<std::string> forgotten;
    std::vector<std::pair<std::string, std::uint16_t>> lost_answers;
    std::map<std::string, int> new_answers;
    std::set<PhotoId> answered_ids;
    std::atomic<int> first_sends{0};
    std::atomic<int> changes{0};

    std::mutex listings_mutex;
    upload::naming::Listings listings;

private:
    std::optional<upload::ledger::Halt> append_with(std::vector<upload::ledger::Event> events,
                                                    upload::ledger::Sync sync);

    const embed::CodeCut& cut_;
    net::SystemClock clock_;
    std::unique_ptr<net::Tokens> tokens_;
    net::Concurrency pace_{10};
    std::mutex pace_mutex_;
    net::Flying flying_{clock_};
    upload::send::Room room_{536870912};
    std::shared_ptr<std::atomic<std::uint64_t>> sent_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    net::RunRequests run_requests_;
    mutable std::mutex mutex_;
    upload::ledger::Record record_;
    std::vector<upload::ledger::Event> appended_;
    std::vector<bool> synced_;  // per appended event
};

}  // namespace zev::upload::send::testing
