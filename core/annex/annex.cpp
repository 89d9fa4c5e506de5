#include "core/annex/annex.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <vector>

#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::annex {

namespace {

// Each version listed here must also be known to strict_preamble, because open() dereferences that
// function's outer optional without testing it. read_body's branches, the key lists and the "3 to
// 4" in message() follow the same pair and have to change with it.
constexpr std::array<std::uint32_t, 2> read_versions{3, 4};
constexpr sealed::EnvelopeRules rules{format_word, read_versions, /*empty_body_is_no_preamble_line=*/true};
// Lacks "edits": unknown keys are refused in the preamble, so a version 3 line that carries an
// edits count fails to read instead of having the count dropped.
constexpr std::array<std::string_view, 8> third_keys{"format", "version",    "account", "job",
                                                     "rows",   "unanswered", "refused", "nonce"};
constexpr std::array<std::string_view, 9> fourth_keys{"format",     "version", "account", "job",  "rows",
                                                      "unanswered", "refused", "edits",   "nonce"};

// A version 3 body leaves `edits` empty and `saves` at 0. The edit checks in open() then have
// nothing to visit, and the 0 edits held match the 0 that a version 3 preamble claims.
struct Body {
    std::vector<WalkUp> rows;
    std::vector<WireEdit> edits;
    std::uint64_t saves = 0;
};

json::Result<Body> read_body(const json::Value& v, std::uint32_t version) {
    auto rows_of = [](const json::Value& a) { return json::read_array(a, read_wire_walk_up); };
    Body body;
    if (version == 3) {
        auto record = ZEV_TRY(json::Record::open(v, "WireThirdAnnex", {"rows"}));
        body.rows = ZEV_TRY(record.required("rows", rows_of));
        return body;
    }
    auto record = ZEV_TRY(json::Record::open(v, "WireAnnex", {"rows", "edits", "saves"}));
    body.rows = ZEV_TRY(record.required("rows", rows_of));
    body.edits =
        ZEV_TRY(record.required("edits", [](const json::Value& a) { return json::read_array(a, read_wire_edit); }));
    body.saves = ZEV_TRY(record.required("saves", json::read_u64));
    return body;
}

bool same_person(const EditTarget& a, const EditTarget& b) { return a == b; }

}  // namespace

// Serves body JSON that would not read as well, which open() first turns into a fault with
// sealed::body_fault. Kind::envelope therefore does not by itself mean that unsealing failed.
OpenError OpenError::from_fault(sealed::OpenFault fault) {
    OpenError e(Kind::envelope);
    e.fault_ = std::move(fault);
    return e;
}

// Positions count from 0 and are printed as they are, so a fault in the second row reads "row 1".
// For a kind with one position, `earlier` stays 0 and message() does not print it.
OpenError OpenError::at(Kind kind, std::uint64_t position, std::uint64_t earlier) {
    OpenError e(kind);
    e.numbers_[0] = position;
    e.numbers_[1] = earlier;
    return e;
}

// The claimed numbers fill places 0 to 2 and the held ones 3 to 5, the order in which message()
// prints them. The six arguments convert freely into one another, so a swapped pair would compile
// and only show up as a wrong message.
OpenError OpenError::count_mismatch(std::uint32_t rows, std::uint32_t unanswered, std::uint32_t edits,
                                    std::uint32_t held_rows, std::uint32_t held_unanswered, std::uint32_t held_edits) {
    OpenError e(Kind::count_mismatch);
    std::uint64_t numbers[6] = {rows, unanswered, edits, held_rows, held_unanswered, held_edits};
    std::copy(std::begin(numbers), std::end(numbers), e.numbers_);
    return e;
}

std::string OpenError::message() const {
    const auto& n = numbers_;
    switch (kind_) {
        case Kind::envelope:
            return sealed::message(fault_, {"the walk-up annex", "the sealed walk-up annex", format_word, "3 to 4"});
        case Kind::row_without_key:
            return fmt::format("walk-up annex row {} carries no key", n[0]);
        case Kind::count_mismatch:
            return fmt::format(
                "the walk-up annex claims {} rows, {} unanswered and {} edits; its body holds {}, {} and {}", n[0],
                n[1], n[2], n[3], n[4], n[5]);
        case Kind::edit_without_walk_up_key:
            return fmt::format("walk-up annex edit {} names a walk-up by no key", n[0]);
        case Kind::edit_without_change:
            return fmt::format("walk-up annex edit {} holds no change", n[0]);
        case Kind::edit_saved_beyond_saves:
            return fmt::format("walk-up annex edit {} was saved at a place the count of saves has not reached", n[0]);
        case Kind::edit_repeats_person:
            return fmt::format("walk-up annex edit {} changes the person edit {} already does", n[0], n[1]);
        case Kind::row_repeats_key:
            return fmt::format("walk-up annex row {} carries the key row {} already does", n[0], n[1]);
    }
    // Reached only by a value outside the enum, since the switch returns for each kind.
    return {};
}

