// Random bytes as a journal file: replay, the record lines and the framing
// upgrade must never crash, and replay's own invariants must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/journal/replay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const auto replayed = zev::journal::replay(file);
    if (replayed.tear && replayed.tear->offset > size) std::abort();
    if (replayed.header && replayed.records.empty()) std::abort();
    for (auto line : zev::journal::record_lines(file))
        if (line.empty() || line.back() != '\n') std::abort();
    if (auto upgraded = zev::journal::upgrade_framing(file)) {
        const auto again = zev::journal::replay(*upgraded);
        if (!again.claim || again.claim->version != 5) std::abort();
    }
    return 0;
}
