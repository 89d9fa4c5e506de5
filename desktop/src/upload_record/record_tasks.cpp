/*
 * Does short pieces of work on upload records through their ledger handles. Confirming keeps the
 * handle's lock from the write to the read, and the subject lookup turns a failed step into an
 * empty map. Setting a record aside runs under the machine's job slot and ends in an outcome,
 * which to_wire turns into the reply.
 */
#include "desktop/src/upload_record/record_tasks.hpp"

#include <array>
#include <limits>

#include "wire/records.hpp"
#include "desktop/src/scan_dir/scan_dir.hpp"
#include "core/support/try.hpp"

namespace zev::upload::ledger {

LedgerResult<Record> confirm(UploadLedger& shared, std::int64_t press_at_ms, std::uint64_t frames,
                             const Event::Planned& planned) {
    auto held = shared.lock();
    std::array<Event, 2> rows = {Event(Event::Begun{frames}), Event(planned)};
    ZEV_TRY(shared.write_serially(held, rows, press_at_ms, true));
    return shared.read();
}

std::map<PasswordId, SubjectId> passwords_named(Ledgers& ledgers, const std::filesystem::path& scans_root,
                                                std::string_view login, JobId job) {
    auto dir = scan_dir::ScanDir::of(scans_root, login, job);
    if (!dir) return {};
    auto record = ledgers.of(dir->path())->read();
    if (!record) return {};
    return record->subjects;
}

wire::SetAside SetAside::to_wire() const {
    using W = wire::SetAsideOutcome;
    // Indexed by the value of Outcome, so both lists must keep one order: no_login is 3 and picks
    // W::no_login.
    static constexpr W words[] = {W::set_aside, W::nothing_to_set_aside, W::a_scan_is_running, W::no_login,
                                  W::could_not};
    wire::SetAside out{.outcome = words[static_cast<std::size_t>(outcome)]};
    if (outcome == Outcome::could_not) out.why = why;
    return out;
}

json::Out SetAside::to_json() const { return wire::to_json(to_wire()); }

SetAside set_aside_upload_record(SetAsideNeeds& needs, Ledgers& ledgers, JobId job) {
    auto login = needs.whose();
    if (!login) return SetAside{SetAside::Outcome::no_login, {}};
    // A login that cannot name a folder has no records to set aside.
    auto dir = scan_dir::ScanDir::of(needs.scans_root(), *login, job);
    if (!dir) return SetAside{SetAside::Outcome::no_login, {}};
    // Waiting comes first because take_slot never waits; if the slot is still held afterwards, the
    // answer is a_scan_is_running.
    needs.settled();
    // Lives until the function returns, so the slot stays held while the record is moved.
    std::shared_ptr<void> slot = needs.take_slot(job);
    if (!slot) return SetAside{SetAside::Outcome::a_scan_is_running, {}};
    auto moved = ledgers.of(dir->path())->set_aside(needs.clock().wall_ms());
    // An error means the move failed; a false value means there was nothing to move.
    if (!moved) return SetAside{SetAside::Outcome::could_not, moved.error().message()};
    if (!*moved) return SetAside{SetAside::Outcome::nothing_to_set_aside, {}};
    return SetAside{SetAside::Outcome::set_aside, {}};
}

}  // namespace zev::upload::ledger
