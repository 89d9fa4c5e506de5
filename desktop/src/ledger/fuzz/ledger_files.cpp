// Feeds arbitrary bytes to the readers of the write ledger's lines; none may
// crash, and a row that reads writes back to a line that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/src/ledger/rows.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev::ledger;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto row = rows::row_from_text(text)) {
        // What reads must write back to a line that reads the same.
        auto again = rows::row_from_text(rows::line_of(*row));
        if (!again || *again != *row) std::abort();
    }
    (void)rows::known_from_text(text);

    return 0;
}
