#pragma once

// A quick reading of `sources.json` in the one form this application writes
// it, for the first read of a job's catalog in a process: the whole text is
// walked once, straight into the catalog, without a document built first. It
// answers only a text it is sure the strict reader would read the same way:
// members in the writer's order, no spaces, text of plain printable ASCII
// without escapes, integers written plainly and in range, sources,
// equivalents and each photo's digests in strictly rising order, unix stamps
// or null. Any other text (other stamps, escapes, a member out of place,
// anything malformed) is none, and the strict reader reads it with its exact
// messages. A text it answers is exactly `to_text` of the catalog it reads.

#include <optional>
#include <string_view>

#include "desktop/src/scan/catalog.hpp"

namespace zev::scan::catalog {

std::optional<Catalog> read_written_form(std::string_view text);
// The same walk through the text without making its sources and
// equivalents: the catalog `read_written_form` would answer with those two
// left empty, or none for the texts it declines. Most of a reading's time is
// the making, which can then wait (`CatalogCache`).
std::optional<Catalog> read_written_head(std::string_view text);

}  // namespace zev::scan::catalog
