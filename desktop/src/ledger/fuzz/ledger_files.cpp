// Feeds arbitrary bytes to the readers of the write ledger's lines and to the
// cut of a photo into header, image data and tail; none may crash or read out
// of bounds, and a cut's pieces always join back into the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/ledger/rows.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev::ledger;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto row = rows::row_from_text(text)) {
        // What reads must write back to a line that reads the same.
        auto again = rows::row_from_text(rows::line_of(*row));
        if (!again || *again != *row) std::abort();
    }
    (void)rows::known_from_text(text);

    if (auto cut = Cut::of(bytes)) {
        if (cut->head.size() + cut->data.size() + cut->tail.size() != size) std::abort();
        if (cut->head.data() != data || (!cut->png && !cut->tail.empty())) std::abort();
        (void)Cut::backup(*cut);
        (void)Cut::proof_with(*cut, cut->head);
    }
    return 0;
}
