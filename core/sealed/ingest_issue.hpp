#pragma once

// The stored form of a roster's ingest issues inside the sealed roster body:
// an object tagged by "issue" with a snake_case kind word, then the kind's
// fields in declared order; an absent optional "line" is written as null.

#include "core/json/strict.hpp"
#include "core/roster/roster.hpp"

namespace zev::sealed::roster_cache {

// Writes the issue: "issue" first, then its fields. Cannot fail.
json::Out write_wire_issue(const roster::IngestIssue& issue);

// Reads one issue: the tag may stand anywhere and occur once; fields in any
// order, each once; unknown members ignored; "line", "found" and "expected"
// are u64 (null refused where the line is required), "id" i64, "field" a
// string.
json::Result<roster::IngestIssue> read_wire_issue(const json::Value& v);

}  // namespace zev::sealed::roster_cache
