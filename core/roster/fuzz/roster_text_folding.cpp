/*
 * Runs one fuzzer input through the roster's text functions. Folding and group spelling must
 * return their own output unchanged when applied again, and the process traps if they do not. The
 * other results are discarded, so those calls can fail only by crashing or tripping a sanitizer.
 */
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
    std::string once = zev::roster::folded(text);
    if (zev::roster::folded(once) != once) __builtin_trap();
    std::vector<std::string> words;
    zev::roster::searchable_words(text, words);
    std::string spelling = zev::roster::group_spelling(text);
    if (zev::roster::group_spelling(spelling) != spelling) __builtin_trap();
    (void)zev::roster::spelling_key(spelling);
    // The split is by bytes and may cut a multi-byte character in two, giving both halves broken
    // UTF-8.
    std::string_view half = text.substr(0, size / 2);
    (void)zev::roster::joined(half, text.substr(size / 2), " ");
    if (auto query = zev::roster::Query::typed(text)) {
        zev::roster::Listed row(
            zev::roster::Subject{zev::SubjectId{1}, std::string(half), std::string(text.substr(size / 2)), {}});
        (void)zev::roster::search::rank_of(row, zev::roster::SubjectOrder::family_name, *query);
    }
    zev::roster::Upload upload{{}, " - ", {{U'/', U'-'}}, 7, std::nullopt};
    (void)upload.stored_name(text);
    return 0;
}
