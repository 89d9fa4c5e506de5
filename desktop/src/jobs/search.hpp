#pragma once

// The jobs list's search: every typed word must begin a distinct search word
// of the job's client name or name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/job.hpp"

namespace zev::jobs {

class Query {
public:
    // The folded words of `text`, longest (in bytes) first, ties in typed
    // order, repeats kept; nothing when no word is left.
    static std::optional<Query> typed(std::string_view text);
    // Whether each query word, longest first, claims the first unclaimed
    // search word of the job that is at least as long and begins with it.
    bool finds(const Job& job) const;
    // The same, given the job's search words.
    bool finds_among(const std::vector<std::string>& job_words) const;
    const std::vector<std::string>& words() const { return words_; }

private:
    explicit Query(std::vector<std::string> words) : words_(std::move(words)) {}
    std::vector<std::string> words_;
};

// The job's search words: the client name's (when it has one), then the name's.
std::vector<std::string> search_words(const Job& job);

}  // namespace zev::jobs
