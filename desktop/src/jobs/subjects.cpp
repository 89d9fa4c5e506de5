#include "desktop/src/jobs/subjects.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/event/flags.hpp"
#include "core/tally/tally.hpp"
#include "directory/device/device.hpp"
#include "provider/gotphoto.hpp"
#include "session/keychain/keys.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/paths.hpp"
#include "store/journal/operations.hpp"

namespace zev::jobs {
namespace {

// The provider whose directory entries name colleagues.
constexpr std::string_view directory_provider = "gotphoto";

SubjectsRefusal refusal_of(const store::roster_cache::RosterCacheFault& fault) {
    using Kind = store::roster_cache::RosterCacheFault::Kind;
    switch (fault.kind()) {
        case Kind::not_here:
            return SubjectsRefusal::not_here;
        case Kind::version:
            return SubjectsRefusal::written_by_a_newer_build;
        case Kind::key_all_zero:
            return SubjectsRefusal::no_key;
        case Kind::could_not_be_read:
        case Kind::unreadable:
        case Kind::other_job:
        case Kind::not_sealed_under_key:
            return SubjectsRefusal::could_not_be_read;
    }
    return SubjectsRefusal::could_not_be_read;
}

// The latest instant among the parts of a mark.
std::int64_t latest_of(const SubjectMark& mark) {
    std::optional<std::int64_t> latest;
    auto consider = [&](std::int64_t at) {
        if (!latest || *latest < at) latest = at;
    };
    if (mark.elsewhere) consider(mark.elsewhere->at_ms);
    if (mark.colleagues) consider(mark.colleagues->at_ms);
    if (mark.tap) consider(mark.tap->at_ms);
    return latest.value_or(0);
}

bool stands_for(const Listed& row, const SubjectRef& reference) {
    for (const SubjectRef& filed : row.filed_under())
        if (filed == reference) return true;
    return false;
}

ipc::SubjectEntryKindDto kind_dto(const event::SubjectEntryKind& kind, const std::vector<Listed>& listed,
                                  ipc::SubjectOrderDto order) {
    using K = event::SubjectEntryKind;
    using D = ipc::SubjectEntryKindDto;
    if (const auto* sat = kind.get<K::SatDown>()) return D::sat_down({.shared = sat->shared, .added = sat->added});
    if (kind.get<K::Corrected>()) return D::corrected();
    if (kind.get<K::Retracted>()) return D::retracted();
    if (const auto* flag = kind.get<K::Flag>())
        return D::flag({.flag = ipc::to_dto(flag->flag), .raised = flag->raised});
    if (const auto* coverage = kind.get<K::Coverage>())
        return D::coverage({.settled = coverage->state != CoverageState::owed});
    if (kind.get<K::Bound>()) return D::bound();
    const auto& moved = *kind.get<K::MovedOn>();
    wire::MovedOnDto out;
    for (const SubjectRef& reference : moved.to) {
        auto row =
            std::find_if(listed.begin(), listed.end(), [&](const Listed& r) { return stands_for(r, reference); });
        if (row == listed.end()) continue;
        out.to.push_back(
            ipc::SubjectPointerDto{.key = row->key(), .name = drawing::name_of(*row, ipc::to_domain(order))});
    }
    return D::moved_on(std::move(out));
}

}  // namespace

const std::vector<GroupPhotoField>& group_photo_fields() {
    static const std::vector<GroupPhotoField> fields = GotPhoto().group_photo_fields();
    return fields;
}

const DimensionField& scope_dimension() {
    static const DimensionField field = GotPhoto().scope_field();
    return field;
}

assign::GroupNames group_names_over(std::span<const Listed> listed, std::span<const GroupDimension> dimensions,
                                    JobId job) {
    const std::vector<GroupPhotoField>& fields = group_photo_fields();
    assign::GroupNames names{
        GroupRoster{listed, dimensions, fields, job, scope_dimension()}, {}, scope_dimension().text()};
    for (const GroupPhotoField& field : fields) names.drawn_fields.emplace_back(field.field, field.dimension.text());
    return names;
}

assign::GroupNames HeldGroupNames::names() const {
    assign::GroupNames out{GroupRoster{listed, dimensions, photo_fields, job, std::nullopt}, {}, scope_field};
    if (scope_field) {
        if (auto field = DimensionField::try_from(*scope_field)) out.roster.scope_field = std::move(*field);
    }
    for (const GroupPhotoField& field : photo_fields)
        out.drawn_fields.emplace_back(field.field, field.dimension.text());
    return out;
}

HeldGroupNames Opened::group_names() const {
    return HeldGroupNames{listed, dimensions, group_photo_fields(), scope_dimension().text(), job, pulled_at_ms};
}

std::map<SubjectRef, std::string> Opened::row_keys() const {
    std::map<SubjectRef, std::string> keys;
    // A later row's pair replaces an earlier one's for the same reference.
    for (const Listed& row : listed) {
        std::string key = row.key();
        for (const SubjectRef& reference : row.filed_under()) keys.insert_or_assign(reference, key);
    }
    return keys;
}

std::vector<event::SubjectEntry> Opened::timeline_for(const Listed& row) const {
    if (!log) return {};
    const std::vector<SubjectRef> references = row.filed_under();
    const DeviceId own = device ? DeviceId{*device} : DeviceId{};
    return event::subject_timeline(*log, job, references, device ? &own : nullptr);
}

std::optional<std::string> Opened::colleague(std::string_view person, std::int64_t now_ms) const {
    if (colleagues.own && colleagues.own->person.text == person) return colleagues.own->display_name;
    if (!studio || !colleagues.claims || colleagues.claims->expires_at_ms < now_ms) return std::nullopt;
    const directory::Member* member =
        colleagues.claims->member(directory_provider, *studio, PersonId{std::string(person)});
    if (!member) return std::nullopt;
    return member->display_name;
}

void Opened::prepare() {
    const assign::GroupNames names = group_names_over(listed, dimensions, job);
    prepared = std::make_shared<const drawing::Prepared>(
        drawing::prepare(drawing::Reading{listed, dimensions, taps, flags, names}));
}

SubjectsView drawn(const Opened& opened, const Asked& asked) {
    std::vector<Group> within;
    within.reserve(asked.within.size());
    for (const ipc::GroupDto& group : asked.within) within.push_back(ipc::to_domain(group));
    const assign::GroupNames names = group_names_over(opened.listed, opened.dimensions, opened.job);
    const drawing::Reading reading{opened.listed, opened.dimensions, opened.taps, opened.flags, names};
    std::optional<drawing::Prepared> made;
    if (!opened.prepared) made = drawing::prepare(reading);
    const drawing::Prepared& prepared = opened.prepared ? *opened.prepared : *made;
    drawing::Question question{asked.query, within, ipc::to_domain(asked.order), std::nullopt};
    if (asked.group_by) question.group_by = *asked.group_by;
    JournalsRead journals = opened.journals;
    if (journals.state == JournalsRead::State::read) journals.unnamed = prepared.unnamed;
    return SubjectsView::of(opened.job, asked, drawing::draw(reading, prepared, question), opened.pulled_at_ms,
                            journals);
}

Reading read_both(const std::filesystem::path& roster, const std::optional<JournalPlace>& journals, std::string login,
                  const sealed::SealingKey& key, JobId job, directory::Colleagues colleagues) {
    auto cached = store::roster_cache::read(roster, key, login, job);
    if (!cached) return std::unexpected(refusal_of(cached.error()));
    if (cached->roster.subjects.empty()) return std::unexpected(SubjectsRefusal::nobody_on_this_job);

    Opened opened;
    opened.journals = JournalsRead::nothing_here();
    if (journals) {
        const DeviceId device{journals->device};
        auto reading = job_reading(journals->directory, job, device);
        if (!reading) {
            opened.journals = JournalsRead::could_not_be_read();
        } else {
            opened.log = std::move(reading->log);
            if (reading->vouched_peers) opened.journals = JournalsRead::read(0);
        }
        if (opened.log) {
            std::optional<PersonId> person;
            if (colleagues.own) person = colleagues.own->person;
            const JobTally tally = job_tally(*opened.log, event::SessionKey{job, device}, person);
            for (const SubjectMark& mark : tally.subjects) {
                const std::uint32_t taps = mark.taps();
                if (taps == 0) continue;
                opened.taps.insert_or_assign(mark.subject, drawing::Tapped{taps, latest_of(mark)});
            }
            for (const event::SubjectFlags& standing : event::standing_flags(tally.flags)) {
                std::vector<FlagKind> kinds;
                kinds.reserve(standing.flags.size());
                for (const event::StandingFlag& flag : standing.flags) kinds.push_back(flag.flag);
                opened.flags.insert_or_assign(standing.subject, std::move(kinds));
            }
        }
    }

    opened.studio = cached->studio;
    opened.login = std::move(login);
    opened.listed = Listed::everyone(std::move(cached->roster.subjects), {});
    opened.dimensions = std::move(cached->roster.dimensions);
    opened.colleagues = std::move(colleagues);
    if (journals) opened.device = journals->device;
    opened.job = job;
    opened.pulled_at_ms = cached->pulled_at_ms;
    opened.prepare();
    return opened;
}

void Gate::lock() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    freed_.wait(lock, [&] { return !held_; });
    --waiting_;
    held_ = true;
}

