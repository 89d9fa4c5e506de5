/*
 * Pins down the exact JSON in which stop causes, remedies and frame failures are written, and the
 * rules for which of two halts wins. The table tests build a value, write it as compact JSON,
 * compare that with a literal, then read the literal back and expect an equal value, so writer and
 * reader are held to the same text. Further tests give the cause and remedy readers malformed
 * objects, raise one halt against another in a shared slot, and convert halts to and from the
 * forms used by neighbouring layers. No state passes from one test to another.
 */
#include "desktop/src/upload_record/stop.hpp"

#include <gtest/gtest.h>

#include "desktop/src/upload/engine/failure.hpp"
#include "core/support/try.hpp"

namespace zev::upload::engine {
namespace ZEV_TEST_FILE {

// The compact text is compared character by character with the expected literals, so the order in
// which a writer emits its keys is part of what these tests fix.
std::string written(const json::Out& out) { return json::write_compact(out); }

// ZEV_TRY hands a parse error straight back, so a failed result can come from the parser as well
// as from read_cause.
json::Result<ledger::StopCause> cause_of(std::string_view text) {
    auto v = ZEV_TRY(json::parse(text));
    return ledger::read_cause(v);
}

json::Result<ledger::Remedy> remedy_of(std::string_view text) {
    auto v = ZEV_TRY(json::parse(text));
    return ledger::read_remedy(v);
}

// Every job stop: the remedy and the stored cause, as written.
TEST(EngineStops, EveryJobStopHasItsRemedyAndStoredCause) {
    // The views point at string literals, which live for the whole program, so the table can hold
    // them without owning any text.
    struct Case {
        ledger::JobStop stop;
        std::string_view remedy;
        std::string_view cause;
    };
    // The remedy can depend on the error inside a stop and not just on the kind of stop:
    // AlbumNotMade with refused 418 gives contact-support, while the same stop with rate_limited
    // 429 gives try-later. The status survives in the text for a refused error ("refused-418") but
    // not for a rate-limited one. Album and password ids are written as strings, even -5 as "-5",
    // whereas needed, free and status are plain numbers. An empty album list is still written, as
    // [].
    const Case cases[] = {
        {ledger::JobStop::NotKept{}, R"({"remedy":"contact-support"})", R"({"cause":"not-kept"})"},
        {ledger::JobStop::NotThisJob{}, R"({"remedy":"contact-support"})", R"({"cause":"not-this-job"})"},
        {ledger::JobStop::LedgerUnreadable{}, R"({"remedy":"contact-support"})", R"({"cause":"ledger-unreadable"})"},
        {ledger::JobStop::LedgerNotKept{"No space left on device"}, R"({"remedy":"contact-support"})",
         R"({"cause":"ledger-not-kept","why":"No space left on device"})"},
        {ledger::JobStop::NoRoom{100, 5}, R"({"remedy":"free-space","needed":100,"free":5})",
         R"({"cause":"no-room","needed":100,"free":5})"},
        {ledger::JobStop::JobNotFound{}, R"({"remedy":"download-again"})", R"({"cause":"job-not-found"})"},
        {ledger::JobStop::AlbumNotFound{}, R"({"remedy":"try-later"})", R"({"cause":"album-not-found"})"},
        {ledger::JobStop::IntoAlbumForEveryone{{"Everyone", "Staff \"A\""}},
         R"({"remedy":"album-for-everyone","albums":["Everyone","Staff \"A\""]})",
         R"({"cause":"into-album-for-everyone","albums":["Everyone","Staff \"A\""]})"},
        {ledger::JobStop::IntoAlbumForEveryone{{}}, R"({"remedy":"album-for-everyone","albums":[]})",
         R"({"cause":"into-album-for-everyone","albums":[]})"},
        {ledger::JobStop::AlbumNotMade{provider::ProviderError::of(provider::ProviderError::Kind::refused, 418)},
         R"({"remedy":"contact-support"})", R"({"cause":"album-not-made","error":"refused-418"})"},
        {ledger::JobStop::AlbumNotMade{provider::ProviderError::of(provider::ProviderError::Kind::rate_limited, 429)},
         R"({"remedy":"try-later"})", R"({"cause":"album-not-made","error":"rate-limited"})"},
        {ledger::JobStop::AlbumWillNotList{provider::AlbumId{9001}}, R"({"remedy":"try-later"})",
         R"({"cause":"album-will-not-list","album":"9001"})"},
        {ledger::JobStop::AlbumWillNotList{provider::AlbumId{-5}}, R"({"remedy":"try-later"})",
         R"({"cause":"album-will-not-list","album":"-5"})"},
        {ledger::JobStop::PasswordsChanged{provider::PasswordId{77}}, R"({"remedy":"download-again"})",
         R"({"cause":"passwords-changed","password":"77"})"},
        {ledger::JobStop::Refused{provider::ProviderError::of(provider::ProviderError::Kind::needs_sign_in, 401)},
         R"({"remedy":"sign-in-again"})", R"({"cause":"refused","error":"needs-sign-in"})"},
        {ledger::JobStop::Refused{provider::ProviderError::of(provider::ProviderError::Kind::refused, 418)},
         R"({"remedy":"contact-support"})", R"({"cause":"refused","error":"refused-418"})"},
        {ledger::JobStop::Refused{provider::ProviderError::of(provider::ProviderError::Kind::not_found, 404)},
         R"({"remedy":"download-again"})", R"({"cause":"refused","error":"not-found"})"},
        {ledger::JobStop::Refused{provider::ProviderError::of(provider::ProviderError::Kind::not_permitted, 403)},
         R"({"remedy":"contact-support"})", R"({"cause":"refused","error":"not-permitted"})"},
        {ledger::JobStop::Refused{provider::ProviderError::of(provider::ProviderError::Kind::unavailable, 502)},
         R"({"remedy":"try-later"})", R"({"cause":"refused","error":"unavailable"})"},
        {ledger::JobStop::Refused{provider::ProviderError::unreadable(200)}, R"({"remedy":"contact-support"})",
         R"({"cause":"refused","error":"unreadable"})"},
        {ledger::JobStop::Refused{provider::ProviderError::endless(200)}, R"({"remedy":"try-later"})",
         R"({"cause":"refused","error":"endless"})"},
        {ledger::JobStop::Refused{provider::ProviderError::of(provider::ProviderError::Kind::no_reply, 0)},
         R"({"remedy":"try-later"})", R"({"cause":"refused","error":"no-reply"})"},
        {ledger::JobStop::Faulted{503}, R"({"remedy":"try-later"})", R"({"cause":"faulted","status":503})"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the expectations below are shared by the whole
        // table.
        SCOPED_TRACE(c.cause);
        auto stopped = ledger::Stopped::of_job(c.stop);
        // of_job yields nothing for some stops, so this has to end the test before the lines below
        // dereference the result.
        ASSERT_TRUE(stopped);
        EXPECT_EQ(written(ledger::write_remedy(stopped->remedy)), c.remedy);
        // The cause held in memory is turned into its storable form first; write_cause takes that
        // form, and reading gives the same form back, which is what makes the comparison below
        // possible.
        ledger::StopCause cause = ledger::StopCause::from(stopped->cause);
        EXPECT_EQ(written(ledger::write_cause(cause)), c.cause);
        // Both read back to the same values.
        EXPECT_EQ(cause_of(c.cause).value(), cause);
        EXPECT_EQ(remedy_of(c.remedy).value(), stopped->remedy);
        // The stop travels unchanged beside its remedy, fields included. std::get throws if the
        // cause holds some other alternative than a job stop.
        EXPECT_EQ(std::get<ledger::JobStop>(stopped->cause), c.stop);
    }
}