// The outer optional tells an unknown version apart from a line that does not read: version 5
// gives nullopt, while a version 4 line without "edits" gives a result holding a JSON error.
std::optional<json::Result<Preamble>> strict_preamble(std::uint32_t version, std::string_view line) {
    if (version != 3 && version != 4) return std::nullopt;
    return json::read_document(line, [version](const json::Value& v) -> json::Result<Preamble> {
        // The two key arrays have different lengths and so different types; wrapping both in a
        // span gives the conditional one common type.
        std::span<const std::string_view> keys = version == 3 ? std::span<const std::string_view>(third_keys)
                                                              : std::span<const std::string_view>(fourth_keys);
        auto record = ZEV_TRY(json::Record::open(v, "Preamble", keys, json::UnknownKeys::refuse));
        Preamble p;
        p.format = ZEV_TRY(record.required("format", json::read_string));
        p.version = ZEV_TRY(record.required("version", json::read_u32));
        p.account = ZEV_TRY(record.required("account", json::read_string));
        p.job = ZEV_TRY(record.required("job", read_job_id));
        p.rows = ZEV_TRY(record.required("rows", json::read_u32));
        p.unanswered = ZEV_TRY(record.required("unanswered", json::read_u32));
        p.refused = ZEV_TRY(record.required("refused", json::read_u32));
        // Version 3 skips this read, since asking for the key there would fail on a line that is
        // right for its version; `edits` keeps its default of 0.
        if (version == 4) p.edits = ZEV_TRY(record.required("edits", json::read_u32));
        p.nonce = ZEV_TRY(record.required("nonce", json::read_string));
        return p;
    });
}

std::expected<Annex, OpenError> open(const sealed::SealingKey& key, std::string_view account, JobId job,
                                     std::string_view file) {
    auto opened =
        sealed::open<Preamble>(key, account, job, file, rules, [](std::uint32_t version, std::string_view line) {
            return *strict_preamble(version, line);  // the envelope admits only 3 and 4
        });
    if (!opened) return std::unexpected(OpenError::from_fault(opened.error()));
    auto body = read_body(opened->body, opened->version);
    if (!body) return std::unexpected(OpenError::from_fault(sealed::body_fault(body.error(), opened->body_end)));

    std::vector<WalkUp> walk_ups;
    walk_ups.reserve(body->rows.size());
    for (std::size_t row = 0; row < body->rows.size(); ++row) {
        // The conversion takes the wire row by move, so body->rows holds spent records after this
        // loop; later steps use the converted walk-ups.
        auto walk_up = into_walk_up(std::move(body->rows[row]));
        if (!walk_up) return std::unexpected(OpenError::at(OpenError::Kind::row_without_key, row));
        walk_ups.push_back(std::move(*walk_up));
    }

    std::vector<SubjectEdit> edits;
    edits.reserve(body->edits.size());
    for (std::size_t e = 0; e < body->edits.size(); ++e) {
        auto edit = into_edit(std::move(body->edits[e]));
        if (!edit) {
            auto kind = edit.error() == EditRefusal::without_walk_up_key ? OpenError::Kind::edit_without_walk_up_key
                                                                         : OpenError::Kind::edit_without_change;
            return std::unexpected(OpenError::at(kind, e));
        }
        // Compares with the edits accepted so far, so the error names both places: for targets A,
        // B, A it stops at edit 2 with earlier edit 0. The cost grows with the square of the
        // number of edits.
        for (std::size_t earlier = 0; earlier < edits.size(); ++earlier) {
            if (same_person(edits[earlier].target, edit->target))
                return std::unexpected(OpenError::at(OpenError::Kind::edit_repeats_person, e, earlier));
        }
        // `saves` is a count and places start at 0: with 5 saves, places 0 to 4 pass and 5 is
        // refused, and with 0 saves no place passes. Because this follows the person check, an
        // edit with both faults is reported as a repeated person.
        bool beyond = std::any_of(edit->answered.begin(), edit->answered.end(),
                                  [&](const AnsweredChange& a) { return a.saved >= body->saves; }) ||
                      (edit->pending && edit->pending->saved >= body->saves);
        if (beyond) return std::unexpected(OpenError::at(OpenError::Kind::edit_saved_beyond_saves, e));
        edits.push_back(std::move(*edit));
    }

    const Preamble& p = opened->preamble;
    auto annex = Annex::make(p.account, p.job, std::move(walk_ups));
    // The error is a pair of row positions, passed on in the order message() prints them: the
    // repeating row, then the row that had the key before.
    if (!annex)
        return std::unexpected(
            OpenError::at(OpenError::Kind::row_repeats_key, annex.error().first, annex.error().second));

    // Counted on the annex, because the local `walk_ups` was moved into Annex::make.
    std::size_t unanswered =
        std::count_if(annex->walk_ups.begin(), annex->walk_ups.end(), [](const WalkUp& w) { return !w.answered(); });
    const std::uint32_t held_rows = sat::u32(annex->walk_ups.size());
    const std::uint32_t held_unanswered = sat::u32(unanswered);
    const std::uint32_t held_edits = sat::u32(edits.size());
    // Claims must match exactly, in both directions. A preamble claiming 3 rows, 1 unanswered and
    // 0 edits over a body with 3 rows, 2 of them unanswered, fails with the numbers 3, 1, 0, 3, 2,
    // 0. The preamble's `refused` count takes no part in this comparison.
    if (p.rows != held_rows || p.unanswered != held_unanswered || p.edits != held_edits)
        return std::unexpected(
            OpenError::count_mismatch(p.rows, p.unanswered, p.edits, held_rows, held_unanswered, held_edits));

    // Annex::make takes just the account, job and rows, so the edits and the save count are set
    // here, once the counts agree.
    annex->edits = std::move(edits);
    annex->saves = body->saves;
    // The value is moved out on its own because `annex` carries a different error type from the
    // one returned here.
    return std::move(*annex);
}

}  // namespace zev::annex
