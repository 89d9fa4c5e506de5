/*
 * Holds at most one job's opened roster and journals, and answers from it until it is forgotten,
 * replaced or lost to a failed reading. `answer` looks for a held reading first, then makes one
 * under the reading gate and stores it only if no `forget` came in between. `held_` guards the
 * reading and the generation, and is released while files are read. The lookups after it work on
 * the held reading alone and never start a new one.
 */
#include "desktop/src/jobs/subjects.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"

namespace zev::jobs {
namespace {

// A row may be filed under several references, so an entry that names any one of them leads to
// this row.
bool stands_for(const roster::Listed& row, const SubjectRef& reference) {
    for (const SubjectRef& filed : row.filed_under())
        if (filed == reference) return true;
    return false;
}

ipc::SubjectEntryKindDto kind_dto(const event::SubjectEntryKind& kind, const std::vector<roster::Listed>& listed,
                                  ipc::SubjectOrderDto order) {
    using K = event::SubjectEntryKind;
    using D = ipc::SubjectEntryKindDto;
    if (const auto* sat = kind.get<K::SatDown>()) return D::sat_down({.shared = sat->shared, .added = sat->added});
    if (kind.get<K::Corrected>()) return D::corrected();
    if (kind.get<K::Retracted>()) return D::retracted();
    if (const auto* flag = kind.get<K::Flag>())
        return D::flag({.flag = ipc::to_dto(flag->flag), .raised = flag->raised});
    // The page is told only whether coverage is still owed; every state other than `owed` counts
    // as settled.
    if (const auto* coverage = kind.get<K::Coverage>())
        return D::coverage({.settled = coverage->state != event::CoverageState::owed});
    if (kind.get<K::Bound>()) return D::bound();
    // The last kind is taken without a test, so a kind added to `SubjectEntryKind` needs its own
    // branch above this line.
    const auto& moved = *kind.get<K::MovedOn>();
    wire::MovedOnDto out;
    for (const SubjectRef& reference : moved.to) {
        auto row = std::find_if(listed.begin(), listed.end(),
                                [&](const roster::Listed& r) { return stands_for(r, reference); });
        // A reference with no row in this reading is left out, so `to` can be shorter than the
        // entry's own list, or empty.
        if (row == listed.end()) continue;
        out.to.push_back(
            ipc::SubjectPointerDto{.key = row->key(), .name = roster::drawing::name_of(*row, ipc::to_domain(order))});
    }
    return D::moved_on(std::move(out));
}

}  // namespace

Subjects::Subjects(Where places, Directory directory, ReadBoth read)
    : places_(std::move(places)), directory_(std::move(directory)), read_(std::move(read)) {}

Reading Subjects::read(const std::string& login, const sealed::SealingKey& key, const std::optional<DeviceKey>& device,
                       JobId job) {
    // The directory function and the path steps run inside the try as well, so whatever they throw
    // becomes a refusal and does not reach the command.
    try {
        directory::Colleagues colleagues = directory_ ? directory_() : directory::Colleagues{};
        // A login names a folder only when it is one safe path component; no
        // roster can have been kept under any other.
        if (!fs::is_safe_component(login)) return std::unexpected(SubjectsRefusal::not_here);
        const std::filesystem::path roster = store::cache::roster_cache::roster_path(places_.rosters / login, job);
        // Stays empty without a device key, which tells the reader that there is no journal folder
        // to look in.
        std::optional<JournalPlace> journals;
        if (device) {
            std::filesystem::path root = places_.journal_root(*device);
            // The root's own folder name travels with the job's path, which is that root plus the
            // job number: job 42 gives `<root>/42`.
            std::string text = root.filename().string();
            journals = JournalPlace{root / std::to_string(job.value), std::move(text)};
        }
        return read_(roster, journals, login, key, job, std::move(colleagues));
    } catch (...) {
        return std::unexpected(SubjectsRefusal::could_not_be_read);
    }
}

std::optional<SubjectsView> Subjects::already_in_hand(std::string_view login, JobId job, const Asked& asked) {
    std::lock_guard lock(held_);
    // The login is compared too, so a reading made under one login is not shown to another that
    // asks for the same job.
    if (!opened_ || opened_->job != job || opened_->login != login) return std::nullopt;
    return drawn(*opened_, asked);
}

SubjectsView Subjects::answer(const std::string& login, const sealed::SealingKey& key,
                              const std::optional<DeviceKey>& device, JobId job, const Asked& asked, bool reread) {
    if (!reread) {
        if (auto view = already_in_hand(login, job, asked)) return std::move(*view);
    }
    // Waiting happens here with `held_` free, so timelines and lookups go on while another caller
    // reads. A caller that wants a reread waits too, but then always makes its own reading.
    std::unique_lock reading(reading_);
    // A reading that finished while this call waited may serve it now.
    if (!reread) {
        if (auto view = already_in_hand(login, job, asked)) return std::move(*view);
    }
    std::uint64_t noted = 0;
    {
        // The generation is noted before the files are opened. If it is 3 here and a `forget`
        // makes it 4 during the reading, the comparison below fails and the names are not kept.
        std::lock_guard lock(held_);
        noted = generation_;
    }
    Reading made = read(login, key, device, job);
    if (!made) {
        std::lock_guard lock(held_);
        // A failed reading also drops what was held, even for another job, so later lookups find
        // nothing until a reading succeeds.
        opened_.reset();
        return SubjectsView::refused(job, asked, made.error());
    }
    // Drawn before the reading is moved into `opened_`, and without the lock, since `made` is
    // still this call's own. The caller gets its view even when the reading is not kept.
    SubjectsView view = drawn(*made, asked);
    {
        std::lock_guard lock(held_);
        // A forget that ran meanwhile stands: the reading is not held.
        if (generation_ == noted) opened_ = std::move(*made);
    }
    return view;
}

void Subjects::forget() {
    std::lock_guard lock(held_);
    opened_.reset();
    // Advances even when nothing was held, because a reading may be under way that has to be
    // discarded.
    ++generation_;
}

std::uint64_t Subjects::generation() const {
    std::lock_guard lock(held_);
    return generation_;
}

std::vector<ipc::SubjectEntryDto> Subjects::timeline(JobId job, std::string_view key, ipc::SubjectOrderDto order,
                                                     std::int64_t now_ms) {
    std::lock_guard lock(held_);
    if (!opened_ || opened_->job != job) return {};
    const Opened& opened = *opened_;
    auto row = std::find_if(opened.listed.begin(), opened.listed.end(),
                            [&](const roster::Listed& r) { return r.key() == key; });
    if (row == opened.listed.end()) return {};
    // Actors are given only when the directory has this machine's own entry; without it the
    // entries carry no actor at all.
    const bool named = opened.colleagues.own.has_value();
    std::vector<ipc::SubjectEntryDto> out;
    for (const event::SubjectEntry& entry : opened.timeline_for(*row)) {
        std::optional<ipc::ActorDto> actor;
        if (named) actor = ipc::ActorDto{.id = entry.actor.text, .name = opened.colleague(entry.actor.text, now_ms)};
        out.push_back(ipc::SubjectEntryDto{.atMs = entry.at_ms,
                                           .kind = kind_dto(entry.kind, opened.listed, order),
                                           .mine = entry.mine,
                                           .actor = std::move(actor),
                                           .undone = entry.undone});
    }
    return out;
}

std::optional<HeldGroupNames> Subjects::group_names(JobId job) {
    std::lock_guard lock(held_);
    if (!opened_ || opened_->job != job) return std::nullopt;
    return opened_->group_names();
}

std::map<SubjectRef, std::string> Subjects::row_keys(JobId job) {
    std::lock_guard lock(held_);
    if (!opened_ || opened_->job != job) return {};
    return opened_->row_keys();
}

std::optional<SubjectRef> Subjects::reference_of(JobId job, std::string_view key) {
    auto target = flag_target(job, key);
    if (!target) return std::nullopt;
    return std::move(target->subject);
}

// The row's issued subject is preferred over a walk-up's provisional reference. A walk-up without
// a provisional reference has nothing a mark could be filed under and answers none, the same as an
// unknown key.
std::optional<FlagTarget> Subjects::flag_target(JobId job, std::string_view key) {
    std::lock_guard lock(held_);
    if (!opened_ || opened_->job != job) return std::nullopt;
    for (const roster::Listed& row : opened_->listed) {
        if (row.key() != key) continue;
        std::optional<SubjectRef> subject;
        if (const roster::Subject* issued = row.subject()) {
            subject = SubjectRef(issued->id);
        } else if (row.walk_up()->provisional) {
            subject = SubjectRef(*row.walk_up()->provisional);
        } else {
            return std::nullopt;
        }
        std::optional<PersonId> actor;
        if (opened_->colleagues.own) actor = opened_->colleagues.own->person;
        return FlagTarget{std::move(*subject), opened_->studio, std::move(actor)};
    }
    return std::nullopt;
}

}  // namespace zev::jobs
