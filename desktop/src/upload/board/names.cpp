#include "desktop/src/upload/board/names.hpp"

#include "core/roster/roster.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"

namespace zev::upload {

std::vector<NamingRequest> unnamed(Board& board, std::string_view login) {
    return board.with_held([&](Held& held) {
        std::vector<NamingRequest> out;
        if (held.account != login) return out;
        for (const auto& [job, entry] : held.readings) {
            if (!entry.second) continue;
            const auto* readable = std::get_if<Read::Readable>(&entry.second->value);
            if (!readable || !readable->code_subjects || readable->code_subjects->empty()) continue;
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
        if (held.account == login && held.readings.contains(job)) held.names.insert_or_assign(job, std::pair{press, shared});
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

namespace board {

std::map<SubjectId, std::string> names_off_the_roster(const Where& where, std::string_view login, JobId job,
                                                       const sealed::SealingKey& key,
                                                       const std::set<SubjectId>& subjects) {
    std::map<SubjectId, std::string> out;
    if (!fs::is_safe_component(login)) return out;
    const auto path = where.rosters / std::string(login) / (std::to_string(job.value) + ".roster");
    auto opened = store::roster_cache::read(path, key, login, job);
    if (!opened) return out;
    for (const Subject& s : opened->roster.subjects)
        if (subjects.contains(s.id)) out.insert_or_assign(s.id, joined(s.given_name, s.family_name, " "));
    return out;
}

}  // namespace board

void name_the_board(Board& board, const Where& where, SignedIn& signed_in,
                    const std::optional<sealed::SealingKey>& key) {
    const std::optional<std::string> login = whose(signed_in);
    if (!login) return;
    for (const NamingRequest& request : unnamed(board, *login)) {
        auto names = key ? board::names_off_the_roster(where, *login, request.job, *key, request.subjects)
                         : std::map<SubjectId, std::string>{};
        named(board, *login, request.job, request.press, std::move(names));
    }
}

std::optional<std::vector<std::string>> Naming::people(std::span<const PasswordId> codes) const {
    std::vector<std::string> out;
    out.reserve(codes.size());
    for (PasswordId code : codes) {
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

}  // namespace zev::upload
