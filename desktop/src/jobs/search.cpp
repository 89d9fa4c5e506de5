/*
 * Splits typed text into folded words and matches them against a job's search words by prefix,
 * each job word being used at most once. `typed` puts the longest words first, and the greedy
 * claiming in `finds_among` depends on that order.
 */
#include "desktop/src/jobs/search.hpp"

#include <algorithm>

#include "core/unicode/unicode.hpp"
#include "core/roster/roster.hpp"

namespace zev::jobs {

std::optional<Query> Query::typed(std::string_view text) {
    std::vector<std::string> words;
    std::string piece;
    auto end_piece = [&] {
        if (piece.empty()) return;
        std::string word = roster::folded(piece);
        // Folding may leave nothing of a piece; an empty word would be a prefix of every job word,
        // so it is dropped.
        if (!word.empty()) words.push_back(std::move(word));
        piece.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = at;
        char32_t c = unicode::next_code_point(text, at);
        if (unicode::is_white_space(c)) {
            end_piece();
        } else {
            piece.append(text.substr(start, at - start));
        }
    }
    // The last word has no white space after it to end it.
    end_piece();
    if (words.empty()) return std::nullopt;
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return Query(std::move(words));
}

std::vector<std::string> search_words(const Job& job) {
    std::vector<std::string> words;
    if (job.client_name) roster::searchable_words(*job.client_name, words);
    roster::searchable_words(job.name, words);
    return words;
}

bool Query::finds(const Job& job) const { return finds_among(search_words(job)); }

bool Query::finds_among(const std::vector<std::string>& job_words) const {
    if (job_words.empty()) return false;
    std::vector<bool> claimed(job_words.size(), false);
    // Longest first keeps a short word from taking the only match of a longer one: for "an anna"
    // against anna and andrew, "anna" claims anna and "an" is left andrew.
    for (const std::string& word : words_) {
        bool found = false;
        for (std::size_t i = 0; i < job_words.size(); ++i) {
            if (claimed[i] || job_words[i].size() < word.size() || !job_words[i].starts_with(word)) continue;
            claimed[i] = true;
            found = true;
            break;
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace zev::jobs
