#pragma once

// Which rows answer a typed query, how well, and which of them the standing
// narrowing selects.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/listing.hpp"

namespace zev::roster {

// What was typed, ready for matching.
struct Query {
    std::vector<std::string> words;           // folded pieces, longest first (bytes; ties keep typed order)
    std::string text;                         // the folded pieces in typed order joined by single spaces
    std::vector<std::string> literal_pieces;  // typed pieces that fold to nothing, exactly as typed

    // Nothing when the text holds no piece between its white space.
    static std::optional<Query> typed(std::string_view text);
    friend bool operator==(const Query&, const Query&) = default;
};

// Best first; only the order is meaningful.
enum class MatchRank : std::uint8_t { prefix = 0, words = 1, literal = 2 };

struct Hit {
    Listed listed;
    MatchRank rank;
    friend bool operator==(const Hit&, const Hit&) = default;
};

namespace search {

struct Found {
    std::vector<Hit> selected;   // hits the narrowing selects
    std::vector<Hit> elsewhere;  // hits it does not
    friend bool operator==(const Found&, const Found&) = default;
};

// A hit by its position among the rows searched.
struct Ranked {
    std::size_t position = 0;
    MatchRank rank = MatchRank::prefix;
    friend bool operator==(const Ranked&, const Ranked&) = default;
};

struct FoundAt {
    std::vector<Ranked> selected;   // hits the narrowing selects
    std::vector<Ranked> elsewhere;  // hits it does not
    friend bool operator==(const FoundAt&, const FoundAt&) = default;
};

// The folded forms of one row's names that ranking reads, made once per list
// so that a keystroke folds only what was typed.
struct FoldedNames {
    std::string given_first;   // the folded pieces of the given name, then the family name's
    std::string family_first;  // the family name's, then the given name's
    std::string given;         // the given name folded whole
    std::string family;
    std::vector<std::string> words;  // searchable words of the given name, then the family name
};
std::vector<FoldedNames> folded_names(std::span<const Listed> rows);

// `find`, answering positions rather than copies of the rows. `folded`, when
// it is parallel to `rows`, spares folding the names again.
FoundAt find_positions(std::span<const Listed> rows, SubjectOrder order, std::span<const Group> narrowing,
                       std::string_view typed, std::span<const FoldedNames> folded = {});

// The hits of `typed` among `rows`, each list sorted by rank with the rows'
// order kept within a rank. A hit is selected when, for every group of the
// narrowing, the row's value on that field equals the group's value.
// Nothing typed: both lists empty.
Found find(std::span<const Listed> rows, SubjectOrder order, std::span<const Group> narrowing, std::string_view typed);

// The rank of one row against a query, or nothing when it is no hit.
std::optional<MatchRank> rank_of(const Listed& row, SubjectOrder order, const Query& query);

}  // namespace search
}  // namespace zev::roster
