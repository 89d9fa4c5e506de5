/*
 * Checks the JSON the board sends to the page against the two things it must agree with. A row in
 * each standing must write the keys of its declared contract record, in the declared order, and
 * pass the contract check. Failures, remedies and stop causes must come out as the same text that
 * the upload record's own writers produce. Values are converted with to_wire and wire::to_json
 * before they are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/upload/board/row_shown.hpp"
#include "wire/records.hpp"

namespace zev::upload::board {
namespace ZEV_TEST_FILE {

namespace c = ipc::contract;

// The order of the result is the order of writing, which is what the comparison with the
// declaration rests on.
std::vector<std::string> keys_of(const json::Out& out) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : out.items()) keys.push_back(key);
    return keys;
}

// The tag, then the case record's keys in their declared order.
std::vector<std::string> declared(std::string_view tag, std::string_view record) {
    std::vector<std::string> keys{std::string(tag)};
    const c::Declaration* d = c::find_declaration(record);
    // An unknown record gives an empty list, without even the tag. A misspelt name in the table
    // below therefore fails the comparison and does not dereference a null pointer.
    if (!d) return {};
    for (const c::Field& f : d->fields) keys.push_back(f.key);
    return keys;
}

FixShown fix_to_delete() {
    FixShown fix;
    fix.frame = "0001";
    fix.photo = "p";
    fix.name = "0001.jpg";
    // The album it belongs in is left unset, so the check also sees a null inside a nested value.
    fix.fix = FixKindShown::delete_({.why = WrongShown::in_another_album({.album = "A", .belongsIn = std::nullopt})});
    return fix;
}

TEST(RowShownJson, EveryRowStandingWritesItsCaseKeysInDeclaredOrderAndPassesTheCheck) {
    const std::vector<FixShown> fixes{fix_to_delete()};
    RowShown::Stopped stopped{
        5,     {}, ledger::Remedy::free_space(10, 2), ledger::StopCause::plain(ledger::StopCause::Kind::not_kept),
        fixes, {}};
    UploadingShown uploading;
    // Storage and the photos to fix are set because they are optional or may be empty; otherwise
    // their nested shapes would not reach the check.
    uploading.storage = StorageShown{1, 2, false};
    uploading.to_fix = fixes;
    const struct {
        RowShown row;
        std::string_view record;
    } cases[] = {
        {{RowShown::Waiting{1, 3, 0, std::nullopt, fixes, {}}}, "WaitingShown"},
        {{RowShown::Uploading{uploading}}, "UploadingShown"},
        {{RowShown::Ended{5, {2, 2}, {}, fixes, {}, {}}}, "EndedShown"},
        {{stopped}, "StoppedShown"},
        {{RowShown::Discarded{5, {}, {}, {}, {}}}, "DiscardedShown"},
        {{RowShown::Interrupted{{1, std::nullopt}, {}, fixes}}, "InterruptedShown"},
        {{RowShown::Unreadable{}}, "TagOnly"},
    };
    const c::Declaration* rows = c::find_declaration("RowShown");
    ASSERT_NE(rows, nullptr);
    for (const auto& one : cases) {
        const json::Out out = wire::to_json(to_wire(one.row));
        // Order is compared on the value before it is written out. The contract check after it
        // runs on the parsed text, so it covers what the page would receive.
        EXPECT_EQ(keys_of(out), declared("standing", one.record)) << one.record;
        const auto value = json::parse(json::write_compact(out));
        ASSERT_TRUE(value) << one.record;
        const auto fault = c::check(*value, *rows, c::Direction::writing);
        EXPECT_FALSE(fault) << one.record << ": " << (fault ? fault->message() : "");
    }
}

// The page reads a failure, a remedy and a stop's cause in the shapes the
// upload record stores them in: every kind, arm by arm, writes the same.
TEST(RowShownJson, FailuresRemediesAndCausesReadAsTheRecordStoresThem) {
    using F = FailureShown;
    // NotSent appears twice, with a refusal and without one, because the writers must also agree
    // when the reason is absent.
    const F failures[] = {
        {F::Refused{409}},       {F::NotSent{ledger::Refusal::code_remains}},
        {F::NotSent{}},          {F::Unreadable{}},
        {F::NotFiled{500}},      {F::FilingsWillNotRead{}},
        {F::NeverAnswered{504}}, {F::DidNotSettle{}},
        {F::Unplaced{}},
    };
    for (const F& why : failures)
        EXPECT_EQ(json::write_compact(wire::to_json(to_wire(why))), json::write_compact(ledger::write_failed_why(why)));

    using R = ledger::Remedy;
    const R remedies[] = {
        R::free_space(10, 2),         R::plain(R::Kind::sign_in_again),   R::plain(R::Kind::download_again),
        R::plain(R::Kind::try_later), R::plain(R::Kind::contact_support), R::album_for_everyone({"A", "B"})};
    for (const R& remedy : remedies)
        EXPECT_EQ(json::write_compact(wire::to_json(to_wire(remedy))),
                  json::write_compact(ledger::write_remedy(remedy)));

    using C = ledger::StopCause;
    using K = C::Kind;
    std::vector<C> causes;
    // Goes through the kinds by number, from 0 to queue_not_kept. This relies on the values having
    // no gaps and on that kind being the last; one added after it would not be tested until the
    // bound is moved.
    for (int k = 0; k <= static_cast<int>(K::queue_not_kept); ++k) {
        const K kind = static_cast<K>(k);
        // Each kind starts out with its own text, for example "said 2" for the value 2. The three
        // kinds that carry data are then replaced by a cause built with that data.
        C cause = C::with_text(kind, "said " + std::to_string(k));
        if (kind == K::no_room) cause = C::no_room(4'000'000, 1'000);
        if (kind == K::into_album_for_everyone) cause = C::into_album_for_everyone({"Class 1"});
        if (kind == K::faulted) cause = C::faulted(503);
        causes.push_back(cause);
    }
    for (const C& cause : causes) {
        const std::string written = json::write_compact(wire::to_json(to_wire(cause)));
        EXPECT_EQ(written, json::write_compact(ledger::write_cause(cause)));
        const auto value = json::parse(written);
        ASSERT_TRUE(value);
        // Matching the record's text is not enough by itself, since both writers could stray from
        // the contract together. The text is therefore checked against the declaration as well.
        EXPECT_FALSE(c::check(*value, *c::find_declaration("StopCause"), c::Direction::writing)) << written;
    }
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::upload::board
