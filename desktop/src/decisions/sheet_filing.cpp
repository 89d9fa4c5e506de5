/*
 * Answers what a move asks about matching from the job's phones, tagging and, while the subjects
 * page is open, its group names. Key to group and group to key use the same reading of a target,
 * so the two directions agree.
 */
#include "desktop/src/decisions/sheet_filing.hpp"

#include "desktop/src/scan/retag.hpp"
#include "desktop/src/decisions/sheet.hpp"

namespace zev::decisions {

using scan::Decision;
using scan::Logical;
using scan::WireGroup;

namespace {

std::optional<std::string> resolved_key(const ::zev::matching::GroupNames* names, const GroupTarget& target) {
    const ::zev::matching::GroupReadingDto reading = ::zev::matching::group_reading(names, target);
    using Reading = ::zev::matching::GroupReadingDto::Case;
    // Only a resolved reading carries a key; every other case ends as none.
    const auto* resolved = reading.which() == Reading::resolved ? &reading.get<Reading::resolved>() : nullptr;
    if (!resolved) return std::nullopt;
    return resolved->key;
}

}  // namespace

std::optional<SubjectRef> SheetFiling::reference_of(std::string_view row_key) const {
    // Calling an empty `std::function` throws, so without a lookup each row key names nobody.
    return references_ ? references_(row_key) : std::nullopt;
}

std::optional<WireGroup> SheetFiling::group_for_key(std::string_view key) const {
    if (!names_) return std::nullopt;
    // A destination that does not resolve gives none, which equals no key; when two share a key,
    // the first listed wins.
    for (const roster::GroupDestination& destination : names_->roster.destinations()) {
        if (resolved_key(names_, destination.target) == key)
            return WireGroup{destination.target.anchor, destination.target.field};
    }
    return std::nullopt;
}

std::optional<std::string> SheetFiling::key_of(const WireGroup& group) const {
    if (!names_) return std::nullopt;
    return resolved_key(names_, GroupTarget{group.anchor, group.field});
}

CodeReadiness SheetFiling::readiness(const Logical& logical) const { return scan::readiness(logical.index, tagging_); }

std::map<std::string, Filed> SheetFiling::view(const Logical& logical, const clock::Calibrated& calibrated,
                                               const std::vector<Decision>& decisions) const {
    return filed_view(job_, logical, phones_, calibrated, tagging_, decisions);
}

}  // namespace zev::decisions
