/*
 * Ranks listed people against typed text and splits the hits by whether the standing narrowing
 * selects them. Query::typed folds the text once. rank_by then tests each row against it, and
 * find_positions gathers the hits by list and rank, which find turns into copies of the rows.
 * rank_by reads folded names through Folding, which makes them on demand in a shared Scratch, or
 * through Folded, which reads the output of folded_names. Both must yield the same strings, or a
 * row's rank would depend on which one was used.
 */
#include "core/roster/search.hpp"

#include <algorithm>

#include "core/unicode/unicode.hpp"
#include "core/roster/roster.hpp"

namespace zev::roster {

namespace {

// Reused between rows so that a search allocates little per row.
struct Scratch {
    // Each form has its own buffer, because rank_by holds the folded given and family names at the
    // same time.
    std::string name;
    std::string given;
    std::string family;
    std::vector<std::string> words;
    // Runs parallel to the row's search words. It is also used with forms made beforehand, so it
    // is handed to rank_by separately.
    std::vector<bool> taken;
};

// Appends the folded pieces of `text` to `out`, joined by single spaces.
void append_folded_pieces(std::string& out, std::string_view text) {
    // Because the space depends on `out` being non-empty, a second call for the other name
    // continues the same text. "Anne -" followed by "Smith" gives "anne smith": the lone hyphen
    // folds to nothing and its space is taken back.
    unicode::for_each_piece(text, [&](std::string_view piece) {
        std::size_t before = out.size();
        if (!out.empty()) out.push_back(' ');
        std::size_t mark = out.size();
        fold_into(out, piece);
        if (out.size() == mark) out.resize(before);  // folded to nothing: no piece
    });
}

// The folded forms of a row's names, made as the ranking asks for them.
struct Folding {
    // Both members are references, so the row and the scratch must outlive this object. A returned
    // form is valid until the same method is called again, or the scratch is reused for another
    // row.
    const Listed& row;
    Scratch& scratch;

    // The name text: joined(first, second, " ") split at white space, each
    // piece folded, empty ones dropped, joined by single spaces. Splitting the
    // joined name gives the pieces of the first name, then of the second.
    const std::string& name(SubjectOrder order) {
        scratch.name.clear();
        append_folded_pieces(scratch.name, order == SubjectOrder::family_name ? row.family_name() : row.given_name());
        append_folded_pieces(scratch.name, order == SubjectOrder::family_name ? row.given_name() : row.family_name());
        return scratch.name;
    }
    const std::string& given() {
        scratch.given.clear();
        fold_into(scratch.given, row.given_name());
        return scratch.given;
    }
    const std::string& family() {
        scratch.family.clear();
        fold_into(scratch.family, row.family_name());
        return scratch.family;
    }
    const std::vector<std::string>& words() {
        scratch.words.clear();
        searchable_words(row.given_name(), scratch.words);
        searchable_words(row.family_name(), scratch.words);
        return scratch.words;
    }
};

// The same forms, made beforehand.
struct Folded {
    const search::FoldedNames& names;
    const std::string& name(SubjectOrder order) const {
        return order == SubjectOrder::family_name ? names.family_first : names.given_first;
    }
    const std::string& given() const { return names.given; }
    const std::string& family() const { return names.family; }
    const std::vector<std::string>& words() const { return names.words; }
};

// The tests run from cheap to costly and ask for a form just before it is needed, so with Folding
// a row rejected early is not folded further. `taken` is working space whose earlier contents do
// not matter.
template <class Forms>
std::optional<MatchRank> rank_by(const Listed& row, SubjectOrder order, const Query& query, Forms&& forms,
                                 std::vector<bool>& taken) {
    const std::string& given = row.given_name();
    const std::string& family = row.family_name();
    // Literal pieces have no folded form, so they are looked for byte by byte in the names as
    // stored. A typed "-" finds "Anne-Marie" but not "Anne Marie".
    for (const std::string& piece : query.literal_pieces)
        if (given.find(piece) == std::string::npos && family.find(piece) == std::string::npos) return std::nullopt;
    // This must come before the prefix test: with no words `query.text` is empty, and every name
    // starts with an empty string.
    if (query.words.empty()) return MatchRank::literal;

    // The prefix test uses the typed order and the display order. "anne sm" is a prefix of "anne
    // smith", but when family names come first the text is "smith anne" and the row can still
    // match by words.
    if (forms.name(order).starts_with(query.text)) return MatchRank::prefix;

    // Every search word is a run of the folded given or family name, so a
    // query word found in neither cannot take one.
    const std::string& folded_given = forms.given();
    const std::string& folded_family = forms.family();
    for (const std::string& wanted : query.words)
        if (folded_given.find(wanted) == std::string::npos && folded_family.find(wanted) == std::string::npos)
            return std::nullopt;

    // These hold the parts of a name as well as the whole, so "neil" can match the start of a word
    // in "O'Neil", whose name text is "oneil".
    const std::vector<std::string>& words = forms.words();
    taken.assign(words.size(), false);
    // Each query word must take a row word of its own, so "an an" does not match Anne Smith.
    // Taking the first free word is enough because longer words choose first. For "a anne" against
    // Anne Abel, "anne" takes "anne" and "a" is left with "abel"; the other way round, "a" would
    // take "anne" and the row would be lost.
    for (const std::string& wanted : query.words) {
        bool found = false;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (taken[i] || !words[i].starts_with(wanted)) continue;
            taken[i] = true;
            found = true;
            break;
        }
        if (!found) return std::nullopt;
    }
    return MatchRank::words;
}

std::optional<MatchRank> rank_with(const Listed& row, SubjectOrder order, const Query& query, Scratch& scratch) {
    // The temporary Folding lives until rank_by returns, so the references taken from it stay
    // valid throughout.
    return rank_by(row, order, query, Folding{row, scratch}, scratch.taken);
}

// An empty narrowing selects every row. A row without a value on a narrowed field is not selected.
bool selected_by(const Listed& row, std::span<const Group> narrowing) {
    std::span<const Group> groups = row.groups();
    for (const Group& wanted : narrowing) {
        const std::string* held = value_on(groups, wanted.field);
        if (!held || *held != wanted.value) return false;
    }
    return true;
}

}  // namespace

