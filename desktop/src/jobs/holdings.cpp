#include "desktop/src/jobs/holdings.hpp"

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/jobs/rosters.hpp"
#include "store/fs/paths.hpp"
#include "wire/records.hpp"

namespace zev::jobs {

std::string_view word(Standing standing) {
    switch (standing) {
        case Standing::unknown:
            return contract::Standing::unknown;
        case Standing::absent:
            return contract::Standing::absent;
        case Standing::held:
            return contract::Standing::held;
        case Standing::held_and_closed:
            return contract::Standing::held_and_closed;
        case Standing::closed_and_empty:
            return contract::Standing::closed_and_empty;
    }
    return contract::Standing::unknown;
}

std::string_view word(CloseControl control) {
    return control == CloseControl::done ? contract::CloseControlDto::done
                                         : contract::CloseControlDto::remove_from_device;
}

wire::CloseControlDto to_wire(CloseControl control) {
    return control == CloseControl::done ? wire::CloseControlDto::done : wire::CloseControlDto::remove_from_device;
}

wire::RowOffer to_wire(const RowOffer& offer) {
    switch (offer.act) {
        case RowOffer::Act::download:
            return wire::RowOffer::download();
        case RowOffer::Act::reopen:
            return wire::RowOffer::reopen();
        case RowOffer::Act::finish:
            return wire::RowOffer::finish({.control = to_wire(offer.control)});
    }
    return wire::RowOffer::download();
}

json::Out to_json(const RowOffer& offer) { return wire::to_json(to_wire(offer)); }

json::Out to_json(const JobHolding& holding) {
    using K = contract::JobHolding;
    contract::Object<K> out;
    out[K::job] = holding.job.value;
    out[K::state] = std::string(word(holding.state));
    if (holding.subjects) {
        using C = contract::SubjectsCount;
        contract::Object<C> subjects;
        subjects[C::from] =
            contract::out(holding.subjects->from == SubjectsCount::From::counted ? contract::CountFrom::counted
                                                                                 : contract::CountFrom::estimated);
        subjects[C::count] = holding.subjects->count;
        out[K::subjects] = std::move(subjects).done();
    } else {
        out[K::subjects] = nullptr;
    }
    out[K::pulledAtMs] = wire::to_json(holding.pulled_at_ms);
    out[K::closedAtMs] = wire::to_json(holding.closed_at_ms);
    out[K::closedBy] = holding.closed_by ? json::Out(std::string(word(*holding.closed_by))) : json::Out(nullptr);
    out[K::offer] = holding.offer ? to_json(*holding.offer) : json::Out(nullptr);
    out[K::openable] = holding.openable;
    out[K::colleaguesTaps] = holding.colleagues_taps;
    return std::move(out).done();
}

json::Out to_json(const Holdings& holdings) {
    using K = contract::Holdings;
    contract::Object<K> out;
    out[K::reading] = holdings.reading;
    json::Out jobs = json::Out::array();
    for (const JobHolding& row : holdings.jobs) jobs.push_back(to_json(row));
    out[K::jobs] = std::move(jobs);
    out[K::couldNotBeRead] = holdings.could_not_be_read;
    return std::move(out).done();
}

Scanned scanned(const std::filesystem::path& account_folder, const std::optional<std::filesystem::path>& journal_root) {
    Scanned out;
    if (journal_root) {
        auto found = store::roster_cache::scan_device(account_folder, *journal_root);
        if (!found) {
            out.could_not_be_read = true;
            return out;
        }
        out.journals_known = true;
        for (auto& device : *found)
            out.jobs.push_back(ScannedJob{std::move(device.listing), device.journal.work, device.peers != 0});
        return out;
    }
    auto found = store::roster_cache::scan(account_folder);
    if (!found) {
        out.could_not_be_read = true;
        return out;
    }
    for (auto& listing : *found) out.jobs.push_back(ScannedJob{std::move(listing), 0, false});
    return out;
}

JobHolding holding(const Job& job, const Scanned& scanned) {
    using State = store::roster_cache::ListingState;
    const ScannedJob* found = nullptr;
    for (const ScannedJob& entry : scanned.jobs) {
        if (entry.listing.job == job.id) {
            found = &entry;
            break;
        }
    }
    JobHolding row;
    row.job = job.id;
    const State state =
        found ? found->listing.state : (scanned.could_not_be_read ? State::unreadable : State::no_roster);
    const bool names = found && found->listing.holds_names;
    switch (state) {
        case State::unreadable:
            row.state = Standing::unknown;
            break;
        case State::no_roster:
            row.state = Standing::absent;
            row.offer = RowOffer::download();
            break;
        case State::held:
            row.state = Standing::held;
            row.openable = true;
            // Without this device's journal facts the control cannot be drawn.
            if (scanned.journals_known) {
                const bool work = found->work > 0 || found->colleagues_taps;
                row.offer = RowOffer::finish(work ? CloseControl::done : CloseControl::remove_from_device);
            }
            break;
        case State::ended:
            if (names) {
                row.state = Standing::held_and_closed;
                row.offer = RowOffer::reopen();
                row.openable = true;
            } else {
                row.state = Standing::closed_and_empty;
                row.offer = RowOffer::download();
            }
            break;
    }
    if (found && found->listing.subjects)
        row.subjects = SubjectsCount{SubjectsCount::From::counted, *found->listing.subjects};
    else if (job.estimated_subjects)
        row.subjects = SubjectsCount{SubjectsCount::From::estimated, *job.estimated_subjects};
    if (found) {
        row.pulled_at_ms = found->listing.roster_pulled_at_ms;
        if (found->listing.closing) {
            row.closed_at_ms = found->listing.closing->at_ms;
            row.closed_by = found->listing.closing->control == store::roster_cache::CloseControl::done
                                ? CloseControl::done
                                : CloseControl::remove_from_device;
        }
        row.colleagues_taps = found->colleagues_taps;
    }
    return row;
}

Holdings Rosters::holdings(const std::vector<Job>& listed, const std::optional<std::string>& login, MachineKeys& keys) {
    Holdings out;
    out.reading = next_reading();
    if (!login) return out;
    std::optional<std::filesystem::path> journal_root;
    if (const auto device = keys.filed_public_key(); device && *device)
        journal_root = where_.journal_root((*device)->compressed());
    // A login that is not one safe path component names no folder: nothing
    // can be listed for it.
    const Scanned found =
        fs::is_safe_component(*login) ? scanned(where_.rosters / *login, journal_root) : Scanned{{}, true, false};
    for (const Job& job : listed) out.jobs.push_back(holding(job, found));
    out.could_not_be_read = found.could_not_be_read;
    keep_for_menu(out.reading, out.jobs);
    return out;
}

}  // namespace zev::jobs
