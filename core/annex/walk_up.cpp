/*
 * Reads walk-up rows from JSON and gathers rows into an annex whose keys are unique. A missing
 * member or a bad value ends a row's reading at once with that error. Empty keys pass the reader
 * and are caught by into_walk_up, while Annex::make checks for repeats alone.
 */
#include "core/annex/walk_up.hpp"

#include <map>

#include "core/support/try.hpp"

namespace zev::annex {

namespace {

json::Result<Group> read_wire_group(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireGroup", {"field", "value"}));
    Group group;
    group.field = ZEV_TRY(record.required("field", json::read_string));
    group.value = ZEV_TRY(record.required("value", json::read_string));
    return group;
}

}  // namespace

std::expected<Annex, std::pair<std::size_t, std::size_t>> Annex::make(std::string account, JobId job,
                                                                      std::vector<WalkUp> walk_ups) {
    // The map holds views into the rows' own keys, so the rows must stay unmoved until the loop is
    // done.
    std::map<std::string_view, std::size_t> rows_by_key;
    for (std::size_t row = 0; row < walk_ups.size(); ++row) {
        // try_emplace keeps the earlier entry on a repeat. Keys a, b, a give the pair 2 and 0.
        auto [at, first] = rows_by_key.try_emplace(walk_ups[row].key, row);
        if (!first) return std::unexpected(std::pair{row, at->second});
    }
    Annex annex;
    annex.walk_ups = std::move(walk_ups);
    annex.account = std::move(account);
    annex.job = job;
    return annex;
}

json::Result<WalkUp> read_wire_walk_up(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(
        v, "WireWalkUp", {"key", "given_name", "family_name", "groups", "created_at_ms", "provisional", "provider"}));
    WalkUp row;
    row.key = ZEV_TRY(record.required("key", json::read_string));
    row.given_name = ZEV_TRY(record.required("given_name", json::read_string));
    row.family_name = ZEV_TRY(record.required("family_name", json::read_string));
    row.groups =
        ZEV_TRY(record.required("groups", [](const json::Value& a) { return json::read_array(a, read_wire_group); }));
    row.created_at_ms = ZEV_TRY(record.required("created_at_ms", json::read_i64));
    // The member must be there even when it is null.
    row.provisional = ZEV_TRY(read_nullable(record, "provisional", read_provisional_ref));
    row.provider = ZEV_TRY(record.required("provider", read_provider_state));
    return row;
}

std::optional<WalkUp> into_walk_up(WalkUp row) {
    if (row.key.empty()) return std::nullopt;
    return row;
}

}  // namespace zev::annex
