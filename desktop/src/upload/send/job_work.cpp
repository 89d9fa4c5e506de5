/*
 * Ties one job's run to the platform on behalf of the upload engine. Stages that need platform
 * work call bind first, which builds RunOf and RoundWorkOf once and reuses them until release.
 * kept settles the studio that storage_and_status asks about, so it has to come first. albums
 * fills found_, and with a survey handed_ too; plan and make_albums read found_ and so must follow
 * it.
 */
#include "desktop/src/upload/send/job_work.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/upload/albums/making.hpp"
#include "desktop/src/upload/albums/reading.hpp"
#include "desktop/src/upload/albums/standing.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload/confirm/sheet.hpp"
#include "desktop/src/upload/engine/round.hpp"
#include "desktop/src/upload/send/round_work.hpp"
#include "desktop/src/upload/send/run_of.hpp"
#include "desktop/src/upload/send/sent_bytes.hpp"
#include "desktop/src/upload/survey/provided.hpp"
#include "desktop/src/upload/survey/run.hpp"
#include "provider/gotphoto.hpp"
#include "core/support/try.hpp"

namespace zev::upload::send {

namespace {

using engine::JobRun;
using ledger::Halt;

class PlatformJobWork final : public engine::JobWork, public engine::RoundsWork {
public:
    // Members are initialised in their declared order, not in the order written here: requests_
    // needs clock_, and sender_ needs requests_, clock_ and both post tables.
    PlatformJobWork(engine::Uploads& engine, JobWorkMeans means)
        : engine_(engine),
          means_(means),
          rules_(means.platform.commit_capabilities().upload),
          // A wait the platform asks for is posted by a thread that may
          // outlive this work: it holds the clock it sleeps on.
          requests_(
              means.transport, *clock_, [&engine] { engine.changed(); }, {},
              [clock = clock_, &engine](net::Clock::Instant until) {
                  // The wait runs on its own detached thread, so the request path is not blocked;
                  // when the time comes, the engine is told to look again.
                  std::thread([clock, &engine, until] {
                      clock->sleep_until(until);
                      engine.changed();
                  }).detach();
              },
              // One deadline for the engine: a 429 met by this job delays the
              // next job and every survey as well.
              net::WaitDeadline{engine.wait_until.mutex(), engine.wait_until.unguarded(), engine.waits}),
          sender_{means.transport, means.platform, requests_, *clock_, postings_, posts_, {}} {}

    // Threads of the rounds' checks end before the run state they read.
    ~PlatformJobWork() override {
        // work_ was built on *of_, so it has to go first.
        work_.reset();
        of_.reset();
    }

    confirm::queue::DiskResult<std::optional<upload::confirm::Prepared>> kept(const scan_dir::ScanDir& dir) override {
        auto read = confirm::queue::kept(dir, rules_);
        // Set back to the queue entry's studio on each call, so a failed read, or a confirmed
        // upload without usage, does not keep the studio of an earlier one.
        studio_ = means_.studio;
        if (read && *read && (*read)->usage) studio_ = StudioId{(*read)->usage->studio_id};
        return read;
    }

    // The setup holds raw pointers to this object's clock and ledger writer, which this object
    // goes on owning; it has to outlive a run that uses them.
    JobRun::Setup setup() override {
        JobRun::Setup out;
        out.clock = clock_.get();
        out.write_ledger = &write_ledger_;
        out.cut = cutter(embed::embed_cut());
        out.session = &means_.spending;
        out.tokens = &means_.tokens;
        return out;
    }

    bool current(const upload::confirm::Pressed& note, const std::string& login) override {
        if (note.login != login) return false;
        // A press counts as current only while its very token is the one to be spent now. After a
        // renewal it no longer does, even under the same login, and without a held token nothing
        // is current.
        const std::optional<net::LoginToken> held = means_.spending.token_to_spend();
        return held && held->login == login && held->token == note.token;
    }

    std::expected<engine::Room, Halt> storage_and_status(JobRun& run, const upload::confirm::Pressed* survey) override {
        bind(run);
        // Null both without a survey and when the survey brought no readings; either way the
        // platform is asked instead.
        const survey::Provided* provided = survey ? survey->provided.get() : nullptr;
        survey::SurveyRunOf reads(run, survey_means(), nullptr, studio_);
        // The job's status as the press's survey read it, else asked now.
        if (!provided) {
            // Asked only for its failure: a halt ends the stage, and the status itself is not used
            // here.
            auto status = upload::survey::status(reads);
            if (!status) return std::unexpected(status.error());
        }
        // Without a studio there is no account to ask for its storage.
        if (!studio_) return engine::Room{};
        // A storage figure the survey already read saves the request.
        if (provided && provided->storage) return room_of(*provided->storage);
        auto storage = ZEV_TRY(upload::survey::storage(reads));
        return room_of(storage);
    }

    std::optional<Halt> albums(JobRun& run, const upload::confirm::Pressed* survey) override {
        bind(run);
        if (const survey::Provided* provided = survey ? survey->provided.get() : nullptr) {
            // Carries the survey's own reading time over, so the age of its listings counts from
            // when they were read, not from now.
            take_over(*provided, net::Clock::Instant(std::chrono::duration_cast<net::Clock::Instant::duration>(
                                     std::chrono::nanoseconds(survey->read_at))));
            return std::nullopt;
        }
        auto found = albums::albums(of_->albums());
        if (!found) return found.error();
        found_ = std::move(*found);
        return std::nullopt;
    }