// Discarded, AlreadyEnded and Superseded produce no Stopped value, yet they can still be written
// as a cause. They share the one text "no-stop", so the stored form can't tell which of the three
// it was.
TEST(EngineStops, ThreeJobStopsAreNoStop) {
    for (ledger::JobStop stop :
         {ledger::JobStop{ledger::JobStop::Discarded{}}, ledger::JobStop{ledger::JobStop::AlreadyEnded{}},
          ledger::JobStop{ledger::JobStop::Superseded{}}}) {
        EXPECT_TRUE(stop.is_no_stop());
        EXPECT_FALSE(ledger::Stopped::of_job(stop));
        EXPECT_EQ(written(ledger::write_cause(ledger::StopCause::from(ledger::Cause{stop}))), R"({"cause":"no-stop"})");
    }
    // The counter-example: without it, an is_no_stop that answered true for everything would pass
    // the loop above.
    EXPECT_FALSE(ledger::JobStop{ledger::JobStop::NotKept{}}.is_no_stop());
}

// of_queue returns a Stopped directly, not an optional, so there is nothing to assert before using
// it. A queue's NotKept is stored as "queue-not-kept" with its reason, which keeps it apart from
// the job's field-less "not-kept".
TEST(EngineStops, QueueStopsHaveTheirRemedyAndStoredCause) {
    struct Case {
        ledger::QueueStop stop;
        std::string_view remedy;
        std::string_view cause;
    };
    const Case cases[] = {
        {ledger::QueueStop::LoginRefused{}, R"({"remedy":"sign-in-again"})", R"({"cause":"login-refused"})"},
        {ledger::QueueStop::Unreachable{}, R"({"remedy":"try-later"})", R"({"cause":"unreachable"})"},
        {ledger::QueueStop::NotKept{"Read-only file system"}, R"({"remedy":"contact-support"})",
         R"({"cause":"queue-not-kept","why":"Read-only file system"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        ledger::Stopped stopped = ledger::Stopped::of_queue(c.stop);
        EXPECT_EQ(written(ledger::write_remedy(stopped.remedy)), c.remedy);
        EXPECT_EQ(written(ledger::write_cause(ledger::StopCause::from(stopped.cause))), c.cause);
    }
}

TEST(EngineStops, StoredFormsReadByTheStrictRules) {
    // Keys in any order, unknown keys ignored, a field-less variant ignores everything else.
    EXPECT_EQ(cause_of(R"({"free":5,"extra":[1],"cause":"no-room","needed":100})").value(),
              ledger::StopCause::no_room(100, 5));
    // A "why" holding a number does no harm here, because not-kept has no fields and the reader
    // passes over the key without checking its type.
    EXPECT_EQ(cause_of(R"({"cause":"not-kept","why":7})").value(),
              ledger::StopCause::plain(ledger::StopCause::Kind::not_kept));
    // Remedies follow the same rule: "needed" is a string here, but try-later doesn't use it.
    EXPECT_EQ(remedy_of(R"({"remedy":"try-later","needed":"x"})").value(),
              ledger::Remedy::plain(ledger::Remedy::Kind::try_later));

    struct Bad {
        std::string_view text;
        std::string_view message;
    };
    // An empty message means that the text must be refused while the wording is left open. Several
    // rows sit right at an edge: 65536 is one more than a 16-bit status can hold, -1 is refused
    // for a size, album 9001 is refused as a number because ids are stored as strings, and a
    // repeated "cause" is refused even when both values agree. The last row is valid JSON but a
    // bare string, not an object.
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
        // Reading the error of a successful result would be invalid, so the test stops here if the
        // text was accepted.
        ASSERT_FALSE(read);
        if (!b.message.empty()) {
            EXPECT_EQ(read.error().message(), b.message);
        }
    }
    // Remedies need their fields too: free-space lacks "free" here, and album-for-everyone lacks
    // its list. An absent list is an error, while an empty one reads back in the first test.
    EXPECT_FALSE(remedy_of(R"({"remedy":"free-space","needed":1})"));
    EXPECT_FALSE(remedy_of(R"({"remedy":"album-for-everyone"})"));
}

