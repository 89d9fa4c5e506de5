#include "desktop/src/upload_record/stop.hpp"

#include <gtest/gtest.h>

#include "desktop/src/upload/engine/failure.hpp"
#include "core/support/try.hpp"

namespace zev::upload::engine {
namespace ZEV_TEST_FILE {

std::string written(const json::Out& out) { return json::write_compact(out); }

json::Result<StopCause> cause_of(std::string_view text) {
    auto v = ZEV_TRY(json::parse(text));
    return read_cause(v);
}

json::Result<Remedy> remedy_of(std::string_view text) {
    auto v = ZEV_TRY(json::parse(text));
    return read_remedy(v);
}

// Every job stop: the remedy and the stored cause, as written.
TEST(EngineStops, EveryJobStopHasItsRemedyAndStoredCause) {
    struct Case {
        JobStop stop;
        std::string_view remedy;
        std::string_view cause;
    };
    const Case cases[] = {
        {JobStop::NotKept{}, R"({"remedy":"contact-support"})", R"({"cause":"not-kept"})"},
        {JobStop::NotThisJob{}, R"({"remedy":"contact-support"})", R"({"cause":"not-this-job"})"},
        {JobStop::LedgerUnreadable{}, R"({"remedy":"contact-support"})", R"({"cause":"ledger-unreadable"})"},
        {JobStop::LedgerNotKept{"No space left on device"}, R"({"remedy":"contact-support"})",
         R"({"cause":"ledger-not-kept","why":"No space left on device"})"},
        {JobStop::NoRoom{100, 5}, R"({"remedy":"free-space","needed":100,"free":5})",
         R"({"cause":"no-room","needed":100,"free":5})"},
        {JobStop::JobNotFound{}, R"({"remedy":"download-again"})", R"({"cause":"job-not-found"})"},
        {JobStop::AlbumNotFound{}, R"({"remedy":"try-later"})", R"({"cause":"album-not-found"})"},
        {JobStop::IntoAlbumForEveryone{{"Everyone", "Staff \"A\""}},
         R"({"remedy":"album-for-everyone","albums":["Everyone","Staff \"A\""]})",
         R"({"cause":"into-album-for-everyone","albums":["Everyone","Staff \"A\""]})"},
        {JobStop::IntoAlbumForEveryone{{}}, R"({"remedy":"album-for-everyone","albums":[]})",
         R"({"cause":"into-album-for-everyone","albums":[]})"},
        {JobStop::AlbumNotMade{ProviderError::of(ProviderError::Kind::refused, 418)}, R"({"remedy":"contact-support"})",
         R"({"cause":"album-not-made","error":"refused-418"})"},
        {JobStop::AlbumNotMade{ProviderError::of(ProviderError::Kind::rate_limited, 429)}, R"({"remedy":"try-later"})",
         R"({"cause":"album-not-made","error":"rate-limited"})"},
        {JobStop::AlbumWillNotList{AlbumId{9001}}, R"({"remedy":"try-later"})",
         R"({"cause":"album-will-not-list","album":"9001"})"},
        {JobStop::AlbumWillNotList{AlbumId{-5}}, R"({"remedy":"try-later"})",
         R"({"cause":"album-will-not-list","album":"-5"})"},
        {JobStop::PasswordsChanged{PasswordId{77}}, R"({"remedy":"download-again"})",
         R"({"cause":"passwords-changed","password":"77"})"},
        {JobStop::Refused{ProviderError::of(ProviderError::Kind::needs_sign_in, 401)}, R"({"remedy":"sign-in-again"})",
         R"({"cause":"refused","error":"needs-sign-in"})"},
        {JobStop::Refused{ProviderError::of(ProviderError::Kind::refused, 418)}, R"({"remedy":"contact-support"})",
         R"({"cause":"refused","error":"refused-418"})"},
        {JobStop::Refused{ProviderError::of(ProviderError::Kind::not_found, 404)}, R"({"remedy":"download-again"})",
         R"({"cause":"refused","error":"not-found"})"},
        {JobStop::Refused{ProviderError::of(ProviderError::Kind::not_permitted, 403)},
         R"({"remedy":"contact-support"})", R"({"cause":"refused","error":"not-permitted"})"},
        {JobStop::Refused{ProviderError::of(ProviderError::Kind::unavailable, 502)}, R"({"remedy":"try-later"})",
         R"({"cause":"refused","error":"unavailable"})"},
        {JobStop::Refused{ProviderError::unreadable(200)}, R"({"remedy":"contact-support"})",
         R"({"cause":"refused","error":"unreadable"})"},
        {JobStop::Refused{ProviderError::endless(200)}, R"({"remedy":"try-later"})",
         R"({"cause":"refused","error":"endless"})"},
        {JobStop::Refused{ProviderError::of(ProviderError::Kind::no_reply, 0)}, R"({"remedy":"try-later"})",
         R"({"cause":"refused","error":"no-reply"})"},
        {JobStop::Faulted{503}, R"({"remedy":"try-later"})", R"({"cause":"faulted","status":503})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        auto stopped = Stopped::of_job(c.stop);
        ASSERT_TRUE(stopped);
        EXPECT_EQ(written(write_remedy(stopped->remedy)), c.remedy);
        StopCause cause = StopCause::from(stopped->cause);
        EXPECT_EQ(written(write_cause(cause)), c.cause);
        // Both read back to the same values.
        EXPECT_EQ(cause_of(c.cause).value(), cause);
        EXPECT_EQ(remedy_of(c.remedy).value(), stopped->remedy);
        EXPECT_EQ(std::get<JobStop>(stopped->cause), c.stop);
    }
}

