/*
 * Turns one walk of a login's rosters folder into a row per listed job, then into wire records and
 * JSON. Rosters::holdings picks the folder and the journal root, scanned does the walk, and
 * holding decides a row from that snapshot without going back to disk. The finished rows go to
 * keep_for_menu as well as to the caller. The to_json functions pass through to_wire, so the
 * spelling of fields and words stays with the wire types.
 */
#include "desktop/src/jobs/holdings.hpp"

#include "desktop/src/jobs/rosters.hpp"
#include "store/fs/paths.hpp"
#include "wire/records.hpp"

namespace zev::jobs {

// A two-way choice: a control added to the enum later would go out as remove_from_device until it
// is given its own case here.
wire::CloseControlDto to_wire(CloseControl control) {
    return control == CloseControl::done ? wire::CloseControlDto::done : wire::CloseControlDto::remove_from_device;
}

// The control travels with finish alone; for download and reopen the placeholder stored in the
// offer is dropped.
wire::RowOffer to_wire(const RowOffer& offer) {
    switch (offer.act) {
        case RowOffer::Act::download:
            return wire::RowOffer::download();
        case RowOffer::Act::reopen:
            return wire::RowOffer::reopen();
        case RowOffer::Act::finish:
            return wire::RowOffer::finish({.control = to_wire(offer.control)});
    }
    // Reached when act holds a value outside the enum. The switch has no default, so a compiler
    // that warns on unhandled enumerators can point at a new act.
    return wire::RowOffer::download();
}

json::Out to_json(const RowOffer& offer) { return wire::to_json(to_wire(offer)); }

std::string_view word(CloseControl control) { return wire::word(to_wire(control)); }

wire::Standing to_wire(Standing standing) {
    switch (standing) {
        case Standing::unknown:
            return wire::Standing::unknown;
        case Standing::absent:
            return wire::Standing::absent;
        case Standing::held:
            return wire::Standing::held;
        case Standing::held_and_closed:
            return wire::Standing::held_and_closed;
        case Standing::closed_and_empty:
            return wire::Standing::closed_and_empty;
    }
    // The fallback is unknown because it claims nothing about whether the names are here.
    return wire::Standing::unknown;
}

wire::JobHolding to_wire(const JobHolding& holding) {
    // Absent values stay empty optionals all the way to the wire, so a missing count is not
    // confused with a count of 0.
    std::optional<wire::SubjectsCount> subjects;
    if (holding.subjects)
        subjects = wire::SubjectsCount{.from = holding.subjects->from == SubjectsCount::From::counted
                                                   ? wire::CountFrom::counted
                                                   : wire::CountFrom::estimated,
                                       .count = holding.subjects->count};
    std::optional<wire::CloseControlDto> closed_by;
    if (holding.closed_by) closed_by = to_wire(*holding.closed_by);
    std::optional<wire::RowOffer> offer;
    if (holding.offer) offer = to_wire(*holding.offer);
    return {.job = holding.job.value,
            .state = to_wire(holding.state),
            .subjects = subjects,
            .pulledAtMs = holding.pulled_at_ms,
            .closedAtMs = holding.closed_at_ms,
            .closedBy = closed_by,
            .offer = std::move(offer),
            .openable = holding.openable,
            .colleaguesTaps = holding.colleagues_taps};
}

std::string_view word(Standing standing) { return wire::word(to_wire(standing)); }

json::Out to_json(const JobHolding& holding) { return wire::to_json(to_wire(holding)); }

wire::Holdings to_wire(const Holdings& holdings) {
    std::vector<wire::JobHolding> jobs;
    jobs.reserve(holdings.jobs.size());
    for (const JobHolding& row : holdings.jobs) jobs.push_back(to_wire(row));
    return {.reading = holdings.reading, .jobs = std::move(jobs), .couldNotBeRead = holdings.could_not_be_read};
}

json::Out to_json(const Holdings& holdings) { return wire::to_json(to_wire(holdings)); }

// All or nothing: a failed walk returns no jobs and could_not_be_read set, which holding needs to
// tell a folder that would not read from a job with no roster.
Scanned scanned(const std::filesystem::path& account_folder, const std::optional<std::filesystem::path>& journal_root) {
    Scanned out;
    if (journal_root) {
        auto found = store::retention::scan_device(account_folder, *journal_root);
        if (!found) {
            out.could_not_be_read = true;
            return out;
        }
        // Set after the walk has succeeded, because holding takes it as leave to choose a finish
        // control from the work and taps figures.
        out.journals_known = true;
        // The peers figure is reduced to a yes or no: 3 gives true, 0 gives false.
        for (auto& device : *found)
            out.jobs.push_back(ScannedJob{std::move(device.listing), device.journal.work, device.peers != 0});
        return out;
    }
    auto found = store::retention::scan(account_folder);
    if (!found) {
        out.could_not_be_read = true;
        return out;
    }
    // The 0 and false here mean not looked at, not none found. journals_known stays false, so
    // holding does not pick a finish control from them.
    for (auto& listing : *found) out.jobs.push_back(ScannedJob{std::move(listing), 0, false});
    return out;
}

// Works in two halves: the state fixes the standing, the offer and whether the row opens; then the
// count and the instants are filled in from whatever was found.
JobHolding holding(const Job& job, const Scanned& scanned) {
    using State = store::retention::ListingState;
    // Points into scanned.jobs, which outlives this call. The first entry with the job's id wins,
    // and null means the walk had none.
    const ScannedJob* found = nullptr;
    for (const ScannedJob& entry : scanned.jobs) {
        if (entry.listing.job == job.id) {
            found = &entry;
            break;
        }
    }
    JobHolding row;
    row.job = job.id;
    // A job missing from the walk is read two ways. After a good walk it has no roster and the row
    // offers a download; after a failed walk nothing is known, so the row must not say absent.
    const State state =
        found ? found->listing.state : (scanned.could_not_be_read ? State::unreadable : State::no_roster);
    const bool names = found && found->listing.holds_names;
    switch (state) {
        // The offer stays empty and openable stays false: with the state unknown there is no act
        // to choose.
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
                // The pointer cannot be null here, since the fallback above yields unreadable or
                // no_roster, not held. Work 0 with colleagues' taps gives done, work 2 without
                // taps gives done, and work 0 without taps gives remove_from_device.
                const bool work = found->work > 0 || found->colleagues_taps;
                row.offer = RowOffer::finish(work ? CloseControl::done : CloseControl::remove_from_device);
            }
            break;
        case State::ended:
            // An ended job can still have its names on disk. With them it can be reopened and
            // opened as it stands; without them the roster has to be downloaded again.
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
    // A count from disk beats the estimate: 212 held against an estimate of 240 gives counted 212.
    // The test is for presence, so a counted 0 also wins. With neither, subjects stays empty.
    if (found && found->listing.subjects)
        row.subjects = SubjectsCount{SubjectsCount::From::counted, *found->listing.subjects};
    else if (job.estimated_subjects)
        row.subjects = SubjectsCount{SubjectsCount::From::estimated, *job.estimated_subjects};
    if (found) {
        row.pulled_at_ms = found->listing.roster_pulled_at_ms;
        // The closing instant and its control are set together or not at all. The store has its
        // own CloseControl type, translated here to the one rows use.
        if (found->listing.closing) {
            row.closed_at_ms = found->listing.closing->at_ms;
            row.closed_by = found->listing.closing->control == store::cache::roster_cache::CloseControl::done
                                ? CloseControl::done
                                : CloseControl::remove_from_device;
        }
        row.colleagues_taps = found->colleagues_taps;
    }
    return row;
}

Holdings Rosters::holdings(const std::vector<Job>& listed, const std::optional<std::string>& login, MachineKeys& keys) {
    Holdings out;
    // Taken before the login check, so the empty reply given without a login carries a reading
    // number too.
    out.reading = next_reading();
    if (!login) return out;
    std::optional<std::filesystem::path> journal_root;
    // The first test is that the keychain answered, the second that a key is filed. If either
    // fails the walk runs without a journal root, and held rows then come out with no finish
    // offer.
    if (const auto device = keys.filed_public_key(); device && *device)
        journal_root = where_.journal_root((*device)->compressed());
    // A login that is not one safe path component names no folder: nothing
    // can be listed for it.
    const Scanned found =
        fs::is_safe_component(*login) ? scanned(where_.rosters / *login, journal_root) : Scanned{{}, true, false};
    // Rows follow the order of the listed jobs. A roster on disk whose job is not listed gets no
    // row.
    for (const Job& job : listed) out.jobs.push_back(holding(job, found));
    out.could_not_be_read = found.could_not_be_read;
    keep_for_menu(out.reading, out.jobs);
    return out;
}

}  // namespace zev::jobs