// A halt of higher rank replaces the one held, and a halt of equal or lower rank is dropped. The
// rows show album over password, pause over job stop, queue stop over pause, and Stopped over
// queue stop. Pairs given in both orders, such as password and album, show that rank decides and
// not arrival. On a tie the first one stays: PasswordGone 3 is kept when 4 is raised.
TEST(EngineHalts, RanksDecideWhichHaltStays) {
    const ledger::Halt password = ledger::Halt(ledger::Halt::PasswordGone{provider::PasswordId{3}});
    const ledger::Halt album = ledger::Halt(ledger::Halt::AlbumGone{});
    const ledger::Halt first_job = ledger::Halt::job(ledger::JobStop::JobNotFound{});
    const ledger::Halt second_job = ledger::Halt::job(ledger::JobStop::Faulted{500});
    const ledger::Halt signed_out = ledger::Halt::paused(ledger::Pause::SignedOut{});
    const ledger::Halt unreachable = ledger::Halt::queue(ledger::QueueStop::Unreachable{});
    const ledger::Halt stopped = ledger::Halt(ledger::Halt::Stopped{});

    struct Case {
        ledger::Halt held;
        ledger::Halt raised;
        ledger::Halt stays;
    };
    const Case cases[] = {
        {password, album, album},
        {album, password, album},
        {first_job, second_job, first_job},
        {first_job, signed_out, signed_out},
        {signed_out, first_job, signed_out},
        {unreachable, signed_out, unreachable},
        {unreachable, ledger::Halt::queue(ledger::QueueStop::LoginRefused{}), unreachable},
        {unreachable, stopped, stopped},
        {stopped, unreachable, stopped},
        {password, ledger::Halt(ledger::Halt::PasswordGone{provider::PasswordId{4}}), password},
    };
    for (const Case& c : cases) {
        // raise changes the slot in place, so each row works on its own copy of the held halt.
        std::optional<ledger::Halt> slot = c.held;
        ledger::raise(slot, c.raised);
        EXPECT_EQ(slot, c.stays);
    }
    std::optional<ledger::Halt> empty;
    // With nothing held there is no rank to beat, so even the password halt, which loses to the
    // album halt above, is taken, and raise returns true.
    EXPECT_TRUE(ledger::raise(empty, password));
    EXPECT_EQ(empty, password);
}

