/*
 * Answers the photo sheet command and the three commands that change decisions: moving photos,
 * confirming one and undoing a move. The sheet is gathered from the scans, phones, colleague
 * directory and open subjects page, and simply knows less when one is lacking. A move or
 * confirmation checks login and target first, then goes through `decide`, which makes the
 * remaining checks and runs the press. Undo makes its own shorter run of checks. Refusals travel
 * back as ordinary answers holding a word, and a decision that could not be kept is also noted as
 * a fault on the scans.
 */
#include "desktop/src/app/decisions_bodies.hpp"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/app/job_work_bodies.hpp"
#include "desktop/src/decisions/sheet.hpp"
#include "desktop/src/decisions/sheet_filing.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/scan/retag.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "session/keychain/keys.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::Body;
using ipc::checked_job;
using ipc::checked_text;
using ipc::checked_texts;
using ipc::Invocation;
using ipc::over_state;
using ipc::Registry;

namespace {

// Each body here is registered through this wrapper, so they share the one service held under this
// state name.
template <class F>
Body with_job_work(F f) {
    return over_state<JobWorkService>("job_work", std::move(f));
}

// The held colleague directory as the phone naming reads it.
class HeldColleagues final : public scan::ColleagueDirectory {
public:
    // Keeps only a reference, so the claims must outlive this object; `sheet_of` declares its
    // `colleagues` before the directory for that reason.
    explicit HeldColleagues(const directory::DirectoryClaims& claims) : claims_(claims) {}
    std::int64_t expires_at_ms() const override { return claims_.expires_at_ms; }
    std::optional<std::string> member(std::string_view provider, StudioId studio,
                                      std::string_view person) const override {
        const directory::Member* found = claims_.member(provider, studio, PersonId{std::string(person)});
        return found ? std::optional(found->display_name) : std::nullopt;
    }

private:
    const directory::DirectoryClaims& claims_;
};

// The photo sheet's text of `job`: the inputs that live outside the job's
// scan folder gathered one after another (phones, tag inputs, the colleague
// directory, the open subjects page's row keys and group names, now), then
// the sheet itself. Never refuses; what cannot be had leaves less known.
std::string sheet_of(JobWorkService& s, JobId job) {
    const std::optional<std::string> login = s.jobs->whose();
    // With nobody signed in there is no login to read tags or scans under, so the answer is an
    // empty sheet.
    if (!login) return decisions::write_text(decisions::PhotoSheet::empty());
    scan::Scans& scans = *s.jobs->scans;

    decisions::SheetInputs inputs;
    inputs.job = job;
    inputs.phones = s.phones(job);
    inputs.tags = s.tag_inputs(*login, job);
    inputs.caches = &s.jobs->caches;

    // A service with no directory source set counts as one whose directory is empty.
    const directory::Colleagues colleagues = s.directory ? s.directory() : directory::Colleagues{};
    const std::map<SubjectRef, std::string> row_keys = s.subjects.row_keys(job);
    const std::optional<jobs::HeldGroupNames> held_names = s.subjects.group_names(job);
    // Kept in a local of its own because the open list below takes a pointer to it.
    const std::optional<matching::GroupNames> group_names =
        held_names ? std::optional(held_names->names()) : std::nullopt;
    // Read once, so each phone name on the sheet is judged at the same moment.
    const std::int64_t now_ms = s.jobs->session->clock().wall_ms();

    std::optional<HeldColleagues> directory;
    if (colleagues.claims) directory.emplace(*colleagues.claims);
    scan::HolderSheet holders;
    holders.studio = inputs.phones.studio;
    for (const auto& [device, person] : inputs.phones.actors)
        holders.person_of_device.emplace(device.text, person.text);
    scan::HolderView holder;
    if (colleagues.own) {
        holder.person = colleagues.own->person.text;
        holder.name = colleagues.own->display_name;
    }
    // Null when no claims are held. Otherwise it points into the local optional, which stays put
    // until the sheet is written.
    holder.directory = directory ? &*directory : nullptr;
    // Both this closure and the row key one refer to locals of this function. That holds because
    // the sheet is returned as finished text, before those locals go.
    inputs.phone_name = [&holders, &holder, now_ms](const DeviceId& device) {
        return scan::holder_name(holders, holder, device.text, now_ms);
    };
    inputs.row_key = [&row_keys](const SubjectRef& ref) -> std::optional<std::string> {
        const auto found = row_keys.find(ref);
        if (found == row_keys.end()) return std::nullopt;
        return found->second;
    };
    // With no group names held, the open list stays unset rather than being given as an empty one.
    if (held_names && group_names) inputs.open_list = matching::OpenList{held_names->pulled_at_ms, &*group_names};
    return decisions::photo_sheet_text(scans, login, std::move(inputs));
}

using decisions::Moved;
using decisions::MoveRefusal;

Moved refused(MoveRefusal::Word word) { return Moved{MoveRefusal{word, {}, {}, {}}}; }

// Keeps a refusal's "why" as the job's last fault when a decision or its
// withdrawal could not be kept.
void note_not_kept(JobWorkService& s, const std::optional<std::string_view>& why) {
    if (why) s.jobs->scans->note_fault(std::string(*why));
}

// The view points into `moved`, so it must be used while that value lives. Success and refusals
// with another word give nothing, which keeps ordinary refusals such as a running scan out of the
// fault note.
std::optional<std::string_view> not_kept(const Moved& moved) {
    const auto* refusal = std::get_if<MoveRefusal>(&moved.value);
    if (!refusal || refusal->word != MoveRefusal::Word::could_not_be_kept) return std::nullopt;
    return refusal->why;
}

std::optional<std::string_view> not_kept(const decisions::Undone& undone) {
    const auto* refusal = std::get_if<decisions::UndoRefusal>(&undone.value);
    if (!refusal || refusal->word != decisions::UndoRefusal::Word::could_not_be_kept) return std::nullopt;
    return refusal->why;
}

// A move or a confirmation once its target is known to be there: the codes'
// key where the job's sealed codes are on this machine, no scan running for
// the job, then the press over the job's scan with what matching and the
// open subjects page say.
template <class Press>
Moved decide(JobWorkService& s, const std::string& login, JobId job, Press press) {
    // A job without sealed codes on this machine needs no key; one whose key
    // cannot be had is refused with the keychain's own words kept.
    keychain::Items& items = s.jobs->session->items();
    // The key is fetched through a callback, so the keychain is asked only if the tag reading
    // calls for it. This comes before the scan check: a job that both lacks its key and has a scan
    // running answers `no_key`.
    const auto tags =
        scan::tag_inputs(*s.jobs->scans, login, job, [&items]() -> std::expected<sealed::SealingKey, std::string> {
            auto key = keychain::sealing_key(items).get();
            if (!key) return std::unexpected(key.error().message());
            return std::move(*key);
        });
    if (!tags) {
        // Noted here because this return never reaches `note_not_kept`, and the refusal itself
        // carries no reason.
        s.jobs->scans->note_fault("the key a move reads codes with: " + tags.error());
        return refused(MoveRefusal::Word::no_key);
    }
    // Checked before the scan folder is opened, so a press does not start on a folder a scan is
    // working in.
    if (s.jobs->scans->running_for(job)) return refused(MoveRefusal::Word::a_scan_is_running);
    const auto dir = scan_dir::ScanDir::of(s.jobs->scans->where().scans, login, job);
    if (!dir) return refused(MoveRefusal::Word::no_folder);
    const clock::Phones phones = s.phones(job);
    const photo::Tagging tagging =
        photo::Tagging::read(s.jobs->where.rosters, login, job, tags->prefix, tags->key, s.jobs->caches);
    const std::optional<jobs::HeldGroupNames> held = s.subjects.group_names(job);
    const std::optional<matching::GroupNames> names = held ? std::optional(held->names()) : std::nullopt;
    // The filing borrows the phones, tagging and names above, so it is good only within this call.
    // Row keys are looked up on the subjects page when asked for, not copied beforehand.
    const decisions::SheetFiling filing(
        job, phones, tagging, [&s, job](std::string_view row_key) { return s.subjects.reference_of(job, row_key); },
        names ? &*names : nullptr);
    // A standard exception from the press becomes a `could_not_be_kept` refusal naming the job, so
    // the page still gets an answer. For job 7 and the message "disk full" the reason reads "a
    // move on job 7: disk full".
    Moved moved = [&] {
        try {
            return press(*dir, phones, filing, s.jobs->session->clock().wall_ms());
        } catch (const std::exception& e) {
            return Moved{MoveRefusal{MoveRefusal::Word::could_not_be_kept,
                                     {},
                                     std::string("a move on job ") + std::to_string(job.value) + ": " + e.what(),
                                     {}}};
        }
    }();
    note_not_kept(s, not_kept(moved));
    return moved;
}

// A row key that names nobody on the open list.
bool nobody_at(JobWorkService& s, JobId job, const std::string& row_key) {
    return !s.subjects.reference_of(job, row_key).has_value();
}

void register_move_bodies(Registry& registry) {
    registry.add(
        "move_photos", with_job_work([](JobWorkService& s, Invocation& inv) {
            const JobId job = checked_job(inv);
            const auto photos = checked_texts(inv, "photos");
            // Absent or null: the photos are filed under nobody.
            const json::Value* to_value = inv.argument("to");
            // Stays empty when the photos are to be filed under nobody, which is different from a
            // target that cannot be read: that one is refused as an invalid argument.
            std::optional<decisions::MoveTarget> to;
            if (to_value && !to_value->is_null()) {
                auto read = decisions::read_move_target(*to_value);
                if (!read) return inv.invalid("to", read.error());
                to = *read;
            }
            const auto login = s.jobs->whose();
            if (!login) return Answer::value(decisions::write_json(refused(MoveRefusal::Word::no_login)));
            // Only a target of kind `name` holds a row key to look up. Other kinds, and no target
            // at all, go straight on to `decide`.
            if (to && to->kind == decisions::MoveTarget::Kind::name && nobody_at(s, job, to->key))
                return Answer::value(decisions::write_json(refused(MoveRefusal::Word::nobody_there)));
            // The press captures by reference, which is sound because `decide` runs it before
            // returning.
            return Answer::value(decisions::write_json(decide(
                s, *login, job,
                [&](const scan_dir::ScanDir& dir, const clock::Phones& phones, const decisions::Filing& filing,
                    std::int64_t now) { return s.decisions.move_photos(dir, photos, to, phones, filing, now); })));
        }));
    registry.add(
        "confirm_photo", with_job_work([](JobWorkService& s, Invocation& inv) {
            const JobId job = checked_job(inv);
            const auto photo = checked_text(inv, "photo");
            const auto to = checked_text(inv, "to");
            const auto login = s.jobs->whose();
            if (!login) return Answer::value(decisions::write_json(refused(MoveRefusal::Word::no_login)));
            // A confirmation's `to` is a plain row key, so unlike a move it is looked up in each
            // case.
            if (nobody_at(s, job, to))
                return Answer::value(decisions::write_json(refused(MoveRefusal::Word::nobody_there)));
            return Answer::value(decisions::write_json(decide(
                s, *login, job,
                [&](const scan_dir::ScanDir& dir, const clock::Phones& phones, const decisions::Filing& filing,
                    std::int64_t now) { return s.decisions.confirm_photo(dir, photo, to, phones, filing, now); })));
        }));
    registry.add(
        "undo_move", with_job_work([](JobWorkService& s, Invocation& inv) {
            const JobId job = checked_job(inv);
            auto press = decisions::read_press(*inv.argument("press"));
            if (!press) return inv.invalid("press", press.error());
            using decisions::UndoRefusal;
            const auto undo_refused = [](UndoRefusal::Word word) {
                return Answer::value(decisions::write_json(decisions::Undone{UndoRefusal{word, {}}}));
            };
            const auto login = s.jobs->whose();
            if (!login) return undo_refused(UndoRefusal::Word::no_login);
            // Undo picks out the earlier press by photo and time, so it needs no codes' key,
            // phones or filing, and does not go through `decide`. Its checks keep the same order:
            // login, running scan, then folder.
            if (s.jobs->scans->running_for(job)) return undo_refused(UndoRefusal::Word::a_scan_is_running);
            const auto dir = scan_dir::ScanDir::of(s.jobs->scans->where().scans, *login, job);
            if (!dir) return undo_refused(UndoRefusal::Word::no_folder);
            // Exceptions are turned into a refusal as in `decide`, with the wording "an undo on
            // job" so the noted fault tells the two apart.
            decisions::Undone undone = [&] {
                try {
                    return s.decisions.undo_move(*dir, press->photo, press->at_ms, s.jobs->session->clock().wall_ms());
                } catch (const std::exception& e) {
                    return decisions::Undone{
                        UndoRefusal{UndoRefusal::Word::could_not_be_kept,
                                    std::string("an undo on job ") + std::to_string(job.value) + ": " + e.what()}};
                }
            }();
            note_not_kept(s, not_kept(undone));
            return Answer::value(decisions::write_json(undone));
        }));
}

}  // namespace

void register_decisions_bodies(Registry& registry) {
    register_move_bodies(registry);
    registry.add("photo_sheet", with_job_work([](JobWorkService& s, Invocation& inv) {
                     // `sheet_of` returns finished text even with nobody signed in, so this body
                     // has no refusal branch.
                     return Answer{true, sheet_of(s, checked_job(inv))};
                 }));
}

}  // namespace zev::app
