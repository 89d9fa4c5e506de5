#include "desktop/src/app/upload_bodies.hpp"

#include <fmt/format.h>

#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/upload/board/read_the_board.hpp"
#include "desktop/src/upload/board/replies.hpp"
#include "desktop/src/upload/board/view.hpp"
#include "desktop/src/upload/engine/commands.hpp"
#include "desktop/src/upload/engine/presses.hpp"
#include "desktop/src/upload/send/run_of.hpp"
#include "desktop/src/upload/send/sent_bytes.hpp"
#include "directory/device/device.hpp"
#include "store/peers/phones.hpp"
#include "core/match/album.hpp"
#include "session/signin/secrets.hpp"
#include "wire/records.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::Body;
using ipc::checked_bool;
using ipc::checked_job;
using ipc::checked_text;
using ipc::checked_texts;
using ipc::Invocation;
using ipc::over_state;
using ipc::Registry;

UploadSheet::UploadSheet(std::shared_ptr<UploadService> u)
    : uploads(std::move(u)),
      jobs(uploads->jobs),
      platform(uploads->platform),
      engine(uploads->engine),
      board(*uploads->board),
      elsewhere(*uploads->elsewhere),
      logins(*uploads->logins),
      signed_in(uploads->signed_in()),
      commits(jobs->scans->where()),
      rules(platform.commit_capabilities().upload),
      prepare([this](JobId job, const std::string& login, const provider::JobPasswords& passwords, bool asked) {
          upload::confirm::PrepareNeeds needs = prepare_needs();
          return upload::confirm::prepare_survey(needs, job, login, passwords, asked);
      }),
      standing_of(upload::survey::planned_standings(rules)) {}

upload::confirm::PrepareNeeds UploadSheet::prepare_needs() {
    return upload::confirm::PrepareNeeds{
        signed_in, *jobs->scans, commits, jobs->ledgers,
        upload::confirm::Platform{rules, platform.group_photo_fields()},
        [this]() -> std::optional<sealed::SealingKey> {
            auto key = jobs->keys.sealing_key();
            if (!key) return std::nullopt;
            return std::move(*key);
        },
        // The job's phones as the journals beside this machine's own tell.
        [this](JobId job) -> clock::Phones {
            auto filed = device::filed_public_key(jobs->session->items()).get();
            if (!filed || !*filed) return clock::Phones{};
            std::array<std::uint8_t, 33> key{};
            std::copy((*filed)->compressed().begin(), (*filed)->compressed().end(), key.begin());
            return peers::phones::read(jobs->where.journal_root(key) / std::to_string(job.value), job);
        },
        [this] {
            std::vector<std::vector<std::string>> out;
            for (auto& scheme : matching::FieldScheme::offered(rules)) out.push_back(std::move(scheme.fields));
            return out;
        }};
}

upload::survey::EngineSetup UploadSheet::engine_setup() {
    return upload::survey::EngineSetup{
        *engine,
        signed_in,
        jobs->session->signing_in(),
        *jobs->scans,
        jobs->session->transport(),
        clock,
        platform,
        rules,
        unremembered,
        [this] { return jobs->keys.sealing_key().has_value(); },
        [this](JobId job) { return jobs->listing.job(job).has_value(); },
        prepare,
        standing_of,
        [this](JobId id, const std::string& login, upload::engine::Prepared plan) {
            Job job;
            job.id = id;
            if (auto listed = jobs->listing.job(id)) job = *listed;
            upload::engine::JobRun::Setup setup;
            setup.clock = &clock;
            setup.write_ledger = &write_ledger;
            setup.cut = upload::send::cutter(embed::embed_cut());
            setup.session = &jobs->session->signing_in();
            auto ledger = jobs->ledgers.of(jobs->where.scans / login / std::to_string(id.value));
            return upload::engine::JobRun::make(std::move(job), std::nullopt, std::move(plan), std::move(ledger),
                                                engine->tuning, std::move(setup));
        }};
}

std::shared_ptr<UploadSheet> UploadSheet::open(std::shared_ptr<UploadService> uploads) {
    return std::shared_ptr<UploadSheet>(new UploadSheet(std::move(uploads)));
}

std::optional<std::string> UploadSheet::typed_login(const std::string& account) {
    // Only the account list is read: the lock file is never taken here.
    signin::Keychain keychain(jobs->session->items(), {});
    auto index = keychain.accounts().get();
    if (!index) return std::nullopt;
    for (const account::AccountRecord& record : index->accounts)
        if (record.id.text() == account) return record.label;
    return std::nullopt;
}

