#pragma once

// What a move reads of matching and of the open subjects page, from the
// job's own scan: the people a row key names, the groups the open names
// hold, the codes' readiness and where each photo is filed as the sheet
// draws it. Borrows everything it is given for as long as it lives.

#include <functional>

#include "core/match/photos_view.hpp"
#include "desktop/src/decisions/moves.hpp"
#include "desktop/src/photo/tag.hpp"

namespace zev::decisions {

class SheetFiling final : public Filing {
public:
    using References = std::function<std::optional<SubjectRef>(std::string_view row_key)>;

    // `names`: the open subjects page's group names for this job, or none.
    SheetFiling(JobId job, const clock::Phones& phones, const photo::Tagging& tagging, References references,
                const ::zev::matching::GroupNames* names)
        : job_(job), phones_(phones), tagging_(tagging), references_(std::move(references)), names_(names) {}

    std::optional<SubjectRef> reference_of(std::string_view row_key) const override;
    std::optional<scan::WireGroup> group_for_key(std::string_view key) const override;
    std::optional<std::string> key_of(const scan::WireGroup& group) const override;
    CodeReadiness readiness(const scan::Logical& logical) const override;
    std::map<std::string, Filed> view(const scan::Logical& logical, const clock::Calibrated& calibrated,
                                      const std::vector<scan::Decision>& decisions) const override;

private:
    JobId job_;
    const clock::Phones& phones_;
    const photo::Tagging& tagging_;
    References references_;
    const ::zev::matching::GroupNames* names_;
};

}  // namespace zev::decisions
