#pragma once

// A quick reading of the lines of `photos.jsonl` in the one form this
// application writes them, for the pages that read a whole job's index at
// every redraw. It answers only a line it is sure the strict reader would
// read the same way: keys in the writer's order, no spaces, text of plain
// printable ASCII without escapes, integers written plainly and in range,
// and the stamp, metadata, tile, code and tag forms the writer makes. Any
// other line (older forms, escapes, a key out of place, anything malformed)
// is none, and the strict reader reads it with its exact messages.

#include <optional>
#include <string_view>

#include "desktop/src/scan/photo_row.hpp"

namespace zev::scan::photo_row {

std::optional<PhotoRow> read_written_form(std::string_view line);

}  // namespace zev::scan::photo_row
