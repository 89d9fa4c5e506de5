/*
 * Finds the board's jobs that lack names, reads those names off the rosters, and turns codes into
 * names for the page. `name_the_board` takes its list from `unnamed`, reads one roster per job,
 * and passes the result to `named`. The board may change between those steps, so `named` checks
 * login and job again. Names are kept beside the press they were read for, which decides whether a
 * job is asked for again. `Naming` goes from code to subject to name over its own two maps,
 * without the board.
 */
#include "desktop/src/upload/board/names.hpp"

#include "core/roster/roster.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::upload::board {

std::vector<NamingRequest> unnamed(Board& board, std::string_view login) {
    return board.with_held([&](Held& held) {
        std::vector<NamingRequest> out;
        if (held.account != login) return out;
        for (const auto& [job, entry] : held.readings) {
            if (!entry.second) continue;
            const auto* readable = std::get_if<Read::Readable>(&entry.second->value);
            if (!readable || !readable->code_subjects || readable->code_subjects->empty()) continue;
            // Names stored for press 3 keep the job off the list while its reading is at press 3;
            // at press 4 it is listed again. An empty stored map counts as named too, so a roster
            // that gave nothing is not read on every pass.
            if (auto n = held.names.find(job); n != held.names.end() && n->second.first == readable->press) continue;
            NamingRequest request{job, readable->press, {}};
            for (const auto& [code, subject] : *readable->code_subjects) request.subjects.insert(subject);
            out.push_back(std::move(request));
        }
        return out;
    });
}

void named(Board& board, std::string_view login, JobId job, std::uint32_t press,
           std::map<SubjectId, std::string> names) {
    auto shared = std::make_shared<const std::map<SubjectId, std::string>>(std::move(names));
    board.with_held([&](Held& held) {
        // The press stored is the one the request was made for. If the reading has moved from 3 to
        // 4 meanwhile, the 3 kept here makes `unnamed` list the job again.
        if (held.account == login && held.readings.contains(job))
            held.names.insert_or_assign(job, std::pair{press, shared});
    });
}

std::map<JobId, PeopleNames> people(Board& board, std::string_view login) {
    return board.with_held([&](Held& held) {
        std::map<JobId, PeopleNames> out;
        if (held.account != login) return out;
        for (const auto& [job, entry] : held.names) out.emplace(job, entry.second);
        return out;
    });
}

std::map<SubjectId, std::string> names_off_the_roster(const jobs::Where& where, std::string_view login, JobId job,
                                                      const sealed::SealingKey& key,
                                                      const std::set<SubjectId>& subjects) {
    std::map<SubjectId, std::string> out;
    // The login becomes a folder name in the path below, so this check has to come first.
    if (!fs::is_safe_component(login)) return out;
    const auto path = where.rosters / std::string(login) / (std::to_string(job.value) + ".roster");
    auto opened = store::cache::roster_cache::read(path, key, login, job);
    if (!opened) return out;
    // A subject missing from the roster is left out of the map, and for a repeated id the last
    // entry wins.
    for (const roster::Subject& s : opened->roster.subjects)
        if (subjects.contains(s.id)) out.insert_or_assign(s.id, roster::joined(s.given_name, s.family_name, " "));
    return out;
}

void name_the_board(Board& board, const jobs::Where& where, confirm::SignedIn& signed_in,
                    const std::optional<sealed::SealingKey>& key) {
    const std::optional<std::string> login = whose(signed_in);
    if (!login) return;
    for (const NamingRequest& request : unnamed(board, *login)) {
        // A missing key and a roster that does not open both end in an empty map, which is stored
        // all the same.
        auto names = key ? board::names_off_the_roster(where, *login, request.job, *key, request.subjects)
                         : std::map<SubjectId, std::string>{};
        named(board, *login, request.job, request.press, std::move(names));
    }
}

// With codes 7 and 8 and a name for 7 only, the answer is nothing, not a list of one. No codes at
// all give an empty list even when both maps are null, because the maps are first looked at inside
// the loop.
std::optional<std::vector<std::string>> Naming::people(std::span<const provider::PasswordId> codes) const {
    std::vector<std::string> out;
    out.reserve(codes.size());
    for (provider::PasswordId code : codes) {
        if (!code_subjects || !names) return std::nullopt;
        auto subject = code_subjects->find(code);
        if (subject == code_subjects->end()) return std::nullopt;
        auto name = names->find(subject->second);
        if (name == names->end()) return std::nullopt;
        out.push_back(name->second);
    }
    if (!names && !codes.empty()) return std::nullopt;
    return out;
}

std::vector<FixShown> Naming::fixes(std::span<const ledger::ToFix> entries) const {
    // `people` gives one name per code, so its list has a front element whenever it answers.
    const auto one = [&](provider::PasswordId code) -> std::optional<std::string> {
        auto named = people(std::span<const provider::PasswordId>(&code, 1));
        if (!named) return std::nullopt;
        return std::move(named->front());
    };
    std::vector<FixShown> out;
    out.reserve(entries.size());
    for (const ledger::ToFix& entry : entries) {
        FixShown shown;
        shown.frame = entry.frame;
        shown.photo = entry.photo.text();
        shown.name = entry.name;
        shown.group = entry.about.group;
        shown.listed = sat::u32(entry.since);
        const ledger::FixAbout& about = entry.about;
        if (const auto* move = std::get_if<ledger::Fix::Move>(&entry.fix.value)) {
            // Each side is looked up alone: an unnamed `from` is null while `to` can still show
            // its name.
            shown.fix = FixKindShown::move({.from = one(move->from), .to = one(move->to)});
        } else if (const auto* replace = std::get_if<ledger::Fix::ReplaceCode>(&entry.fix.value)) {
            shown.fix = FixKindShown::replace_code({.from = one(replace->from), .to = one(replace->to)});
        } else if (const auto* del = std::get_if<ledger::Fix::Delete>(&entry.fix.value)) {
            WrongShown why;
            switch (del->why) {
                case ledger::Wrong::filed_under_somebody_else:
                    why = WrongShown::filed_under_somebody_else(
                        {.filed = people(about.filed), .wanted = people(about.wanted)});
                    break;
                case ledger::Wrong::in_another_album:
                    why = WrongShown::in_another_album({.album = about.album, .belongsIn = about.belongs_in});
                    break;
                case ledger::Wrong::no_longer_delivered:
                    why = WrongShown::no_longer_delivered({.filed = people(about.filed), .group = about.group});
                    break;
                case ledger::Wrong::kind_changed:
                    why = WrongShown::kind_changed({.filed = people(about.filed), .wanted = people(about.wanted)});
                    break;
            }
            shown.fix = FixKindShown::delete_({.why = std::move(why)});
        } else {
            // Any fix that is none of the three kinds above is shown this way, so a new kind needs
            // its own branch before this one.
            shown.fix = FixKindShown::maybe_duplicate();
        }
        out.push_back(std::move(shown));
    }
    return out;
}

}  // namespace zev::upload::board
