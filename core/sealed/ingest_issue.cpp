/*
 * Turns one ingest issue into a tagged JSON object and back. A kind's position in one word table
 * ties the two directions together: writing goes from the variant's index to the word, reading
 * from the word to the same index and on to a switch. The reader stops at the first member that
 * fails and hands that error up.
 */
#include "core/sealed/ingest_issue.hpp"

#include <array>
#include <string_view>
#include <type_traits>

#include "core/support/try.hpp"

namespace zev::sealed::roster_cache {

namespace {

// The order must follow the alternatives of the issue's kind variant, because the writer indexes
// this table with kind.index() and the reader's case numbers are positions in it. A
// RepeatedSubjectId has index 3, is written as "repeated_subject_id" and reads back through case
// 3. Moving an entry alone would store issues under the wrong word.
constexpr std::array<std::string_view, 7> kind_words{"short_row",
                                                     "extra_cells",
                                                     "unusable_subject_id",
                                                     "repeated_subject_id",
                                                     "subject_without_name",
                                                     "dimension_without_values",
                                                     "cell_holds_line_break"};

json::Out optional_line(const std::optional<std::uint64_t>& line) {
    return line ? json::Out(*line) : json::Out(nullptr);
}

// Serves ShortRow and ExtraCells, which store the same three numbers; nothing here compares found
// with expected.
template <class Counted>
json::Result<Counted> read_counted(const json::Record& record) {
    Counted counted;
    counted.line = ZEV_TRY(record.required("line", json::read_u64));
    counted.found = ZEV_TRY(record.required("found", json::read_u64));
    counted.expected = ZEV_TRY(record.required("expected", json::read_u64));
    return counted;
}

}  // namespace

json::Out write_wire_issue(const roster::IngestIssue& issue) {
    json::Out out = json::Out::object();
    out["issue"] = kind_words[issue.kind.index()];
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, roster::IngestIssue::ShortRow> ||
                          std::is_same_v<K, roster::IngestIssue::ExtraCells>) {
                out["line"] = kind.line;
                out["found"] = kind.found;
                out["expected"] = kind.expected;
            } else if constexpr (std::is_same_v<K, roster::IngestIssue::UnusableSubjectId>) {
                out["line"] = optional_line(kind.line);
            } else if constexpr (std::is_same_v<K, roster::IngestIssue::RepeatedSubjectId> ||
                                 std::is_same_v<K, roster::IngestIssue::SubjectWithoutName>) {
                out["line"] = optional_line(kind.line);
                out["id"] = kind.id.value;
            } else if constexpr (std::is_same_v<K, roster::IngestIssue::DimensionWithoutValues>) {
                out["field"] = kind.field;
            } else {
                // CellHoldsLineBreak arrives here by elimination, and its line is never null. A
                // new kind needs a branch of its own above, or it would be written as a bare line
                // if it has such a member.
                out["line"] = kind.line;
            }
        },
        issue.kind);
    return out;
}

json::Result<roster::IngestIssue> read_wire_issue(const json::Value& v) {
    // The value is opened twice: here for the tag alone, then in the chosen case with that kind's
    // own key list, since the fields to expect depend on the tag.
    auto tagged = ZEV_TRY(json::Record::open(v, "WireIssue", {"issue"}));
    std::size_t kind = ZEV_TRY(tagged.required(
        "issue", [](const json::Value& tag) { return json::read_variant(tag, kind_words, "WireIssue"); }));
    switch (kind) {
        case 0:
        case 1: {
            auto record = ZEV_TRY(json::Record::open(v, kind_words[kind], {"issue", "line", "found", "expected"}));
            if (kind == 0) return roster::IngestIssue{ZEV_TRY(read_counted<roster::IngestIssue::ShortRow>(record))};
            return roster::IngestIssue{ZEV_TRY(read_counted<roster::IngestIssue::ExtraCells>(record))};
        }
        case 2: {
            auto record = ZEV_TRY(json::Record::open(v, kind_words[kind], {"issue", "line"}));
            // A null line comes back as no line, the counterpart of optional_line.
            return roster::IngestIssue{
                roster::IngestIssue::UnusableSubjectId{ZEV_TRY(record.optional("line", json::read_u64))}};
        }
        case 3:
        case 4: {
            auto record = ZEV_TRY(json::Record::open(v, kind_words[kind], {"issue", "line", "id"}));
            auto line = ZEV_TRY(record.optional("line", json::read_u64));
            SubjectId id = ZEV_TRY(record.required("id", read_subject_id));
            if (kind == 3) return roster::IngestIssue{roster::IngestIssue::RepeatedSubjectId{line, id}};
            return roster::IngestIssue{roster::IngestIssue::SubjectWithoutName{line, id}};
        }
        case 5: {
            auto record = ZEV_TRY(json::Record::open(v, kind_words[kind], {"issue", "field"}));
            return roster::IngestIssue{
                roster::IngestIssue::DimensionWithoutValues{ZEV_TRY(record.required("field", json::read_string))}};
        }
        // Index 6, cell_holds_line_break. Being the default, it also gives the function a return
        // on every path.
        default: {
            auto record = ZEV_TRY(json::Record::open(v, kind_words[kind], {"issue", "line"}));
            return roster::IngestIssue{
                roster::IngestIssue::CellHoldsLineBreak{ZEV_TRY(record.required("line", json::read_u64))}};
        }
    }
}

}  // namespace zev::sealed::roster_cache
