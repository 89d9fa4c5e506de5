// Feeds arbitrary bytes to the upload record's reader as a whole file: lines
// cut at LF, each read as a row and replayed. Whatever reads must write back
// and read again equal, and replaying it must not fail.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/src/upload_record/record.hpp"
#include "store/fs/jsonl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev::upload::ledger;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto rows = zev::fs::split_lines(text, read_row);
    if (!rows) return 0;
    Record record;
    for (const Row& row : *rows) {
        // The reader takes only UTF-8 text, so every row it gives has a JSON form.
        std::string line = write_row(row);
        auto again = read_row(line);
        if (!again || !(*again == row)) __builtin_trap();
        record.replay(row);
    }
    (void)record.standing();
    (void)record.marked_unseen();
    return 0;
}
