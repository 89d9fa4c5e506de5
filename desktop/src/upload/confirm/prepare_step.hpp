#pragma once

// The sheet's prepare step, which the survey runs once it has the job's
// passwords: the login must still be the one the read began under; an asked
// survey lets a short holder of the job slot finish first; under the slot,
// what the plan delivers and the upload record are read; then the upload is
// prepared under the one-album scheme and each scheme the platform offers,
// with whom each password is filed under and the frames' tiles.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/clock/phones.hpp"
#include "core/sealed/envelope.hpp"
#include "desktop/src/commit/delivered.hpp"
#include "desktop/src/upload/confirm/prepare.hpp"
#include "desktop/src/upload/confirm/press.hpp"
#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"

namespace zev::upload::confirm {

struct PrepareNeeds {
    SignedIn& signed_in;
    scan::Scans& scans;
    const commit::Commits& commits;
    ledger::Ledgers& ledgers;
    Platform platform;
    std::function<std::optional<sealed::SealingKey>()> sealing_key;
    std::function<clock::Phones(JobId job)> phones;
    // The field schemes the platform offers, each by its field names.
    std::function<std::vector<std::vector<std::string>>()> offered;
};

// The upload's picture of the job as the preparation reads it.
Delivered delivered_of(JobId job, commit::Delivered delivered);

// What the plan delivers for the login, in the preparation's terms: the
// commit's refusal by its word, its readiness by its blockers.
DeliveredAnswer read_delivered(PrepareNeeds& needs, JobId job, const std::string& login);

std::variant<Survey, NotReady> prepare_survey(PrepareNeeds& needs, JobId job, const std::string& login,
                                              const provider::JobPasswords& passwords, bool asked);

}  // namespace zev::upload::confirm
