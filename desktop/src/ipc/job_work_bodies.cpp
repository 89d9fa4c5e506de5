/*
 * Builds the service behind the job commands and registers the bodies that use it: subjects, the
 * photo sheet, calibration, moves, flags and stopping a scan. A body reads its arguments first and
 * refuses if one does not read; only then does it ask for the login, the keys or the journals it
 * needs. Moves and confirmations share one path that gathers these in a fixed order and stops at
 * the first that is lacking. Several helpers lend references to locals or to the service, so what
 * they build has to be used up within the call.
 */
#include "desktop/src/ipc/job_work_bodies.hpp"

#include <cstdlib>
#include <string>

#include "desktop/src/config/configured.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/peer_files.hpp"
#include "desktop/src/jobs/subjects_view.hpp"
#include "desktop/src/scan/calibration_commands.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/retag.hpp"
#include "desktop/src/scan/sheet.hpp"
#include "desktop/src/scan/sheet_filing.hpp"
#include "desktop/src/scan/thumbnails.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "session/keychain/keys.hpp"
#include "store/peers/phones.hpp"

namespace zev::ipc {

// Reads a key written as exactly 64 hex digits, upper or lower case; any other length or character
// gives none, never a partly filled key. The length is tested first because the loop indexes the
// text without looking at its end.
std::optional<DirectoryKey> directory_key_of(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // Minus one cannot be a digit's value, so it marks a character that is not hex.
        return -1;
    };
    DirectoryKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits make one byte, the first being the high half: "A7" gives 10 and 7, so 10 * 16
        // + 7 = 167.
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

// A configured text that is not 64 hex digits counts as no key at all, the same as when none is
// given to the service.
std::optional<DirectoryKey> configured_directory_key() { return directory_key_of(config::configured().directory_key); }

namespace {

// Without a key no held directory can be checked: nobody is named from it.
jobs::Subjects::Directory directory_of(keychain::Items& items, const std::optional<DirectoryKey>& key) {
    if (!key) return [] { return directory::Colleagues{}; };
    return jobs::held_directory_of(items, *key);
}

}  // namespace

// The later initialisers read the member `jobs`, because `j` has already been moved from. Members
// are initialised in the order they are declared, so `jobs` must stay declared ahead of those
// built from it, and `directory` ahead of `subjects`. `doors` gets a plain pointer to the jobs'
// state, which is good for as long as this service holds its shared one.
JobWorkService::JobWorkService(std::shared_ptr<JobsService> j, std::optional<DirectoryKey> directory_key)
    : jobs(std::move(j)),
      directory_key(directory_key),
      directory(directory_of(jobs->session->items(), directory_key)),
      subjects(jobs->where, directory),
      doors([service = jobs.get()] { return service->whose(); }, jobs->session->items()),
      flags(jobs->where) {}

std::shared_ptr<JobWorkService> JobWorkService::open(std::shared_ptr<JobsService> jobs,
                                                     std::optional<DirectoryKey> directory_key) {
    return std::shared_ptr<JobWorkService>(new JobWorkService(std::move(jobs), directory_key));
}

// Reads the journals under the root that belongs to this device's key, in a folder named by the
// job's number: job 42 is read from "42". Without a device key that root cannot be worked out, so
// the answer is an empty `Phones` and callers go on with no phones known.
Phones JobWorkService::phones(JobId job) {
    const auto key = doors.device_key();
    if (!key) return Phones{};
    return phones::read(jobs->where.journal_root(*key) / std::to_string(job.value), job);
}

// Never fails: when the inputs cannot be read, the provider's own are used in their place. That
// suits showing and scanning; `decide` calls the scan's function directly instead, since a move
// must not go ahead on such a fallback.
scan::TagInputs JobWorkService::tag_inputs(std::string_view login, JobId job) {
    // A codes file whose key cannot be had is read as if there were none.
    const scan::SealingKeyOf sealing_key = [this]() -> std::expected<sealed::SealingKey, std::string> {
        auto key = doors.sealing_key();
        if (!key) return std::unexpected(std::string("the roster key is not on this machine"));
        return std::move(*key);
    };
    return scan::tag_inputs(*jobs->scans, login, job, sealing_key)
        .value_or(scan::TagInputs::of_the_provider(std::nullopt));
}

std::shared_ptr<scan::thumbs::SchemeHost> thumb_host(std::shared_ptr<JobsService> jobs) {
    // The reference is taken before `jobs` is moved into the lambda below; afterwards the
    // parameter is empty and could not be dereferenced.
    scan::Scans& scans = *jobs->scans;
    // The host keeps the jobs' state alive through its login lookup.
    return std::make_shared<scan::ScansThumbHost>(scans, [jobs = std::move(jobs)] { return jobs->whose(); });
}

namespace {

// The bodies here all find their service through this one wrapper, under the same state name that
// the folder commands use.
template <class F>
Body with_job_work(F f) {
    return over_state<JobWorkService>("job_work", std::move(f));
}


// Makes the body for both `subjects` and `reread_subjects`; the flag picks the words of the
// refusal and is passed on to `one_job`.
Body one_job_body(bool reread) {
    return with_job_work([reread](JobWorkService& s, Invocation& inv) {
        const auto job = job_of(inv);
        const json::Value* asked_value = inv.argument("asked");
        // `asked` may be left out, which means a default `Asked`. One that is sent but does not
        // read is refused, so a malformed request is not mistaken for a plain one.
        auto asked = asked_value ? jobs::read_asked(*asked_value) : json::Result<jobs::Asked>(jobs::Asked{});
        if (!job || !asked)
            return Answer::refusal(reread ? "invalid args for command `reread_subjects`"
                                          : "invalid args for command `subjects`");
        // `write_text` already gives the finished text, so the answer is built from it directly
        // instead of going through `Answer::value`.
        return Answer{true, jobs::write_text(jobs::one_job(s.subjects, s.doors, *job, *asked, reread))};
    });
}


// Reads a whole number of 64 bits; a missing argument and one of another kind both give none, and
// the callers refuse on either.
std::optional<std::int64_t> instant_of(const Invocation& inv, std::string_view key) {
    const json::Value* v = inv.argument(key);
    if (!v) return std::nullopt;
    auto read = json::read_i64(*v);
    return read ? std::optional(*read) : std::nullopt;
}

// What every calibration command gathers: the signed-in login and the job's
// phones as the journals beside this machine's own tell, read only when the
// command needs them.
scan::CalibrationCall calibration_call(JobWorkService& s, JobId job) {
    scan::CalibrationCall call;
    call.login = s.jobs->whose();
    call.job = job;
    // Holds the service by reference, so the call may be used only while the command runs and must
    // not be stored.
    call.phones = [&s, job]() -> Phones { return s.phones(job); };
    return call;
}

// A calibration command's body: the job read, then `f` over the job's scans.
template <class F>
Body calibration_body(std::string_view name, F f) {
    // `f` returns none when one of its own arguments does not read, and that becomes the refusal
    // here. The lambdas below therefore never build a refusal themselves, and an outcome of the
    // calibration itself has to come back as a written value, not as none.
    return with_job_work([name = std::string(name), f](JobWorkService& s, Invocation& inv) -> Answer {
        const auto job = job_of(inv);
        if (!job) return Answer::refusal("invalid args `job` for command `" + name + "`");
        auto answer = f(*s.jobs->scans, calibration_call(s, *job), inv);
        if (!answer) return Answer::refusal("invalid args for command `" + name + "`");
        return Answer::value(*answer);
    });
}

void add_calibration_bodies(Bodies& bodies) {
    using Reply = std::optional<json::Out>;
    bodies.insert_or_assign(
        "calibration_candidates",
        calibration_body(
            "calibration_candidates",
            [](scan::Scans& scans, const scan::CalibrationCall& call, Invocation& inv) -> Reply {
                const auto body = text_of(inv, "body");
                const auto device = text_of(inv, "device");
                const auto at_ms = instant_of(inv, "atMs");
                const json::Value* whole_day_value = inv.argument("wholeDay");
                // The false is only there to give the expression a value: `wholeDay` is required,
                // and the test below refuses the call when it is missing.
                auto whole_day = whole_day_value ? json::read_bool(*whole_day_value) : json::Result<bool>(false);
                if (!body || !device || !at_ms || !whole_day_value || !whole_day) return std::nullopt;
                return scan::write_json(scan::calibration_candidates(scans, call, *body, *device, *at_ms, *whole_day));
            }));
    bodies.insert_or_assign(
        "try_photo_as_calibration",
        calibration_body("try_photo_as_calibration",
                         [](scan::Scans& scans, const scan::CalibrationCall& call, Invocation& inv) -> Reply {
                             const auto photo = text_of(inv, "photo");
                             if (!photo) return std::nullopt;
                             return scan::write_json(scan::try_photo_as_calibration(scans, call, *photo));
                         }));
    bodies.insert_or_assign(
        "read_calibration_by_eye",
        calibration_body("read_calibration_by_eye",
                         [](scan::Scans& scans, const scan::CalibrationCall& call, Invocation& inv) -> Reply {
                             auto photo = text_of(inv, "photo");
                             auto device = text_of(inv, "device");
                             auto hh_mm_ss = text_of(inv, "hhMmSs");
                             if (!photo || !device || !hh_mm_ss) return std::nullopt;
                             // The three texts have the same type and go in by position, so
                             // swapping two of them would still compile. Keep them in the order of
                             // `ByEye`'s fields.
                             return scan::write_json(scan::read_calibration_by_eye(
                                 scans, call,
                                 scan::ByEye{std::move(*photo), std::move(*device), std::move(*hh_mm_ss)}));
                         }));
    bodies.insert_or_assign(
        "designate_calibration_photo",
        calibration_body("designate_calibration_photo",
                         [](scan::Scans& scans, const scan::CalibrationCall& call, Invocation& inv) -> Reply {
                             const auto photo = text_of(inv, "photo");
                             if (!photo) return std::nullopt;
                             return scan::write_json(scan::designate_calibration_photo(scans, call, *photo));
                         }));
    bodies.insert_or_assign(
        "dismiss_screen",
        calibration_body("dismiss_screen",
                         [](scan::Scans& scans, const scan::CalibrationCall& call, Invocation& inv) -> Reply {
                             const auto session = text_of(inv, "session");
                             if (!session) return std::nullopt;
                             return scan::write_json(scan::dismiss_screen(scans, call, *session));
                         }));
    bodies.insert_or_assign(
        "set_calibration_photos",
        calibration_body("set_calibration_photos",
                         [](scan::Scans& scans, const scan::CalibrationCall& call, Invocation& inv) -> Reply {
                             auto body = text_of(inv, "body");
                             auto device = text_of(inv, "device");
                             const auto at_ms = instant_of(inv, "atMs");
                             const json::Value* photos_value = inv.argument("photos");
                             // The pointer is tested before the list is read, because reading
                             // dereferences it; the list is then checked in a step of its own.
                             if (!body || !device || !at_ms || !photos_value) return std::nullopt;
                             auto photos = json::read_array(*photos_value, json::read_string);
                             if (!photos) return std::nullopt;
                             // The pass is put together from the body, the device and the instant,
                             // by position. The first two are moved out of their optionals, so
                             // they must not be read after this.
                             return scan::write_json(scan::set_calibration_photos(
                                 scans, call, scan::Pass{std::move(*body), std::move(*device), *at_ms}, *photos));
                         }));
}

// Stopping the job's scan: a pause keeps what was read, a cancel erases it
// (or refuses while the folder holds work that would be lost).
void add_scan_stop_bodies(Bodies& bodies) {
    bodies.insert_or_assign("pause_scan", with_job_work([](JobWorkService& s, Invocation& inv) {
                                const auto job = job_of(inv);
                                if (!job) return Answer::refusal("invalid args `job` for command `pause_scan`");
                                // Takes neither a login nor the counts the page warned of, as
                                // nothing read so far is erased.
                                return Answer::value(scan::write_json(scan::pause_scan(*s.jobs->scans, *job)));
                            }));
    bodies.insert_or_assign("cancel_scan", with_job_work([](JobWorkService& s, Invocation& inv) {
                                const auto job = job_of(inv);
                                auto warned = upload::ledger::UploadLeftDto::read_warned(inv.argument("warned"));
                                // `warned` fails this test only when it does not read. Reading as
                                // no counts is fine and leaves `left` empty below, which tells
                                // `cancel_scan` that no warning was given.
                                if (!job || !warned) return Answer::refusal("invalid args for command `cancel_scan`");
                                std::optional<scan::UploadLeft> left;
                                if (*warned) left = scan::UploadLeft{(*warned)->to_fix, (*warned)->failed};
                                // The callback captures the jobs' state by shared pointer, so it
                                // does not depend on this call's service reference.
                                return Answer::value(scan::write_json(
                                    scan::cancel_scan(*s.jobs->scans, s.jobs->whose(), *job, left, s.jobs->records,
                                                      [jobs = s.jobs](JobId moved) { jobs->row_may_have_moved(moved); })));
                            }));
}

// The held colleague directory as the phone naming reads it.
class HeldColleagues final : public scan::ColleagueDirectory {
public:
    // Keeps a reference only: the claims must outlive this object, as they do in `sheet_of`, where
    // both are locals and the claims are declared first.
    explicit HeldColleagues(const directory::DirectoryClaims& claims) : claims_(claims) {}
    std::int64_t expires_at_ms() const override { return claims_.expires_at_ms; }
    std::optional<std::string> member(std::string_view provider, StudioId studio,
                                      std::string_view person) const override {
        // The lookup gives a null pointer for somebody the directory does not hold; that becomes
        // none, so the caller can tell an unknown person from one with a name.
        const directory::Member* found = claims_.member(provider, studio, PersonId{std::string(person)});
        return found ? std::optional(found->display_name) : std::nullopt;
    }

private:
    const directory::DirectoryClaims& claims_;
};

// The photo sheet of `job`: the inputs that live outside the job's scan
// folder gathered one after another (phones, tag inputs, the colleague
// directory, the open subjects page's row keys and group names, now), then
// the sheet itself. Never refuses; what cannot be had leaves less known.
scan::PhotoSheet sheet_of(JobWorkService& s, JobId job) {
    const std::optional<std::string> login = s.jobs->whose();
    // With nobody signed in, the empty sheet is returned before any journal, key or directory is
    // read.
    if (!login) return scan::PhotoSheet::empty();
    scan::Scans& scans = *s.jobs->scans;

    scan::SheetInputs inputs;
    inputs.job = job;
    inputs.phones = s.phones(job);
    inputs.tags = s.tag_inputs(*login, job);
    inputs.caches = &s.jobs->caches;

    // The service's directory function may be unset, and calling an empty `std::function` throws,
    // so that case is taken as an empty directory.
    const directory::Colleagues colleagues = s.directory ? s.directory() : directory::Colleagues{};
    const std::map<SubjectRef, std::string> row_keys = s.subjects.row_keys(job);
    const std::optional<jobs::HeldGroupNames> held_names = s.subjects.group_names(job);
    // Kept in a local of its own because the open list further down takes a pointer to it, which
    // must stay good until the sheet is made.
    const std::optional<assign::GroupNames> group_names =
        held_names ? std::optional(held_names->names()) : std::nullopt;
    // One instant is taken for the whole sheet, so each phone's name is judged against the
    // directory's expiry at the same moment.
    const std::int64_t now_ms = s.jobs->session->clock().wall_ms();

    // Declared out here and not inside the `if`, because `holder` keeps a pointer to what it
    // contains and the sheet follows that pointer later. Without claims it stays empty and the
    // pointer is null.
    std::optional<HeldColleagues> directory;
    if (colleagues.claims) directory.emplace(*colleagues.claims);
    scan::HolderSheet holders;
    holders.studio = inputs.phones.studio;
    // `emplace` leaves an existing entry alone, so if two devices had the same text the first
    // would keep its person.
    for (const auto& [device, person] : inputs.phones.actors) holders.person_of_device.emplace(device.text, person.text);
    scan::HolderView holder;
    if (colleagues.own) {
        holder.person = colleagues.own->person.text;
        holder.name = colleagues.own->display_name;
    }
    holder.directory = directory ? &*directory : nullptr;
    // This lambda and the next capture locals by reference. They may be called only until this
    // function returns, so `photo_sheet` has to finish its work with them before then.
    inputs.phone_name = [&holders, &holder, now_ms](const DeviceId& device) {
        return scan::holder_name(holders, holder, device.text, now_ms);
    };
    inputs.row_key = [&row_keys](const SubjectRef& ref) -> std::optional<std::string> {
        const auto found = row_keys.find(ref);
        // A subject without a row on the open page has no key, which is told apart from a key that
        // is empty.
        if (found == row_keys.end()) return std::nullopt;
        return found->second;
    };
    // The open list is given only when the page holds group names, together with the time they
    // were pulled; otherwise the sheet is made without one.
    if (held_names && group_names) inputs.open_list = assign::OpenList{held_names->pulled_at_ms, &*group_names};
    return scan::photo_sheet(scans, login, std::move(inputs));
}

using scan::MoveRefusal;
using scan::Moved;

// A refusal that carries nothing but its word, the other fields staying empty.
Moved refused(MoveRefusal::Word word) { return Moved{MoveRefusal{word, {}, {}, {}}}; }

// Keeps a refusal's "why" as the job's last fault when a decision or its
// withdrawal could not be kept.
void note_not_kept(JobWorkService& s, const std::optional<std::string_view>& why) {
    // Callers pass whatever `not_kept` returned, so an empty value, meaning a success or some
    // other refusal, leaves the last fault as it was.
    if (why) s.jobs->scans->note_fault(std::string(*why));
}

// Picks out the one refusal whose reason is worth keeping; a success or another word, such as
// `no_login`, gives none. The view points into `moved`, so it must be used while that answer is
// still alive.
std::optional<std::string_view> not_kept(const Moved& moved) {
    const auto* refusal = std::get_if<MoveRefusal>(&moved.value);
    if (!refusal || refusal->word != MoveRefusal::Word::could_not_be_kept) return std::nullopt;
    return refusal->why;
}

// The same for an undo, whose refusal is a type of its own. The overload lets both paths end in
// the same `note_not_kept(s, not_kept(...))` step.
std::optional<std::string_view> not_kept(const scan::Undone& undone) {
    const auto* refusal = std::get_if<scan::UndoRefusal>(&undone.value);
    if (!refusal || refusal->word != scan::UndoRefusal::Word::could_not_be_kept) return std::nullopt;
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
    // Asks the keychain itself rather than using `JobWorkService::tag_inputs`, which hides a
    // failure behind the provider's inputs. Here the error has to survive, so that the move can be
    // refused and the reason noted.
    const auto tags = scan::tag_inputs(*s.jobs->scans, login, job,
                                       [&items]() -> std::expected<sealed::SealingKey, std::string> {
                                           auto key = keychain::sealing_key(items).get();
                                           if (!key) return std::unexpected(key.error().message());
                                           return std::move(*key);
                                       });
    if (!tags) {
        // The answer carries only the word `no_key`; the detail is noted as a fault here, or it
        // would be lost.
        s.jobs->scans->note_fault("the key a move reads codes with: " + tags.error());
        return refused(MoveRefusal::Word::no_key);
    }
    // Checked before the folder and journals are read, so a decision is not begun on a scan that
    // is still being written.
    if (s.jobs->scans->running_for(job)) return refused(MoveRefusal::Word::a_scan_is_running);
    // The folder belongs to the login as well as the job, so the same job under another login
    // leads elsewhere. Where no folder can be given, there is nothing to record a decision in.
    const auto dir = scan::ScanDir::of(s.jobs->scans->where().scans, login, job);
    if (!dir) return refused(MoveRefusal::Word::no_folder);
    const Phones phones = s.phones(job);
    // Uses the key obtained above, so what the photos' codes say here rests on the same inputs
    // that passed the key check.
    const scan::Tagging tagging =
        scan::Tagging::read(s.jobs->where.rosters, login, job, tags->prefix, tags->key, s.jobs->caches);
    const std::optional<jobs::HeldGroupNames> held = s.subjects.group_names(job);
    const std::optional<assign::GroupNames> names = held ? std::optional(held->names()) : std::nullopt;
    // `filing` works from the locals above and holds a pointer to `names`, null when the subjects
    // page has no group names. It is lent to the press and must not be kept beyond it.
    const scan::SheetFiling filing(
        job, phones, tagging, [&s, job](std::string_view row_key) { return s.subjects.reference_of(job, row_key); },
        names ? &*names : nullptr);
    // The lambda lets `moved` get its value from either the press or the handler. An exception
    // from the press becomes an ordinary answer with the reason in it: on job 42, a "disk full"
    // error reads "a move on job 42: disk full".
    Moved moved = [&] {
        try {
            return press(*dir, phones, filing, s.jobs->session->clock().wall_ms());
        } catch (const std::exception& e) {
            return Moved{MoveRefusal{MoveRefusal::Word::could_not_be_kept, {},
                                     std::string("a move on job ") + std::to_string(job.value) + ": " + e.what(), {}}};
        }
    }();
    // Done for returned refusals and caught exceptions alike, since both have become a `Moved` by
    // now.
    note_not_kept(s, not_kept(moved));
    return moved;
}

// A row key that names nobody on the open list.
bool nobody_at(JobWorkService& s, JobId job, const std::string& row_key) {
    // Asks the subjects page as it is held now, so a key from a page since closed or reread may no
    // longer name anybody.
    return !s.subjects.reference_of(job, row_key).has_value();
}

void add_move_bodies(Bodies& bodies) {
    bodies.insert_or_assign("move_photos", with_job_work([](JobWorkService& s, Invocation& inv) {
                                const auto job = job_of(inv);
                                const json::Value* photos_value = inv.argument("photos");
                                // A missing list becomes a read error, so it is refused below
                                // together with an unreadable one; an empty list that reads is let
                                // through.
                                auto photos = photos_value ? json::read_array(*photos_value, json::read_string)
                                                           : json::Result<std::vector<std::string>>(
                                                                 std::unexpected(json::Error::custom("missing")));
                                const json::Value* to_value = inv.argument("to");
                                std::optional<scan::MoveTarget> to;
                                // Null and missing differ here. A null `to` is a valid request and
                                // leaves the target empty for `move_photos` to act on, while a
                                // call without `to` is refused further down.
                                if (to_value && !to_value->is_null()) {
                                    auto read = scan::read_move_target(*to_value);
                                    // Answered on its own and ahead of the general refusal,
                                    // because only this argument's reader gives a message worth
                                    // passing on.
                                    if (!read) return Answer::refusal("invalid args `to` for command `move_photos`: " +
                                                                      read.error().message());
                                    to = *read;
                                }
                                if (!job || !photos || !to_value)
                                    return Answer::refusal("invalid args for command `move_photos`");
                                const auto login = s.jobs->whose();
                                if (!login) return Answer::value(scan::write_json(refused(MoveRefusal::Word::no_login)));
                                // Only a target of kind `name` holds a row key, so only that kind
                                // is looked up on the open list; other targets and the empty one
                                // skip the check.
                                if (to && to->kind == scan::MoveTarget::Kind::name && nobody_at(s, *job, to->key))
                                    return Answer::value(scan::write_json(refused(MoveRefusal::Word::nobody_there)));
                                // The lambda borrows the photos and the target from this body,
                                // which is fine because `decide` runs it before returning.
                                return Answer::value(scan::write_json(
                                    decide(s, *login, *job, [&](const scan::ScanDir& dir, const Phones& phones,
                                                                const scan::Filing& filing, std::int64_t now) {
                                        return s.decisions.move_photos(dir, *photos, to, phones, filing, now);
                                    })));
                            }));
    bodies.insert_or_assign("confirm_photo", with_job_work([](JobWorkService& s, Invocation& inv) {
                                const auto job = job_of(inv);
                                const auto photo = text_of(inv, "photo");
                                const auto to = text_of(inv, "to");
                                if (!job || !photo || !to)
                                    return Answer::refusal("invalid args for command `confirm_photo`");
                                const auto login = s.jobs->whose();
                                if (!login) return Answer::value(scan::write_json(refused(MoveRefusal::Word::no_login)));
                                // The target of a confirmation is always a row key, so it is
                                // checked without looking at a kind first. This comes before
                                // `decide`, which takes it that the target is there.
                                if (nobody_at(s, *job, *to))
                                    return Answer::value(scan::write_json(refused(MoveRefusal::Word::nobody_there)));
                                return Answer::value(scan::write_json(
                                    decide(s, *login, *job, [&](const scan::ScanDir& dir, const Phones& phones,
                                                                const scan::Filing& filing, std::int64_t now) {
                                        return s.decisions.confirm_photo(dir, *photo, *to, phones, filing, now);
                                    })));
                            }));
    bodies.insert_or_assign("undo_move", with_job_work([](JobWorkService& s, Invocation& inv) {
                                const auto job = job_of(inv);
                                const json::Value* press_value = inv.argument("press");
                                // A press is named by its photo and its time, both of which
                                // `undo_move` needs to find it again.
                                auto press = press_value ? scan::read_press(*press_value)
                                                         : json::Result<scan::PressRef>(
                                                               std::unexpected(json::Error::custom("missing")));
                                if (!job || !press) return Answer::refusal("invalid args for command `undo_move`");
                                using scan::UndoRefusal;
                                // Keeps the early refusals below short: each carries its word and
                                // no reason, so none of them is noted as a fault.
                                const auto undo_refused = [](UndoRefusal::Word word) {
                                    return Answer::value(scan::write_json(scan::Undone{UndoRefusal{word, {}}}));
                                };
                                const auto login = s.jobs->whose();
                                // The login is settled first because the folder lookup needs it;
                                // the scan check and the folder then follow in the order `decide`
                                // uses. No key, phones or filing are gathered, as undoing takes
                                // only the folder, the press and the time.
                                if (!login) return undo_refused(UndoRefusal::Word::no_login);
                                if (s.jobs->scans->running_for(*job)) return undo_refused(UndoRefusal::Word::a_scan_is_running);
                                const auto dir = scan::ScanDir::of(s.jobs->scans->where().scans, *login, *job);
                                if (!dir) return undo_refused(UndoRefusal::Word::no_folder);
                                // As in `decide`, an exception becomes a `could_not_be_kept`
                                // refusal naming the job and the reason, so the page gets an
                                // answer it can read.
                                scan::Undone undone = [&] {
                                    try {
                                        return s.decisions.undo_move(*dir, press->photo, press->at_ms,
                                                                     s.jobs->session->clock().wall_ms());
                                    } catch (const std::exception& e) {
                                        return scan::Undone{UndoRefusal{UndoRefusal::Word::could_not_be_kept,
                                                                        std::string("an undo on job ") +
                                                                            std::to_string(job->value) + ": " +
                                                                            e.what()}};
                                    }
                                }();
                                note_not_kept(s, not_kept(undone));
                                return Answer::value(scan::write_json(undone));
                            }));
}

}  // namespace

void add_job_work_bodies(Bodies& bodies) {
    // Bodies are filed with `insert_or_assign`, so a later one under the same command name
    // replaces the earlier without a word. Each command name must therefore be used once across
    // all the functions that add bodies.
    add_move_bodies(bodies);
    add_calibration_bodies(bodies);
    bodies.insert_or_assign("photo_sheet", with_job_work([](JobWorkService& s, Invocation& inv) {
                                const auto job = job_of(inv);
                                if (!job) return Answer::refusal("invalid args `job` for command `photo_sheet`");
                                return Answer::value(scan::write_json(sheet_of(s, *job)));
                            }));
    add_scan_stop_bodies(bodies);
    bodies.insert_or_assign("subjects", one_job_body(false));
    bodies.insert_or_assign("reread_subjects", one_job_body(true));
    bodies.insert_or_assign("subject_timeline", with_job_work([](JobWorkService& s, Invocation& inv) {
                                const auto job = job_of(inv);
                                const json::Value* subject = inv.argument("subject");
                                const json::Value* order_value = inv.argument("order");
                                // `order` may be left out, and then rows are ordered by given
                                // name; one that is sent but unknown is refused.
                                auto order = order_value ? read_enum<SubjectOrderDto>(*order_value)
                                                         : json::Result<SubjectOrderDto>(SubjectOrderDto::given_name);
                                // The kind is tested here because `as_string` is called on the
                                // subject below without another check.
                                if (!job || !subject || !subject->is_string() || !order)
                                    return Answer::refusal("invalid args for command `subject_timeline`");
                                return Answer::value(jobs::write_json(jobs::subject_timeline(
                                    s.subjects, s.jobs->session->clock(), *job, subject->as_string(), *order)));
                            }));
    bodies.insert_or_assign("close_subjects", with_job_work([](JobWorkService& s, Invocation&) {
                                jobs::close_subjects(s.subjects);
                                return Answer::null();
                            }));
    // A fresher colleague directory where one is owed, answered with what is
    // held afterwards; null where nothing readable is held. Never a fault.
    bodies.insert_or_assign("refresh_directory", with_job_work([](JobWorkService& s, Invocation&) {
                                // Without a directory key nothing fetched could be checked, so the
                                // relay is not asked at all and the answer is null.
                                if (!s.directory_key) return Answer::null();
                                const directory::ServiceConfig config{s.jobs->relay_base, *s.directory_key};
                                // The clock's reading is passed in, so whether a fresher directory
                                // is owed is judged by the session's time.
                                const auto reading = directory::refresh_directory(
                                    s.jobs->session->items(), s.jobs->relay_sender, config,
                                    s.jobs->session->clock().wall_ms());
                                return reading ? Answer::value(reading->to_json()) : Answer::null();
                            }));
    bodies.insert_or_assign("set_flag", with_job_work([](JobWorkService& s, Invocation& inv) {
                                const auto job = job_of(inv);
                                const auto key = text_of(inv, "key");
                                const json::Value* flag_value = inv.argument("flag");
                                const json::Value* raised = inv.argument("raised");
                                // A flag has no sensible default, so a missing one is made a read
                                // error and refused, unlike `order` above.
                                auto flag = flag_value ? read_enum<FlagKindDto>(*flag_value)
                                                       : json::Result<FlagKindDto>(std::unexpected(
                                                             json::Error::custom("missing")));
                                // `raised` must be a real boolean: a 1 or the text "true" is
                                // refused, and `as_bool` below is reached only after this test.
                                if (!job || !key || !flag || !raised || raised->kind() != json::Kind::boolean)
                                    return Answer::refusal("invalid args for command `set_flag`");
                                // The last argument receives faults as they arise and notes them
                                // with the job scans, apart from the answer, which is written from
                                // what `set_flag` returns.
                                const auto written = s.flags.set_flag(
                                    s.subjects, s.doors, *job, *key, to_domain(*flag), raised->as_bool(),
                                    [&s](std::string fault) { s.jobs->scans->note_fault(std::move(fault)); });
                                return Answer::value(written.to_json());
                            }));
    // Takes no arguments and reads none: the answer comes from the rosters and keys that the jobs'
    // state already holds.
    bodies.insert_or_assign("peer_files", with_job_work([](JobWorkService& s, Invocation&) {
                                return Answer::value(jobs::to_json(jobs::peer_files(s.jobs->rosters, s.jobs->keys)));
                            }));
}

}  // namespace zev::ipc
