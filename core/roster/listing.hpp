#pragma once

// The rows of a job's people list: the roster's subjects, then the walk-ups
// the phones added that are not already on the roster.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/annex/walk_up.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/roster/roster.hpp"

namespace zev::roster {

// Which half of a name leads.
enum class SubjectOrder : std::uint8_t { given_name, family_name };

// One row: a rostered subject or a walk-up.
struct Listed {
    std::variant<Subject, annex::WalkUp> person;

    Listed(Subject subject) : person(std::move(subject)) {}        // NOLINT: a subject is a row
    Listed(annex::WalkUp walk_up) : person(std::move(walk_up)) {}  // NOLINT: so is a walk-up

    // One row per subject in roster order, then the walk-ups in the order given,
    // leaving out a walk-up whose key an earlier walk-up had and one whose
    // issued subject id is on the roster (every walk-up's key counts as seen).
    static std::vector<Listed> everyone(std::vector<Subject> subjects, std::vector<annex::WalkUp> walk_ups);

    const Subject* subject() const { return std::get_if<Subject>(&person); }
    const annex::WalkUp* walk_up() const { return std::get_if<annex::WalkUp>(&person); }

    const std::string& given_name() const;
    const std::string& family_name() const;
    std::span<const Group> groups() const;

    // The issued subject id the row holds: a rostered subject's id, or a
    // walk-up's once the platform created it.
    std::optional<SubjectId> issued_id() const;

    // The references the row's photos are filed under: a subject's id; for a
    // walk-up its provisional reference (if any) then its issued id (if any).
    std::vector<SubjectRef> filed_under() const;

    // "subject:{id}" or "walk-up:{key}".
    std::string key() const;

    friend bool operator==(const Listed&, const Listed&) = default;
};

}  // namespace zev::roster
