#pragma once

// A job's walk-up annex as the roster's readers see it: the people phones
// added on the day who were not on the roster, and the edits of people's
// names and groups the phones recorded.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/annex/provider_state.hpp"
#include "core/annex/subject_edit.hpp"
#include "core/domain/group.hpp"
#include "core/domain/ids.hpp"
#include "core/domain/subject_ref.hpp"

namespace zev::annex {

// A walk-up as the annex records it.
struct WalkUp {
    WalkUpKey key;  // non-empty in an opened annex; unique within it
    std::optional<ProvisionalRef> provisional;
    std::string given_name;     // exactly as read
    std::string family_name;    // exactly as read
    std::vector<Group> groups;  // file order, repeated fields kept
    ProviderState provider;
    std::int64_t created_at_ms = 0;

    // The subject id the platform issued, present only once it created the walk-up.
    std::optional<SubjectId> created_subject() const { return provider.created(); }
    // Created or refused; a walk-up awaiting a credential is still unanswered.
    bool answered() const { return provider.answered(); }

    friend bool operator==(const WalkUp&, const WalkUp&) = default;
};

// An opened walk-up annex of one job: its walk-ups and edits in annex order
// and its count of saves (every edit's save numbers lie below it).
struct Annex {
    std::vector<WalkUp> walk_ups;
    std::string account;
    JobId job;
    std::vector<SubjectEdit> edits;
    std::uint64_t saves = 0;

    // An annex of these rows with no edits and no saves, or the positions of
    // the first row carrying a key an earlier row carries (later, earlier).
    static std::expected<Annex, std::pair<std::size_t, std::size_t>> make(std::string account, JobId job,
                                                                          std::vector<WalkUp> walk_ups);

    friend bool operator==(const Annex&, const Annex&) = default;
};

// Reads one row of the annex body: "key", "given_name", "family_name",
// "groups" ([{"field","value"}]), "created_at_ms", "provisional" (present,
// null or {"device","seq"}), "provider"; unknown keys ignored.
json::Result<WalkUp> read_wire_walk_up(const json::Value& v);

// The row as a walk-up, or nothing when its key is empty.
std::optional<WalkUp> into_walk_up(WalkUp row);

}  // namespace zev::annex
