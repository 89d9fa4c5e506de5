#include "desktop/src/app/jobs_bodies.hpp"

#include "desktop/src/config/configured.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/holdings_commands.hpp"
#include "desktop/src/jobs/view.hpp"

namespace zev::ipc {

std::string configured_relay_base() { return config::configured().service_base; }

service::Reply TransportSender::send(const service::Request& request) {
    HeaderPairs headers(request.headers.begin(), request.headers.end());
    auto answer = transport_.perform(request.method == "GET", request.url, headers, request.body);
    if (!answer) return {};
    return service::Reply{answer->status, std::move(answer->body)};
}

JobsService::JobsService(const std::filesystem::path& data_dir, std::shared_ptr<SessionService> s,
                         const PlatformSettings& settings, std::string relay)
    : session(std::move(s)),
      where(Where::under(data_dir)),
      listing(where, session->transport(), GotPhoto::at(settings.api_base), session->clock()),
      rosters(where, session->transport(), GotPhoto::at(settings.api_base)),
      keys(session->items()),
      sign_in(session->signing_in()),
      relay_sender(session->transport()),
      relay_base(std::move(relay)),
      scans(scan::Scans::make(scan::Where::under(data_dir))),
      tags(
          *scans,
          [this](std::string_view account, JobId job, const photo::TagInputs& inputs) {
              return photo::Tagging::read(where.rosters, account, job, inputs.prefix, inputs.key, caches);
          },
          records) {}

std::shared_ptr<JobsService> JobsService::open(const std::filesystem::path& data_dir,
                                               std::shared_ptr<SessionService> session,
                                               const PlatformSettings& settings, std::string relay_base) {
    return std::shared_ptr<JobsService>(new JobsService(data_dir, std::move(session), settings, std::move(relay_base)));
}

std::optional<std::string> JobsService::whose() {
    auto filed = sign_in.filed_login();
    if (!filed) return std::nullopt;
    return std::move(filed->login);
}

void JobsService::row_may_have_moved(JobId job) {
    const auto login = whose();
    if (!login) return;
    const auto dir = scan::ScanDir::of(where.scans, *login, job);
    if (!dir) return;
    ledgers.changes().ledger(*ledgers.of(dir->path()));
}

jobs::Afterwards JobsService::afterwards() {
    return jobs::Afterwards{
        [this](JobId job) { row_may_have_moved(job); },
        [this] { jobs::refresh_job_menu(rosters, listing, whose(), keys, job_menu); },
    };
}

namespace {

// The act a job's row was drawing, from its wire word.
jobs::CloseControl act_of(CloseControlDto control) {
    switch (control) {
        case CloseControlDto::remove_from_device:
            return jobs::CloseControl::remove_from_device;
        case CloseControlDto::done:
            return jobs::CloseControl::done;
    }
    return jobs::CloseControl::done;
}

std::optional<JobId> job_argument(const Invocation& inv) { return job_key_argument(inv.argument("job")); }

template <class F>
Body with_jobs(F f) {
    return [f](Invocation& inv) -> Answer {
        auto service = inv.state<JobsService>("jobs");
        if (!service) return service.error();
        return f(**service, inv);
    };
}

Answer view_answer(const jobs::JobsView& view) { return Answer::value(jobs::write_json(view)); }

// The download's steps over the call's progress channel.
class ChannelSaying final : public jobs::Saying {
public:
    explicit ChannelSaying(std::optional<Channel>& channel) : channel_(channel) {}
    void step(jobs::DownloadStep step) override {
        if (channel_) channel_->send(jobs::to_json(step));
    }

private:
    std::optional<Channel>& channel_;
};

}  // namespace

void add_jobs_bodies(Bodies& bodies) {
    bodies.insert_or_assign(
        "jobs", with_jobs([](JobsService& s, Invocation& inv) {
            return view_answer(s.listing.view(checked_text(inv, "query"), checked_text(inv, "today")));
        }));
    bodies.insert_or_assign(
        "restore_jobs", with_jobs([](JobsService& s, Invocation& inv) {
            return view_answer(s.listing.restore(s.whose(), checked_text(inv, "query"), checked_text(inv, "today")));
        }));
    bodies.insert_or_assign("refresh_jobs", with_jobs([](JobsService& s, Invocation& inv) {
                                return view_answer(s.listing.refresh(s.sign_in.spending(), checked_text(inv, "query"),
                                                                     checked_text(inv, "today")));
                            }));
    bodies.insert_or_assign("holdings", with_jobs([](JobsService& s, Invocation&) {
                                return Answer::value(
                                    jobs::to_json(jobs::holdings_command(s.rosters, s.listing, s.whose(), s.keys)));
                            }));
    bodies.insert_or_assign("select_job", with_jobs([](JobsService& s, Invocation& inv) {
                                jobs::select_job(s.rosters, job_argument(inv), s.job_menu);
                                return Answer::null();
                            }));
    bodies.insert_or_assign("download_roster", with_jobs([](JobsService& s, Invocation& inv) {
                                const JobId job = checked_job(inv);
                                ChannelSaying saying(inv.channel());
                                jobs::DownloadReach reach{s.sign_in, s.tags, s.keys,
                                                          jobs::RelayLine{s.relay_base, s.relay_sender,
                                                                          [] { return jobs::press_instant_ms(); }}};
                                auto downloaded =
                                    jobs::download_roster(s.rosters, s.listing, reach, job, saying, s.afterwards());
                                // Letting the channel go sends its end marker.
                                inv.channel().reset();
                                return Answer::value(jobs::to_json(downloaded));
                            }));
    bodies.insert_or_assign("finish_job", with_jobs([](JobsService& s, Invocation& inv) {
                                const JobId job = checked_job(inv);
                                auto control = read_enum<CloseControlDto>(*inv.argument("control"));
                                if (!control) return inv.invalid("control", control.error());
                                auto warned = upload::ledger::UploadLeftDto::read_warned(inv.argument("warned"));
                                if (!warned) return inv.invalid("warned", warned.error());
                                jobs::FinishReach reach{*s.scans,    s.sign_in,       s.keys,
                                                        s.ledgers,   s.upload_record, s.peer_stores};
                                return Answer::value(jobs::to_json(jobs::finish_job(
                                    s.rosters, reach, job, act_of(*control), *warned, s.afterwards())));
                            }));
    bodies.insert_or_assign("reopen_job", with_jobs([](JobsService& s, Invocation& inv) {
                                return Answer::value(json::Out(std::string(jobs::word(
                                    jobs::reopen_job(s.rosters, s.sign_in, checked_job(inv), s.afterwards())))));
                            }));
}

}  // namespace zev::ipc
