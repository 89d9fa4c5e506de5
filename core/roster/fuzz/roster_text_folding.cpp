#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/roster/intake.hpp"
#include "core/roster/roster.hpp"
#include "core/roster/search.hpp"

// The name and value text operations over arbitrary bytes (invalid UTF-8
// included): none may read out of bounds, and folding is idempotent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string once = zev::folded(text);
    if (zev::folded(once) != once) __builtin_trap();
    std::vector<std::string> words;
    zev::searchable_words(text, words);
    std::string spelling = zev::group_spelling(text);
    if (zev::group_spelling(spelling) != spelling) __builtin_trap();
    (void)zev::spelling_key(spelling);
    std::string_view half = text.substr(0, size / 2);
    (void)zev::joined(half, text.substr(size / 2), " ");
    if (auto query = zev::Query::typed(text)) {
        zev::Listed row(zev::Subject{zev::SubjectId{1}, std::string(half), std::string(text.substr(size / 2)), {}});
        (void)zev::search::rank_of(row, zev::SubjectOrder::family_name, *query);
    }
    zev::Upload upload{{}, " - ", {{U'/', U'-'}}, 7, std::nullopt};
    (void)upload.stored_name(text);
    return 0;
}
