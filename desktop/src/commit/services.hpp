#pragma once

// The commit's asks answered by the application's own services: the held
// jobs list, the roster service's code fetch and sealing, the job folders'
// upload records (their planned password-to-subject pairs), the tag re-reads
// and the usage outbox. What has no service object here (the login, the
// keychain's sealing key, the filed login, the phones' journals and starting
// a usage send) is handed in as it is.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/clock/phones.hpp"
#include "core/sealed/envelope.hpp"
#include "desktop/src/commit/commit.hpp"
#include "desktop/src/jobs/download.hpp"
#include "desktop/src/jobs/listing.hpp"
#include "desktop/src/jobs/rosters.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/src/usage/outbox.hpp"
#include "net/tokens.hpp"

namespace zev::commit {

struct CommitNeeds {
    const jobs::Listing& listing;
    const jobs::Rosters& rosters;
    net::Spending& spending;
    upload::ledger::Ledgers& ledgers;
    std::filesystem::path scans_root;  // where the job folders lie
    jobs::TagRereads& tags;
    usage::Pending outbox;
    std::function<std::optional<std::string>()> whose;
    std::function<std::optional<sealed::SealingKey>()> sealing_key;
    std::function<std::optional<std::string>()> filed_login;
    std::function<clock::Phones(JobId)> phones;
    std::function<void()> send_usage;
    std::function<std::int64_t()> now_ms;
};

// The asks over `services`, which must outlive them.
CommitAsks asks_of(CommitNeeds& services);

}  // namespace zev::commit
