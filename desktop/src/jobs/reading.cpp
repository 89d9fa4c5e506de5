/*
 * Reads one job's sealed roster and journal log into an Opened, and answers from it: group names,
 * row keys, timelines, colleague names and the drawn view. read_both does the file work, fills the
 * fields and calls prepare last, because the preparation is made from the rows, dimensions, taps
 * and flags. drawn then works from memory alone and can be called again for each question. Names
 * from group_names_over borrow the rows they are given, while HeldGroupNames carries its own
 * copies.
 */
#include "desktop/src/jobs/reading.hpp"

#include <utility>

#include "core/event/flags.hpp"
#include "core/tally/tally.hpp"
#include "provider/gotphoto.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/journal/operations.hpp"

namespace zev::jobs {
namespace {

// The provider whose directory entries name colleagues.
constexpr std::string_view directory_provider = "gotphoto";

// Folds the cache's faults into the fewer refusals the page can show. Four kinds become
// could_not_be_read, so a roster of another job and one sealed under another key look alike to the
// caller.
SubjectsRefusal refusal_of(const store::cache::roster_cache::RosterCacheFault& fault) {
    using Kind = store::cache::roster_cache::RosterCacheFault::Kind;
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
    // The switch has no default, which lets a compiler warn about a kind left out; this line
    // answers a value outside the enumerators.
    return SubjectsRefusal::could_not_be_read;
}

// The latest instant among the parts of a mark.
std::int64_t latest_of(const tally::SubjectMark& mark) {
    // Empty until a part is seen, so the first instant is taken whatever its value. Parts at 100
    // and 250 give 250; a mark with no parts gives 0.
    std::optional<std::int64_t> latest;
    auto consider = [&](std::int64_t at) {
        if (!latest || *latest < at) latest = at;
    };
    if (mark.elsewhere) consider(mark.elsewhere->at_ms);
    if (mark.colleagues) consider(mark.colleagues->at_ms);
    if (mark.tap) consider(mark.tap->at_ms);
    return latest.value_or(0);
}

}  // namespace

const std::vector<roster::GroupPhotoField>& group_photo_fields() {
    // Built once on the first call, and safely so when threads race for it. The reference stays
    // good until the program ends, so names may refer to these fields freely.
    static const std::vector<roster::GroupPhotoField> fields = provider::GotPhoto().group_photo_fields();
    return fields;
}

const DimensionField& scope_dimension() {
    static const DimensionField field = provider::GotPhoto().scope_field();
    return field;
}

matching::GroupNames group_names_over(std::span<const roster::Listed> listed,
                                      std::span<const roster::GroupDimension> dimensions, JobId job) {
    // These fields are static, but listed and dimensions belong to the caller, who must keep them
    // alive and unchanged as long as the names are used.
    const std::vector<roster::GroupPhotoField>& fields = group_photo_fields();
    matching::GroupNames names{
        roster::GroupRoster{listed, dimensions, fields, job, scope_dimension()}, {}, scope_dimension().text()};
    for (const roster::GroupPhotoField& field : fields)
        names.drawn_fields.emplace_back(field.field, field.dimension.text());
    return names;
}

matching::GroupNames HeldGroupNames::names() const {
    matching::GroupNames out{roster::GroupRoster{listed, dimensions, photo_fields, job, std::nullopt}, {}, scope_field};
    if (scope_field) {
        // A scope text that does not parse leaves the roster without a scope field, though the
        // text itself still goes out in the names.
        if (auto field = DimensionField::try_from(*scope_field)) out.roster.scope_field = std::move(*field);
    }
    for (const roster::GroupPhotoField& field : photo_fields)
        out.drawn_fields.emplace_back(field.field, field.dimension.text());
    return out;
}

HeldGroupNames Opened::group_names() const {
    return HeldGroupNames{listed, dimensions, group_photo_fields(), scope_dimension().text(), job, pulled_at_ms};
}

std::map<SubjectRef, std::string> Opened::row_keys() const {
    std::map<SubjectRef, std::string> keys;
    // A later row's pair replaces an earlier one's for the same reference.
    for (const roster::Listed& row : listed) {
        std::string key = row.key();
        for (const SubjectRef& reference : row.filed_under()) keys.insert_or_assign(reference, key);
    }
    return keys;
}

std::vector<event::SubjectEntry> Opened::timeline_for(const roster::Listed& row) const {
    // No log is not an error: the row just has no entries.
    if (!log) return {};
    const std::vector<SubjectRef> references = row.filed_under();
    // The default DeviceId is a filler that is never passed on: without a device, subject_timeline
    // gets a null pointer.
    const DeviceId own = device ? DeviceId{*device} : DeviceId{};
    return event::subject_timeline(*log, job, references, device ? &own : nullptr);
}

std::optional<std::string> Opened::colleague(std::string_view person, std::int64_t now_ms) const {
    // The own entry comes first and needs neither a studio nor an unexpired directory.
    if (colleagues.own && colleagues.own->person.text == person) return colleagues.own->display_name;
    // The directory still answers at the very instant it expires: with expiry at 1000, a now of
    // 1000 passes and 1001 does not.
    if (!studio || !colleagues.claims || colleagues.claims->expires_at_ms < now_ms) return std::nullopt;
    const directory::Member* member =
        colleagues.claims->member(directory_provider, *studio, PersonId{std::string(person)});
    if (!member) return std::nullopt;
    return member->display_name;
}

// Uses the fields as they stand now. After a change to rows, dimensions, taps or flags it must be
// called again, or drawn goes on using the old preparation. The result is const and shared, so
// copies of an Opened share one preparation.
void Opened::prepare() {
    const matching::GroupNames names = group_names_over(listed, dimensions, job);
    prepared = std::make_shared<const roster::drawing::Prepared>(
        roster::drawing::prepare(roster::drawing::Reading{listed, dimensions, taps, flags, names}));
}

SubjectsView drawn(const Opened& opened, const Asked& asked) {
    std::vector<Group> within;
    within.reserve(asked.within.size());
    for (const ipc::GroupDto& group : asked.within) within.push_back(ipc::to_domain(group));
    const matching::GroupNames names = group_names_over(opened.listed, opened.dimensions, opened.job);
    const roster::drawing::Reading reading{opened.listed, opened.dimensions, opened.taps, opened.flags, names};
    // Declared outside the branch so that a preparation made here lives as long as the reference
    // below, which points either to it or to the one held by opened.
    std::optional<roster::drawing::Prepared> made;
    if (!opened.prepared) made = roster::drawing::prepare(reading);
    const roster::drawing::Prepared& prepared = opened.prepared ? *opened.prepared : *made;
    roster::drawing::Question question{asked.query, within, ipc::to_domain(asked.order), std::nullopt};
    if (asked.group_by) question.group_by = *asked.group_by;
    // A copy, since opened is const. The count of unnamed is filled in here only for journals that
    // were read, in place of the 0 that read_both put there.
    JournalsRead journals = opened.journals;
    if (journals.state == JournalsRead::State::read) journals.unnamed = prepared.unnamed;
    return SubjectsView::of(opened.job, asked, roster::drawing::draw(reading, prepared, question), opened.pulled_at_ms,
                            journals);
}

Reading read_both(const std::filesystem::path& roster, const std::optional<JournalPlace>& journals, std::string login,
                  const sealed::SealingKey& key, JobId job, directory::Colleagues colleagues) {
    auto cached = store::cache::roster_cache::read(roster, key, login, job);
    if (!cached) return std::unexpected(refusal_of(cached.error()));
    // Refused before the journals are touched, so an empty roster costs no journal read.
    if (cached->roster.subjects.empty()) return std::unexpected(SubjectsRefusal::nobody_on_this_job);

    Opened opened;
    // Stands when no journal place is given, and also when the journals read well but without
    // vouched peers.
    opened.journals = JournalsRead::nothing_here();
    if (journals) {
        const DeviceId device{journals->device};
        auto reading = store::journal::job_reading(journals->directory, job, device);
        if (!reading) {
            // The log stays empty here, so the block below is skipped and the roster goes on with
            // no taps or flags.
            opened.journals = JournalsRead::could_not_be_read();
        } else {
            opened.log = std::move(reading->log);
            if (reading->vouched_peers) opened.journals = JournalsRead::read(0);
        }
        if (opened.log) {
            std::optional<PersonId> person;
            // Stays empty when the own colleague entry is unknown, and the tally is then made
            // without a person.
            if (colleagues.own) person = colleagues.own->person;
            const tally::JobTally tally = tally::job_tally(*opened.log, event::SessionKey{job, device}, person);
            for (const tally::SubjectMark& mark : tally.subjects) {
                const std::uint32_t taps = mark.taps();
                // Subjects without taps are left out, so a missing key in opened.taps means zero.
                if (taps == 0) continue;
                opened.taps.insert_or_assign(mark.subject, roster::drawing::Tapped{taps, latest_of(mark)});
            }
            for (const event::SubjectFlags& standing : event::standing_flags(tally.flags)) {
                std::vector<event::FlagKind> kinds;
                kinds.reserve(standing.flags.size());
                for (const event::StandingFlag& flag : standing.flags) kinds.push_back(flag.flag);
                opened.flags.insert_or_assign(standing.subject, std::move(kinds));
            }
        }
    }

    opened.studio = cached->studio;
    // Moved only now, since the cache read above needed it.
    opened.login = std::move(login);
    opened.listed = roster::Listed::everyone(std::move(cached->roster.subjects), {});
    opened.dimensions = std::move(cached->roster.dimensions);
    opened.colleagues = std::move(colleagues);
    if (journals) opened.device = journals->device;
    opened.job = job;
    opened.pulled_at_ms = cached->pulled_at_ms;
    // Must stay after every field it reads has been filled; a later assignment would not reach the
    // preparation.
    opened.prepare();
    return opened;
}

}  // namespace zev::jobs