// AlbumGone and PasswordGone are translated, the latter keeping its password id, while a halt
// already made from a job stop comes back as it was, Discarded included. Pauses, queue stops and
// Stopped give no job stop, so a caller has to handle the empty result.
TEST(EngineHalts, TheJobStopARunEndsWith) {
    EXPECT_EQ(ledger::Halt(ledger::Halt::AlbumGone{}).as_job_stop(), ledger::JobStop{ledger::JobStop::AlbumNotFound{}});
    EXPECT_EQ(ledger::Halt(ledger::Halt::PasswordGone{provider::PasswordId{12}}).as_job_stop(),
              ledger::JobStop{ledger::JobStop::PasswordsChanged{provider::PasswordId{12}}});
    EXPECT_EQ(ledger::Halt::job(ledger::JobStop::Discarded{}).as_job_stop(),
              ledger::JobStop{ledger::JobStop::Discarded{}});
    EXPECT_FALSE(ledger::Halt::paused(ledger::Pause::Renewing{}).as_job_stop());
    EXPECT_FALSE(ledger::Halt::queue(ledger::QueueStop::Unreachable{}).as_job_stop());
    EXPECT_FALSE(ledger::Halt(ledger::Halt::Stopped{}).as_job_stop());
}

TEST(EngineHalts, RequestHaltsInTheEnginesTerms) {
    using K = ::zev::net::Halt::Kind;
    EXPECT_EQ(ledger::Halt::of_request(::zev::net::Halt::of(K::stop)), ledger::Halt(ledger::Halt::Stopped{}));
    // A request's no_stop becomes the Discarded job stop, one of the three that count as no stop
    // at all.
    EXPECT_EQ(ledger::Halt::of_request(::zev::net::Halt::of(K::no_stop)),
              ledger::Halt::job(ledger::JobStop::Discarded{}));
    // Being signed out is only a pause, whereas a refused login, next, stops the queue.
    EXPECT_EQ(ledger::Halt::of_request(::zev::net::Halt::of(K::signed_out)),
              ledger::Halt::paused(ledger::Pause::SignedOut{}));
    EXPECT_EQ(ledger::Halt::of_request(::zev::net::Halt::of(K::login_refused)),
              ledger::Halt::queue(ledger::QueueStop::LoginRefused{}));
    EXPECT_EQ(ledger::Halt::of_request(::zev::net::Halt::of(K::unreachable)),
              ledger::Halt::queue(ledger::QueueStop::Unreachable{}));
    EXPECT_EQ(ledger::Halt::of_request(::zev::net::Halt::faulted_with(503)),
              ledger::Halt::job(ledger::JobStop::Faulted{503}));
    // The kind `other` has no counterpart here, so the result is empty and the caller must deal
    // with that request itself.
    EXPECT_FALSE(ledger::Halt::of_request(::zev::net::Halt::of(K::other)));
}

TEST(EngineHalts, PauseNames) {
    EXPECT_EQ(ledger::Pause(ledger::Pause::SignedOut{}).name(), "signed-out");
    EXPECT_EQ(ledger::Pause(ledger::Pause::Renewing{}).name(), "renewing");
    EXPECT_EQ(ledger::Pause(ledger::Pause::Installing{}).name(), "installing");
    // The name leaves out the 30 the pause carries.
    EXPECT_EQ(ledger::Pause(ledger::Pause::AskedToWait{30}).name(), "asked-to-wait");
    EXPECT_EQ(ledger::Pause(ledger::Pause::NotListed{}).name(), "not-listed");
}

TEST(EngineFailures, EveryFrameFailureWritesAndReadsBack) {
    using F = FrameFailure;
    struct Case {
        FrameFailure failure;
        std::string_view text;
    };
    // A status of 0 is written out like any other number, and the reason for NotSent is stored as
    // a word under "refusal".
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
        // Parsing is checked apart from reading, because the parsed value is dereferenced on the
        // next line.
        ASSERT_TRUE(v);
        EXPECT_EQ(read_failure(*v).value(), c.failure);
    }
    // A refused failure can't be read without its status; no default is filled in.
    auto missing = json::parse(R"({"failure":"refused"})");
    EXPECT_FALSE(read_failure(*missing));
}

}  // namespace
}  // namespace zev::upload::engine
