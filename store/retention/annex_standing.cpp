/*
 * Decides whether a job's walk-up annex still blocks erasing the job's names, and words the
 * reason. annex_standing opens the sealed annex and counts rows that are unanswered or not yet
 * bound. If it finds none, or no annex at all, it looks for leftover temporaries before calling
 * the job clear.
 */
#include "store/retention/annex_standing.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <set>

#include "core/text/utf8.hpp"
#include "core/journal/framing.hpp"
#include "store/retention/listing.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::store::retention {

using cache::annex::AnnexFault;

namespace {

// Present, or not examinable for a reason other than its absence.
bool stands(const std::filesystem::path& path) {
    struct stat info{};
    // lstat examines a link itself, so a dangling link stands. Errors other than ENOENT also count
    // as standing, so an unreadable path cannot pass for an absent one.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

AnnexStanding temporaries_standing(const std::filesystem::path& roster_path) {
    const auto paths = cache::annex::annex_paths(roster_path);
    // The last path is left out of the check. Writing the bound as i + 1 < size() also keeps an
    // empty list from wrapping below zero.
    for (std::size_t i = 0; i + 1 < paths.size(); ++i)
        if (stands(paths[i])) return AnnexStanding{AnnexStanding::Interrupted{}};
    return AnnexStanding{AnnexStanding::Clear{}};
}

}  // namespace

AnnexStanding annex_standing(const std::filesystem::path& roster_path, std::string_view account,
                             const sealed::SealingKey& key, std::span<const ProvisionalRef> bound) {
    const std::string name = roster_path.filename().string();
    // The name is checked as UTF-8 before it is parsed, and the job it yields is needed below to
    // open the annex.
    const auto named = text::utf8::valid(name) ? job_and_part(name) : std::nullopt;
    if (!named || named->part != FilePart::roster) return AnnexStanding{AnnexStanding::Interrupted{}};

    auto bytes = cache::annex::read_bounded(cache::annex::annex_path(roster_path));
    if (!bytes) {
        if (bytes.error().kind() == AnnexFault::Kind::not_here) return temporaries_standing(roster_path);
        return AnnexStanding{AnnexStanding::Fault{std::move(bytes).error()}};
    }
    auto opened = zev::annex::open(key, account, named->job, *bytes);
    if (!opened) return AnnexStanding{AnnexStanding::Fault{AnnexFault::from_open_error(opened.error())}};

    const std::set<ProvisionalRef> retired(bound.begin(), bound.end());
    AnnexStanding::Holds holds;
    // A row adds to at most one count. With one unanswered row, one created and answered row in
    // `bound`, and one like it outside `bound`, the result is {1, 1}.
    for (const auto& walk_up : opened->walk_ups) {
        if (!walk_up.answered()) {
            holds.unanswered = sat::next(holds.unanswered);
        } else if (walk_up.created_subject() && walk_up.provisional && !retired.contains(*walk_up.provisional)) {
            holds.unretired = sat::next(holds.unretired);
        }
    }
    // Counted rows take precedence over a leftover temporary, so the reason given carries the
    // numbers.
    if (holds.unanswered > 0 || holds.unretired > 0) return AnnexStanding{holds};
    return temporaries_standing(roster_path);
}

std::optional<std::string> standing_reason(const AnnexStanding& standing) {
    if (const auto* holds = std::get_if<AnnexStanding::Holds>(&standing.value))
        return fmt::format(
            "the job still holds {} walk-ups the provider has not answered for, and {} it has answered for that this "
            "device has not retired",
            holds->unanswered, holds->unretired);
    if (std::holds_alternative<AnnexStanding::Interrupted>(standing.value))
        return std::string(
            "an interrupted walk-up annex write stands beside this job, so its rows count as unanswered");
    if (const auto* fault = std::get_if<AnnexStanding::Fault>(&standing.value))
        return fmt::format("{}, so its rows count as unanswered", fault->fault.message());
    return std::nullopt;
}

}  // namespace zev::store::retention