TEST(EngineStops, ThreeJobStopsAreNoStop) {
    for (JobStop stop :
         {JobStop{JobStop::Discarded{}}, JobStop{JobStop::AlreadyEnded{}}, JobStop{JobStop::Superseded{}}}) {
        EXPECT_TRUE(stop.is_no_stop());
        EXPECT_FALSE(Stopped::of_job(stop));
        EXPECT_EQ(written(write_cause(StopCause::from(Cause{stop}))), R"({"cause":"no-stop"})");
    }
    EXPECT_FALSE(JobStop{JobStop::NotKept{}}.is_no_stop());
}

TEST(EngineStops, QueueStopsHaveTheirRemedyAndStoredCause) {
    struct Case {
        QueueStop stop;
        std::string_view remedy;
        std::string_view cause;
    };
    const Case cases[] = {
        {QueueStop::LoginRefused{}, R"({"remedy":"sign-in-again"})", R"({"cause":"login-refused"})"},
        {QueueStop::Unreachable{}, R"({"remedy":"try-later"})", R"({"cause":"unreachable"})"},
        {QueueStop::NotKept{"Read-only file system"}, R"({"remedy":"contact-support"})",
         R"({"cause":"queue-not-kept","why":"Read-only file system"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        Stopped stopped = Stopped::of_queue(c.stop);
        EXPECT_EQ(written(write_remedy(stopped.remedy)), c.remedy);
        EXPECT_EQ(written(write_cause(StopCause::from(stopped.cause))), c.cause);
    }
}

TEST(EngineStops, StoredFormsReadByTheStrictRules) {
    // Keys in any order, unknown keys ignored, a field-less variant ignores everything else.
    EXPECT_EQ(cause_of(R"({"free":5,"extra":[1],"cause":"no-room","needed":100})").value(), StopCause::no_room(100, 5));
    EXPECT_EQ(cause_of(R"({"cause":"not-kept","why":7})").value(), StopCause::plain(StopCause::Kind::not_kept));
    EXPECT_EQ(remedy_of(R"({"remedy":"try-later","needed":"x"})").value(), Remedy::plain(Remedy::Kind::try_later));

    struct Bad {
        std::string_view text;
        std::string_view message;
    };
    const Bad bad[] = {
        {R"({"cause":"no-room","free":5})", "missing field `needed`"},
        {R"({"cause":"no-room","needed":1,"needed":2,"free":5})", "duplicate field `needed`"},
        {R"({"cause":"no-room","needed":-1,"free":5})", ""},
        {R"({"cause":"faulted","status":65536})", ""},
        {R"({"cause":"album-will-not-list","album":9001})", ""},
        {R"({"cause":"into-album-for-everyone","albums":[1]})", ""},
        {R"({"cause":"stopped-by-cat"})", ""},
        {R"({"needed":1})", "missing field `cause`"},
        {R"({"cause":"not-kept","cause":"not-kept"})", "duplicate field `cause`"},
        {R"("not-kept")", ""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        auto read = cause_of(b.text);
        ASSERT_FALSE(read);
        if (!b.message.empty()) {
            EXPECT_EQ(read.error().message(), b.message);
        }
    }
    EXPECT_FALSE(remedy_of(R"({"remedy":"free-space","needed":1})"));
    EXPECT_FALSE(remedy_of(R"({"remedy":"album-for-everyone"})"));
}

TEST(EngineHalts, RanksDecideWhichHaltStays) {
    const Halt password = Halt(Halt::PasswordGone{PasswordId{3}});
    const Halt album = Halt(Halt::AlbumGone{});
    const Halt first_job = Halt::job(JobStop::JobNotFound{});
    const Halt second_job = Halt::job(JobStop::Faulted{500});
    const Halt signed_out = Halt::paused(Pause::SignedOut{});
    const Halt unreachable = Halt::queue(QueueStop::Unreachable{});
    const Halt stopped = Halt(Halt::Stopped{});

    struct Case {
        Halt held;
        Halt raised;
        Halt stays;
    };
    const Case cases[] = {
        {password, album, album},
        {album, password, album},
        {first_job, second_job, first_job},
        {first_job, signed_out, signed_out},
        {signed_out, first_job, signed_out},
        {unreachable, signed_out, unreachable},
        {unreachable, Halt::queue(QueueStop::LoginRefused{}), unreachable},
        {unreachable, stopped, stopped},
        {stopped, unreachable, stopped},
        {password, Halt(Halt::PasswordGone{PasswordId{4}}), password},
    };
    for (const Case& c : cases) {
        std::optional<Halt> slot = c.held;
        raise(slot, c.raised);
        EXPECT_EQ(slot, c.stays);
    }
    std::optional<Halt> empty;
    EXPECT_TRUE(raise(empty, password));
    EXPECT_EQ(empty, password);
}

TEST(EngineHalts, TheJobStopARunEndsWith) {
    EXPECT_EQ(Halt(Halt::AlbumGone{}).as_job_stop(), JobStop{JobStop::AlbumNotFound{}});
    EXPECT_EQ(Halt(Halt::PasswordGone{PasswordId{12}}).as_job_stop(),
              JobStop{JobStop::PasswordsChanged{PasswordId{12}}});
    EXPECT_EQ(Halt::job(JobStop::Discarded{}).as_job_stop(), JobStop{JobStop::Discarded{}});
    EXPECT_FALSE(Halt::paused(Pause::Renewing{}).as_job_stop());
    EXPECT_FALSE(Halt::queue(QueueStop::Unreachable{}).as_job_stop());
    EXPECT_FALSE(Halt(Halt::Stopped{}).as_job_stop());
}

TEST(EngineHalts, RequestHaltsInTheEnginesTerms) {
    using K = ::zev::Halt::Kind;
    EXPECT_EQ(Halt::of_request(::zev::Halt::of(K::stop)), Halt(Halt::Stopped{}));
    EXPECT_EQ(Halt::of_request(::zev::Halt::of(K::no_stop)), Halt::job(JobStop::Discarded{}));
    EXPECT_EQ(Halt::of_request(::zev::Halt::of(K::signed_out)), Halt::paused(Pause::SignedOut{}));
    EXPECT_EQ(Halt::of_request(::zev::Halt::of(K::login_refused)), Halt::queue(QueueStop::LoginRefused{}));
    EXPECT_EQ(Halt::of_request(::zev::Halt::of(K::unreachable)), Halt::queue(QueueStop::Unreachable{}));
    EXPECT_EQ(Halt::of_request(::zev::Halt::faulted_with(503)), Halt::job(JobStop::Faulted{503}));
    EXPECT_FALSE(Halt::of_request(::zev::Halt::of(K::other)));
}

TEST(EngineHalts, PauseNames) {
    EXPECT_EQ(Pause(Pause::SignedOut{}).name(), "signed-out");
    EXPECT_EQ(Pause(Pause::Renewing{}).name(), "renewing");
    EXPECT_EQ(Pause(Pause::Installing{}).name(), "installing");
    EXPECT_EQ(Pause(Pause::AskedToWait{30}).name(), "asked-to-wait");
    EXPECT_EQ(Pause(Pause::NotListed{}).name(), "not-listed");
}

TEST(EngineFailures, EveryFrameFailureWritesAndReadsBack) {
    using F = FrameFailure;
    struct Case {
        FrameFailure failure;
        std::string_view text;
    };
    const Case cases[] = {
        {F{F::Refused{413}}, R"({"failure":"refused","status":413})"},
        {F{F::NotSent{ledger::Refusal::code_remains}}, R"({"failure":"not-sent","refusal":"code-remains"})"},
        {F{F::NotSent{ledger::Refusal::unreadable}}, R"({"failure":"not-sent","refusal":"unreadable"})"},
        {F{F::Unreadable{}}, R"({"failure":"unreadable"})"},
        {F{F::NotFiled{0}}, R"({"failure":"not-filed","status":0})"},
        {F{F::FilingsWillNotRead{}}, R"({"failure":"filings-will-not-read"})"},
        {F{F::NeverAnswered{502}}, R"({"failure":"never-answered","status":502})"},
        {F{F::DidNotSettle{}}, R"({"failure":"did-not-settle"})"},
        {F{F::Unplaced{}}, R"({"failure":"unplaced"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(written(write_failure(c.failure)), c.text);
        auto v = json::parse(c.text);
        ASSERT_TRUE(v);
        EXPECT_EQ(read_failure(*v).value(), c.failure);
    }
    auto missing = json::parse(R"({"failure":"refused"})");
    EXPECT_FALSE(read_failure(*missing));
}

}  // namespace
}  // namespace zev::upload::engine