void Gate::unlock() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    freed_.notify_one();
}

std::size_t Gate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

Subjects::Subjects(Where places, Directory directory, ReadBoth read)
    : places_(std::move(places)), directory_(std::move(directory)), read_(std::move(read)) {}

Reading Subjects::read(const std::string& login, const sealed::SealingKey& key, const std::optional<DeviceKey>& device,
                       JobId job) {
    try {
        directory::Colleagues colleagues = directory_ ? directory_() : directory::Colleagues{};
        // A login names a folder only when it is one safe path component; no
        // roster can have been kept under any other.
        if (!fs::is_safe_component(login)) return std::unexpected(SubjectsRefusal::not_here);
        const std::filesystem::path roster = store::roster_cache::roster_path(places_.rosters / login, job);
        std::optional<JournalPlace> journals;
        if (device) {
            std::filesystem::path root = places_.journal_root(*device);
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
    if (!opened_ || opened_->job != job || opened_->login != login) return std::nullopt;
    return drawn(*opened_, asked);
}

SubjectsView Subjects::answer(const std::string& login, const sealed::SealingKey& key,
                              const std::optional<DeviceKey>& device, JobId job, const Asked& asked, bool reread) {
    if (!reread) {
        if (auto view = already_in_hand(login, job, asked)) return std::move(*view);
    }
    std::unique_lock reading(reading_);
    // A reading that finished while this call waited may serve it now.
    if (!reread) {
        if (auto view = already_in_hand(login, job, asked)) return std::move(*view);
    }
    std::uint64_t noted = 0;
    {
        std::lock_guard lock(held_);
        noted = generation_;
    }
    Reading made = read(login, key, device, job);
    if (!made) {
        std::lock_guard lock(held_);
        opened_.reset();
        return SubjectsView::refused(job, asked, made.error());
    }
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
    auto row =
        std::find_if(opened.listed.begin(), opened.listed.end(), [&](const Listed& r) { return r.key() == key; });
    if (row == opened.listed.end()) return {};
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

std::optional<FlagTarget> Subjects::flag_target(JobId job, std::string_view key) {
    std::lock_guard lock(held_);
    if (!opened_ || opened_->job != job) return std::nullopt;
    for (const Listed& row : opened_->listed) {
        if (row.key() != key) continue;
        std::optional<SubjectRef> subject;
        if (const Subject* issued = row.subject()) {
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

std::optional<sealed::SealingKey> KeychainSubjectsNeeds::sealing_key() {
    auto key = keychain::sealing_key(items_).get();
    if (!key) return std::nullopt;
    return std::move(*key);
}

std::optional<DeviceKey> KeychainSubjectsNeeds::device_key() {
    auto filed = device::filed_public_key(items_).get();
    if (!filed || !*filed) return std::nullopt;
    DeviceKey key;
    std::copy((*filed)->compressed().begin(), (*filed)->compressed().end(), key.begin());
    return key;
}

Subjects::Directory held_directory_of(keychain::Items& items, std::array<std::uint8_t, 32> service_key) {
    return [&items, service_key] { return directory::held_directory(items, directory::ServiceKey(service_key)); };
}

SubjectsView one_job(Subjects& subjects, SubjectsNeeds& needs, JobId job, const Asked& asked, bool reread) {
    std::optional<std::string> login = needs.whose();
    if (!login) return SubjectsView::refused(job, asked, SubjectsRefusal::no_login);
    std::optional<sealed::SealingKey> key = needs.sealing_key();
    if (!key) return SubjectsView::refused(job, asked, SubjectsRefusal::no_key);
    const std::optional<DeviceKey> device = needs.device_key();
    return subjects.answer(*login, *key, device, job, asked, reread);
}

void close_subjects(Subjects& subjects) { subjects.forget(); }

std::vector<ipc::SubjectEntryDto> subject_timeline(Subjects& subjects, const Clock& clock, JobId job,
                                                   std::string_view key, ipc::SubjectOrderDto order) {
    const std::int64_t now_ms = clock.wall_ms();
    return subjects.timeline(job, key, order, now_ms);
}

json::Out write_json(const std::vector<ipc::SubjectEntryDto>& entries) {
    json::Out out = json::Out::array();
    for (const ipc::SubjectEntryDto& entry : entries) out.push_back(wire::to_json(entry));
    return out;
}

}  // namespace zev::jobs