    std::expected<engine::Planned, Halt> plan(JobRun& run) override {
        bind(run);
        compare_held(run);
        // Uses the albums found earlier together with any listings the survey handed over.
        auto planned = albums_and_to_send(run, of_->albums(), found_, handed_, true);
        // Cleared before the result is looked at, so the handed listings serve one plan only, even
        // when that plan halts.
        handed_.clear();
        if (!planned) return std::unexpected(planned.error());
        return engine::Planned{planned->to_send, into_everyone(planned->albums, of_->album_state().names_by_id()),
                               planned->albums};
    }

    std::optional<Halt> make_albums(JobRun& run) override {
        bind(run);
        return upload::albums::make_albums(run, found_);
    }

    engine::RoundsWork& rounds_work() override { return *this; }

    engine::Round round() override {
        return [this](JobRun& run, std::vector<engine::WorkItem> items, const engine::Need& need,
                      engine::Tallies& tallies, engine::Checks& checks) {
            // Binds when the round is run, not when it is handed out, so *work_ exists even if
            // nothing was bound before. The returned function refers to this object and must not
            // outlive it.
            bind(run);
            return engine::round_with(engine_, *work_)(run, std::move(items), need, tallies, checks);
        };
    }

    // ---- the rounds, over the run's platform work ----
    std::optional<Halt> still_spending(JobRun& run) override { return bind(run).still_spending(run); }
    engine::Close close(JobRun& run, engine::Tallies& tallies, engine::Checks& checks) override {
        return bind(run).close(run, tallies, checks);
    }
    std::optional<Halt> albums_again(JobRun& run) override { return bind(run).albums_again(run); }
    std::expected<provider::JobPasswords, Halt> passwords(JobRun& run, provider::PasswordId password) override {
        return bind(run).passwords(run, password);
    }

    // Afterwards the next bind builds fresh platform work, possibly for another run. found_,
    // handed_ and studio_ are left as they are.
    void release(JobRun& run) override {
        (void)run;
        work_.reset();  // waits for the checks it started
        of_.reset();
    }

private:
    static engine::Room room_of(const provider::Storage& storage) {
        // An empty limit stands for unlimited space, which keeps it apart from a free space of 0.
        if (storage.unlimited) return engine::Room{std::nullopt, storage};
        return engine::Room{storage.free, storage};
    }

    // The survey's reading of the job's albums, read at `read_at`, as the
    // run's own: the albums by key with their names and who sees them, and
    // the listings it completed, handed to the plan.
    void take_over(const survey::Provided& provided, net::Clock::Instant read_at) {
        found_ = provided.albums;
        std::vector<provider::Album> listed;
        for (const auto& [key, id] : provided.albums) {
            auto name = provided.names_by_id.find(id);
            // An album without a known name is listed under its key.
            listed.push_back(provider::Album{id, name == provided.names_by_id.end() ? key : name->second,
                                             provided.for_everyone.contains(id)});
        }
        of_->album_state().listed(listed, read_at);
        // Listings left from an earlier take-over must not mix with these.
        handed_.clear();
        for (const auto& [id, photos] : provided.pages)
            if (auto agreed = naming::AgreedListing::of(id, photos, photos))
                handed_.insert_or_assign(id, std::pair{*agreed, read_at});
    }

    // The platform work of `run`, made the first time the run is named.
    RoundWorkOf& bind(JobRun& run) {
        // Later calls return the existing work without looking at `run`, so release has to come
        // before a different run is bound.
        if (!of_) {
            // Job and press are copied so that the callback below does not reach into the run.
            const JobId job = run.job.id;
            const std::optional<std::uint32_t> press = run.press;
            RunOf::Means means{means_.platform, requests_, means_.tokens, means_.spending, embed::embed_cut(), rules_};
            means.changed = [this] { engine_.changed(); };
            // A run without a press is not reported as discarded.
            means.discarded = [this, job, press] { return press && engine_.discarded(job, *press); };
            means.started = [this](JobRun& started) { engine_.started_at(started); };
            of_ = std::make_unique<RunOf>(run, std::move(means));
            work_ = std::make_unique<RoundWorkOf>(engine_, *of_, sender_);
        }
        return *work_;
    }

    // Shares the request path, tokens and clock with the uploads, so survey reads made here keep
    // to the same waits.
    survey::SurveyRunOf::Means survey_means() {
        return survey::SurveyRunOf::Means{means_.platform, requests_, means_.tokens, means_.spending, *clock_, rules_};
    }

    engine::Uploads& engine_;
    JobWorkMeans means_;
    roster::Upload rules_;
    // Shared because the detached wait threads keep it alive after this object is gone. Declared
    // before requests_, which takes it at construction.
    std::shared_ptr<net::SystemClock> clock_ = std::make_shared<net::SystemClock>();
    net::Requests requests_;
    PostingTable postings_{&engine_};
    PostsOnWire posts_{&engine_};
    Sender sender_;
    scan::LedgerRowsOnDisk write_ledger_;
    // The confirmed upload's studio, else the queue entry's.
    std::optional<StudioId> studio_;
    // Album ids by album key, from the survey or from the platform's own listing.
    std::map<std::string, provider::AlbumId> found_;
    albums::ReadListings handed_;  // the survey's listings, until the plan takes them
    // Empty until bind, and again after release. Declared before work_, which refers to it and is
    // therefore destroyed first.
    std::unique_ptr<RunOf> of_;
    std::unique_ptr<RoundWorkOf> work_;
};

}  // namespace

// The engine is kept by reference and has to outlive the work returned here.
std::unique_ptr<engine::JobWork> job_work(engine::Uploads& engine, JobWorkMeans means) {
    return std::make_unique<PlatformJobWork>(engine, means);
}

}  // namespace zev::upload::send