// For "Al - Smith" this gives text "al smith", words "smith" then "al", and the literal piece "-".
std::optional<Query> Query::typed(std::string_view text) {
    Query query;
    // Tells blank input, which gives no query, from input such as "-", which gives a query with
    // literal pieces alone.
    bool any = false;
    unicode::for_each_piece(text, [&](std::string_view piece) {
        any = true;
        std::string f = folded(piece);
        if (f.empty()) {
            query.literal_pieces.emplace_back(piece);
            return;
        }
        if (!query.text.empty()) query.text.push_back(' ');
        // The text takes its copy before the next line moves the string away.
        query.text.append(f);
        query.words.push_back(std::move(f));
    });
    if (!any) return std::nullopt;
    // Longest first; equal lengths keep the typed order.
    std::vector<std::size_t> typed_order(query.words.size());
    for (std::size_t i = 0; i < typed_order.size(); ++i) typed_order[i] = i;
    // Comparing positions on equal lengths makes the order definite, since std::sort does not keep
    // ties in place. The words are moved only afterwards, because the comparison reads their
    // sizes.
    std::sort(typed_order.begin(), typed_order.end(), [&](std::size_t a, std::size_t b) {
        std::size_t la = query.words[a].size(), lb = query.words[b].size();
        return la != lb ? la > lb : a < b;
    });
    std::vector<std::string> longest_first;
    longest_first.reserve(typed_order.size());
    for (std::size_t i : typed_order) longest_first.push_back(std::move(query.words[i]));
    query.words = std::move(longest_first);
    return query;
}

namespace search {

std::optional<MatchRank> rank_of(const Listed& row, SubjectOrder order, const Query& query) {
    Scratch scratch;
    return rank_with(row, order, query, scratch);
}

// Entry i belongs to row i, and find_positions pairs them by that index. The calls mirror those in
// Folding, including given name before family name in the word list.
std::vector<FoldedNames> folded_names(std::span<const Listed> rows) {
    std::vector<FoldedNames> out;
    out.reserve(rows.size());
    for (const Listed& row : rows) {
        FoldedNames names;
        append_folded_pieces(names.given_first, row.given_name());
        append_folded_pieces(names.given_first, row.family_name());
        append_folded_pieces(names.family_first, row.family_name());
        append_folded_pieces(names.family_first, row.given_name());
        fold_into(names.given, row.given_name());
        fold_into(names.family, row.family_name());
        searchable_words(row.given_name(), names.words);
        searchable_words(row.family_name(), names.words);
        out.push_back(std::move(names));
    }
    return out;
}

FoundAt find_positions(std::span<const Listed> rows, SubjectOrder order, std::span<const Group> narrowing,
                       std::string_view typed, std::span<const FoldedNames> folded) {
    FoundAt found;
    auto query = Query::typed(typed);
    if (!query) return found;
    // Row positions per list and rank, so each list comes out by rank with the
    // rows' order kept within a rank.
    std::vector<std::size_t> ranked[2][3];
    Scratch scratch;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const Listed& row = rows[position];
        // Forms are used when there is one per row. Any other size, including the default empty
        // span, makes the names fold from the row itself.
        auto rank = folded.size() == rows.size() ? rank_by(row, order, *query, Folded{folded[position]}, scratch.taken)
                                                 : rank_with(row, order, *query, scratch);
        if (!rank) continue;
        // The rank's numeric value is the bucket index, so the MatchRank values must stay within 0
        // to 2 and in best-first order.
        ranked[selected_by(row, narrowing) ? 0 : 1][static_cast<std::size_t>(*rank)].push_back(position);
    }
    for (int list = 0; list < 2; ++list) {
        std::vector<Ranked>& hits = list == 0 ? found.selected : found.elsewhere;
        hits.reserve(ranked[list][0].size() + ranked[list][1].size() + ranked[list][2].size());
        for (std::size_t rank = 0; rank < 3; ++rank)
            for (std::size_t position : ranked[list][rank])
                hits.push_back(Ranked{position, static_cast<MatchRank>(rank)});
    }
    return found;
}

// The positions index this same `rows` span, and each hit holds a copy of its row.
Found find(std::span<const Listed> rows, SubjectOrder order, std::span<const Group> narrowing, std::string_view typed) {
    FoundAt at = find_positions(rows, order, narrowing, typed);
    Found found;
    found.selected.reserve(at.selected.size());
    for (const Ranked& hit : at.selected) found.selected.push_back(Hit{rows[hit.position], hit.rank});
    found.elsewhere.reserve(at.elsewhere.size());
    for (const Ranked& hit : at.elsewhere) found.elsewhere.push_back(Hit{rows[hit.position], hit.rank});
    return found;
}

}  // namespace search
}  // namespace zev::roster