namespace {

template <class F>
Body with_uploads(F f) {
    return over_state<UploadSheet>("uploads", std::move(f));
}

// The board is read whole for the signed-in login when it holds another (or
// none), then the view is drawn from it and the engine's reading.
Answer uploads_body(UploadSheet& s, Invocation&) {
    upload::board::BoardNeeds board{s.signed_in, s.jobs->ledgers, s.jobs->where,
                                    [&s]() -> std::optional<sealed::SealingKey> {
                                        auto key = s.jobs->keys.sealing_key();
                                        if (!key) return std::nullopt;
                                        return std::move(*key);
                                    },
                                    [&s] { s.elsewhere.forget(); }};
    upload::board::read_the_board(s.board, board, false);
    upload::board::ViewNeeds view{*s.engine, s.board, [&s] { return s.jobs->listing.listed(); }};
    const upload::board::UploadsShown shown = upload::board::uploads(
        view, s.signed_in, s.elsewhere, s.logins, [&s](const std::string& account) { return s.typed_login(account); });
    return Answer::value(wire::to_json(upload::board::to_wire(shown)));
}

// The press of Upload as the application gives it its needs: the read again
// under the pressed scheme at any age, the job slot under the commit's kind,
// the hides, the commit's reading of the plan, the engine's queue lock and
// press notes, and the queue run.
class AppPressNeeds final : public upload::confirm::PressNeeds {
public:
    explicit AppPressNeeds(UploadSheet& s) : s_(s), platform_{s.rules, s.platform.group_photo_fields()} {}
    const upload::confirm::Platform& platform() const override { return platform_; }
    const jobs::Where& where() const override { return s_.jobs->where; }
    upload::ledger::Ledgers& ledgers() override { return s_.jobs->ledgers; }
    upload::confirm::ReadAnswer read_upload(JobId job, const std::vector<std::string>& fields) override {
        upload::survey::SurveyNeeds hooks{std::make_shared<std::atomic<bool>>(false), [](upload::survey::SurveyBar) {},
                                          upload::survey::hold_over(*s_.jobs->scans, job)};
        upload::survey::EngineReadNeeds needs(s_.engine_setup(), hooks);
        upload::confirm::ReadResult read =
            upload::confirm::read_upload(needs, job, fields, upload::confirm::Freshness::any_age, true);
        if (auto* reason = std::get_if<upload::confirm::NotReady>(&read)) return std::move(*reason);
        if (std::holds_alternative<upload::confirm::Stopped>(read)) return upload::confirm::ReadStopped{};
        upload::confirm::SheetRead& sheet = std::get<upload::confirm::SheetRead>(read);
        note_ = std::move(sheet.pressed);
        upload::confirm::PressRead out;
        out.studio = sheet.survey.studio;
        out.survey = std::move(sheet.survey);
        out.shown = std::move(sheet.shown);
        out.passwords = std::move(sheet.passwords);
        out.login = std::move(sheet.login);
        return out;
    }
    void settled() override { s_.jobs->scans->settled(); }
    std::variant<std::shared_ptr<void>, scan::SlotHolder> take_slot(JobId job) override {
        auto taken = s_.jobs->scans->take_or_holder(job, scan::kind::codes);
        if (!taken) return scan::holder_as_seen_by(taken.error(), job);
        return std::shared_ptr<void>(std::make_shared<scan::Slot>(std::move(taken->slot)));
    }
    std::shared_ptr<void> hold_hides() override {
        return std::make_shared<std::unique_lock<std::mutex>>(s_.jobs->scans->hold_hides());
    }
    upload::confirm::DeliveredAnswer delivered(JobId job, const std::string& login) override {
        upload::confirm::PrepareNeeds needs = s_.prepare_needs();
        return upload::confirm::read_delivered(needs, job, login);
    }
    std::shared_ptr<void> queue_lock() override { return upload::engine::hold_queue(*s_.engine); }
    void pressed(JobId job, std::uint32_t press) override { upload::engine::note_press(*s_.engine, job, press, note_); }
    void note_fault(std::string text) override { s_.jobs->scans->note_fault(std::move(text)); }
    void run_uploads() override {
        if (s_.run_uploads) s_.run_uploads();
    }
    std::int64_t now_ms() override { return s_.clock.wall_ms(); }

private:
    UploadSheet& s_;
    upload::confirm::Platform platform_;
    std::optional<upload::confirm::Pressed> note_;
};

Answer upload_job_body(UploadSheet& s, Invocation& inv) {
    AppPressNeeds needs(s);
    return Answer::value(upload::confirm::write_json(
        upload::confirm::upload_job(needs, checked_job(inv), checked_texts(inv, "fields"), checked_text(inv, "seen"))));
}

// The sheet's survey, streaming its progress on the call's channel.
Answer survey_body(UploadSheet& s, Invocation& inv) {
    if (!s.prepare || !s.standing_of) return Answer::refusal("command survey_upload is not available in this build");
    const JobId job = checked_job(inv);
    const upload::survey::SheetReader read = [&s](JobId id, upload::confirm::Freshness freshness, bool was_asked,
                                                  const upload::survey::SurveyNeeds& hooks) {
        upload::survey::EngineReadNeeds needs(s.engine_setup(), hooks);
        return upload::confirm::read_upload(needs, id, std::nullopt, freshness, was_asked);
    };
    return Answer::value(upload::survey::survey_upload(s.stops, *s.jobs->scans, job, checked_bool(inv, "asked"),
                                                       checked_bool(inv, "fresh"), std::move(inv.channel()), read));
}

}  // namespace

