#pragma once

// One job's run (`engine::JobRun`) as the delivery code sees it: the run's
// record, files, listings, halt and photos in flight, with the platform's
// request path for the run. `sends()` is the run as one photo's send sees
// it, `filing()` as filing and the platform reads see it, `albums()` as the
// album reads and the album making see it, `reading_back()` as read-back
// sees it. All four share this one object's request path, memory budget,
// filing cache and album state, and the run's own pace (so the board reads
// the pace the sends keep).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "desktop/src/upload/albums/making.hpp"
#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/send/filing.hpp"
#include "desktop/src/upload/albums/passwords.hpp"
#include "desktop/src/upload/send/send.hpp"
#include "net/pace.hpp"
#include "net/requests.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::Filing;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;

// The engine's cutter through the embed code's cut: the bytes as they would
// be sent, or none when a code cannot be cut out.
engine::Cutter cutter(const embed::CodeCut& cut);

class RunOf {
public:
    // What the run is given by the engine.
    struct Means {
        const provider::GotPhoto& platform;
        net::Requests& requests;
        net::Tokens& tokens;
        net::Spending& spending;
        const embed::CodeCut& cut;
        const roster::Upload& rules;           // the platform's naming rules
        std::function<void()> changed = {};    // the engine's change signal
        std::function<bool()> discarded = {};  // the run's press was discarded
        // The run's first photo went: publishes the run's start timing.
        std::function<void(engine::JobRun&)> started = {};
        net::RequestPermits* permits = nullptr;
    };
    RunOf(engine::JobRun& run, Means means);
    RunOf(const RunOf&) = delete;
    RunOf& operator=(const RunOf&) = delete;

    SendRun& sends() { return sends_; }
    FilingRun& filing() { return filing_; }
    albums::AlbumMaking& albums() { return albums_; }
    albums::ReadBackRun& reading_back() { return reading_back_; }

    engine::JobRun& run() { return run_; }
    albums::FilingCache& cache() { return cache_; }
    albums::AlbumState& album_state() { return album_state_; }
    net::RunRequests& run_requests() { return requests_; }
    // The photos answered in this run, and how many new photos each frame got.
    std::set<PhotoId> answered() const;
    std::map<std::string, std::uint32_t> new_photos() const;
    std::uint32_t new_photos_of(const std::string& frame) const;

    // The stop, the discarded press, then the halt recorded on the run.
    std::optional<ledger::Halt> interruption();

private:
    class Sends final : public SendRun {
    public:
        explicit Sends(RunOf& of) : of_(of) {}
        JobId job() const override { return of_.run_.job.id; }
        std::uint32_t press() const override { return of_.run_.press.value_or(0); }
        std::string one_album() const override { return of_.run_.prepared.one_album; }
        std::optional<std::filesystem::path> source_path(const std::string& frame) override;
        fs::IoResult<Reading> read_file(const std::filesystem::path& path, const std::string& frame) override;
        void remember_now(const std::string& frame, const confirm::FileTime& stamp,
                          const naming::FrameNow& now) override;
        void forget_now(const std::string& frame) override { of_.run_.forget_now(frame); }
        std::optional<ledger::Halt> append(std::vector<ledger::Event> events) override;
        std::optional<ledger::Halt> append_answer(std::vector<ledger::Event> events) override;
        ledger::FrameRecord frame_record(const std::string& frame) override;
        bool fresh_lists(AlbumId album, const PhotoId& photo) override;
        void listed_answer(AlbumId album, AlbumPhoto photo) override;
        void answered(const std::string& frame, const PhotoId& photo, bool new_photo) override;
        std::optional<ledger::Halt> interruption() override { return of_.interruption(); }
        DeliverOutcome lost(const std::string& frame, AlbumId album, std::uint16_t status) override;
        void first_send(AlbumId album) override;
        void changed() override;
        Room& room() override { return of_.room_; }
        net::Flying& flying() override { return of_.run_.in_flight; }
        net::RunRequests& requests() override { return of_.requests_; }
        std::shared_ptr<std::atomic<std::uint64_t>> sent_bytes() override { return of_.run_.sent_bytes; }

    private:
        RunOf& of_;
    };

    // The platform reads every adapter below answers from this run.
    template <class Reads>
    class Over : public Reads {
    public:
        explicit Over(RunOf& of) : of_(of) {}
        JobId job() const override { return of_.run_.job.id; }
        const provider::GotPhoto& platform() const override { return of_.means_.platform; }
        net::Requests& requests() override { return of_.means_.requests; }
        net::RunRequests& run_requests() override { return of_.requests_; }
        std::optional<ledger::Halt> interruption() override { return of_.interruption(); }
        std::map<PasswordId, SubjectId> planned_subjects() override { return of_.planned_subjects(); }

    protected:
        RunOf& of_;
    };

    class Filing final : public Over<FilingRun> {
    public:
        using Over::Over;
        albums::FilingCache& filing_cache() override { return of_.cache_; }
        std::optional<ledger::Halt> append(std::vector<ledger::Event> events) override {
            return of_.run_.append(std::move(events));
        }
        void filing_failed(const std::string& frame, PasswordId password) override {
            of_.run_.filed_pairs.lock()->insert({frame, password});
        }
    };

    class Albums final : public Over<albums::AlbumMaking> {
    public:
        using Over::Over;
        albums::AlbumState& albums() override { return of_.album_state_; }
        net::Clock& clock() override { return of_.run_.clock; }
        const roster::Upload& naming_rules() const override { return of_.means_.rules; }
        std::set<AlbumId> albums_held() override { return of_.run_.albums_held(); }
        std::optional<ledger::Halt> may_bind(const std::string& key, AlbumId album) override;
    };

    class ReadingBack final : public Over<albums::ReadBackRun> {
    public:
        using Over::Over;
        albums::FilingCache& filing_cache() override { return of_.cache_; }
        std::map<std::string, std::set<PasswordId>> filed_sets(const std::set<std::string>& frames) override;
        std::map<std::string, std::set<PasswordId>> planned_codes() override;
        Planned planned_codes_of(const std::set<std::string>& frames) override;
        std::optional<ledger::Halt> append(std::vector<ledger::Event> events) override {
            return of_.run_.append(std::move(events));
        }
    };

    std::map<PasswordId, SubjectId> planned_subjects();

    engine::JobRun& run_;
    Means means_;
    net::RunRequests requests_;
    Room room_;
    albums::FilingCache cache_;
    albums::AlbumState album_state_;
    // Every code the plan gives a frame: the plan does not change in a run.
    const std::set<PasswordId> planned_codes_;
    mutable std::mutex answers_mutex_;
    std::set<PhotoId> answered_;
    std::map<std::string, std::uint32_t> new_photos_;
    Sends sends_{*this};
    Filing filing_{*this};
    Albums albums_{*this};
    ReadingBack reading_back_{*this};
};

}  // namespace zev::upload::send
