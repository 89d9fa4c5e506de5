#pragma once

// People's names on the uploads board, read only off the job's sealed roster
// cache on this machine: the jobs whose names the board lacks, the naming of
// them (`name_the_board`), and `Naming`, which turns a job's access codes into
// names for the uploads view. Where somebody cannot be named, nothing is shown.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/sealed/envelope.hpp"
#include "desktop/src/jobs/where.hpp"
#include "desktop/src/upload/board/board.hpp"
#include "desktop/src/upload/board/row_shown.hpp"
#include "desktop/src/upload/confirm/read.hpp"

namespace zev::upload::board {

// One job to name: its press and the subjects its record plans codes for.
struct NamingRequest {
    JobId job;
    std::uint32_t press = 0;
    std::set<SubjectId> subjects;
    friend bool operator==(const NamingRequest&, const NamingRequest&) = default;
};

// Readable jobs with codes whose names are not held for their press.
std::vector<NamingRequest> unnamed(Board& board, std::string_view login);
// Stores the names read for one job and press, when the board still holds
// the login and the job.
void named(Board& board, std::string_view login, JobId job, std::uint32_t press,
           std::map<SubjectId, std::string> names);
// The names held for the login's jobs; empty for another login.
std::map<JobId, PeopleNames> people(Board& board, std::string_view login);

// The subjects' names ("given family", trimmed) off the job's sealed roster;
// empty when it does not open.
std::map<SubjectId, std::string> names_off_the_roster(const jobs::Where& where, std::string_view login, JobId job,
                                                      const sealed::SealingKey& key,
                                                      const std::set<SubjectId>& subjects);

// Names every job the board lacks names for. Without a key every requested
// job is stored with no names, so it is not asked for again until its press
// changes.
void name_the_board(Board& board, const jobs::Where& where, confirm::SignedIn& signed_in,
                    const std::optional<sealed::SealingKey>& key);

// A job's access codes to people's names.
struct Naming {
    std::shared_ptr<const std::map<provider::PasswordId, SubjectId>> code_subjects;
    PeopleNames names;
    // The codes' names in order, or nothing unless every one can be named.
    std::optional<std::vector<std::string>> people(std::span<const provider::PasswordId> codes) const;
    // One entry shown per fix, in the entries' order; whoever cannot be named is null.
    std::vector<FixShown> fixes(std::span<const ledger::ToFix> entries) const;
};

}  // namespace zev::upload::board