void register_upload_sheet_bodies(Registry& registry) {
    registry.add("uploads", with_uploads(uploads_body));
    registry.add("survey_upload", with_uploads(survey_body));
    registry.add("upload_job", with_uploads(upload_job_body));
    registry.add("stop_upload_survey", with_uploads([](UploadSheet& s, Invocation& inv) -> Answer {
                     json::Out stopped = upload::survey::stop_upload_survey(s.stops, checked_job(inv));
                     // A survey waiting out the platform's asked-for wait looks again now.
                     s.engine->changed();
                     return Answer::value(std::move(stopped));
                 }));
}

namespace {

std::expected<std::shared_ptr<UploadService>, Answer> service_of(Invocation& call) {
    return call.state<UploadService>("uploads");
}

// The arguments the table has checked already; a value that still does not
// read is refused as the dispatcher words it.
Answer refused(const Invocation& call, std::string_view key, std::string_view detail) {
    return Answer::refusal(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command().name, detail));
}

}  // namespace

void register_upload_view_bodies(Registry& registry) {
    registry.add("stop_upload", [](Invocation& call) {
        auto uploads = service_of(call);
        if (!uploads) return uploads.error();
        const JobId job = checked_job(call);
        const json::Value* press_value = call.argument("press");
        auto press = press_value ? json::read_u32(*press_value) : json::Result<std::uint32_t>(0u);
        if (!press) return refused(call, "press", press.error().description());
        auto& up = **uploads;
        const auto outcome = upload::engine::stop_upload(*up.engine, up.whose(), job, *press, [&up](std::string text) {
            up.jobs->scans->note_fault(std::move(text));
        });
        return Answer::value(upload::engine::replies::write_json(outcome));
    });
    registry.add("mark_fix_done", [](Invocation& call) {
        auto uploads = service_of(call);
        if (!uploads) return uploads.error();
        const JobId job = checked_job(call);
        auto& up = **uploads;
        return Answer::value(upload::engine::replies::write_json(upload::engine::mark_fix_done(
            *up.engine, up.whose(), job, checked_text(call, "frame"), checked_text(call, "photo"))));
    });
    registry.add("mark_fixes_done", [](Invocation& call) {
        auto uploads = service_of(call);
        if (!uploads) return uploads.error();
        const JobId job = checked_job(call);
        std::vector<upload::engine::replies::FixKey> fixes;
        if (const json::Value* list = call.argument("fixes")) {
            for (const json::Value& item : list->items()) {
                auto fix = upload::engine::replies::read_fix_key(item);
                if (!fix) return refused(call, "fixes", fix.error().description());
                fixes.push_back(std::move(*fix));
            }
        }
        auto& up = **uploads;
        return Answer::value(
            upload::engine::replies::write_json(upload::engine::mark_fixes_done(*up.engine, up.whose(), job, fixes)));
    });
    registry.add("clear_uploads", [](Invocation& call) {
        auto uploads = service_of(call);
        if (!uploads) return uploads.error();
        auto& up = **uploads;
        const std::uint32_t cleared = upload::board::clear_uploads(
            *up.board, up.whose(),
            [&up](const std::string& login, JobId job) { return upload::engine::clear(*up.engine, login, job); });
        return Answer::value(json::Out(cleared));
    });
}

}  // namespace zev::app
