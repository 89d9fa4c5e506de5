/*
 * Turns the reasons an upload was refused, and the answer to a press, into the wire records the
 * page reads. sheet::not_confirmed flattens a NotConfirmed into a NotReady, whose `why` says which
 * of its payload fields count. to_wire then picks the wire alternative for that `why` and copies
 * those fields alone, and write_json is to_wire followed by wire::to_json. A press's answer takes
 * the same road, with a refusal nested inside it as its detail. These are plain conversions that
 * share no state.
 */
#include "desktop/src/upload/confirm/prepared.hpp"
#include "core/support/overload.hpp"
#include "wire/records.hpp"

#include <string>

namespace zev::upload::confirm {

// Folder, paths, press and usage stay at their defaults: job 42 gives an upload for job 42 with
// one_album "42", no photo paths and no press number.
Prepared Prepared::nothing(JobId job) {
    Prepared p;
    p.upload.job = job;
    p.upload.one_album = std::to_string(job.value);
    return p;
}

namespace {

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// a holder is added. `other`, and a value outside the enum, leave the switch and reach the last
// return.
wire::SlotHolder to_wire(scan::SlotHolder holder) {
    switch (holder) {
        case scan::SlotHolder::this_scan:
            return wire::SlotHolder::this_scan;
        case scan::SlotHolder::this_codes:
            return wire::SlotHolder::this_codes;
        case scan::SlotHolder::other:
            break;
    }
    return wire::SlotHolder::other;
}

}  // namespace

// Reads just the payload that belongs to `why`; other fields are dropped even if they are filled.
// A new payload field on NotReady therefore reaches the page only once its case here copies it.
wire::NotReady to_wire(const NotReady& reason) {
    using W = wire::NotReady;
    switch (reason.why) {
        case NotReady::Why::no_login:
            return W::no_login();
        case NotReady::Why::unread:
            // The outer `refusal` is the payload's member, the inner one the record's own member
            // that holds the word.
            return W::unread({.refusal = {.refusal = reason.refusal.word}});
        case NotReady::Why::slot_held:
            return W::slot_held({.by = to_wire(reason.by)});
        case NotReady::Why::blocked:
            return W::blocked({.blockers = reason.blockers});
        case NotReady::Why::without_a_password:
            return W::without_a_password({.without = reason.without, .several = reason.several});
        case NotReady::Why::not_on_the_names:
            return W::not_on_the_names({.names = reason.names});
        case NotReady::Why::unscanned:
            return W::unscanned({.frames = reason.frames});
        case NotReady::Why::login_refused:
            return W::login_refused();
        case NotReady::Why::signed_out:
            return W::signed_out();
        case NotReady::Why::installing:
            return W::installing();
        case NotReady::Why::waiting:
            return W::waiting();
        case NotReady::Why::unreachable:
            return W::unreachable();
        case NotReady::Why::download_again:
            return W::download_again();
        case NotReady::Why::try_later:
            return W::try_later();
        case NotReady::Why::not_kept:
            return W::not_kept();
        case NotReady::Why::album_for_everyone:
            return W::album_for_everyone({.albums = reason.albums});
        case NotReady::Why::changed:
            return W::changed();
        // Shares the return below the switch, so a value outside the enum is also told as a fault
        // and the function has an answer on every path.
        case NotReady::Why::fault:
            break;
    }
    return W::fault();
}

json::Out write_json(const NotReady& reason) { return wire::to_json(to_wire(reason)); }

namespace sheet {

// The visitor has one lambda for each alternative and no catch-all, so a new alternative in
// NotConfirmed does not compile until it is given a reason here. The texts of NotKept and Fault
// are not carried over: a caller that wants them noted must do so first, as upload_job does.
NotReady not_confirmed(const NotConfirmed& refusal) {
    using Why = NotReady::Why;
    return std::visit(Overload{
                          [](const NotConfirmed::Unread& u) {
                              // The word "no-login" gets a reason of its own, so `unread` leaves
                              // this function only with other words, such as "no-key".
                              if (u.refusal.is_no_login()) return NotReady::of(Why::no_login);
                              NotReady r = NotReady::of(Why::unread);
                              r.refusal = u.refusal;
                              return r;
                          },
                          [](const NotConfirmed::SlotHeld& s) {
                              NotReady r = NotReady::of(Why::slot_held);
                              r.by = s.by;
                              return r;
                          },
                          [](const NotConfirmed::OtherJob&) { return NotReady::of(Why::fault); },
                          [](const NotConfirmed::Blocked& b) {
                              NotReady r = NotReady::of(Why::blocked);
                              r.blockers = b.reading.blockers;
                              return r;
                          },
                          [](const NotConfirmed::Unsettled& u) {
                              // One reason is told at a time: passwords first, then names, then
                              // frames. With without = {"a"} and names = {"b"} the answer is
                              // without_a_password, and "b" is not passed on.
                              if (!u.without.empty() || !u.several.empty()) {
                                  NotReady r = NotReady::of(Why::without_a_password);
                                  r.without = u.without;
                                  r.several = u.several;
                                  return r;
                              }
                              if (!u.names.empty()) {
                                  NotReady r = NotReady::of(Why::not_on_the_names);
                                  r.names = u.names;
                                  return r;
                              }
                              // Reached when `without`, `several` and `names` are all empty;
                              // `frames` is passed on as it is, even if empty.
                              NotReady r = NotReady::of(Why::unscanned);
                              r.frames = u.frames;
                              return r;
                          },
                          [](const NotConfirmed::Unusable&) { return NotReady::of(Why::fault); },
                          [](const NotConfirmed::Changed&) { return NotReady::of(Why::changed); },
                          [](const NotConfirmed::NotKept&) { return NotReady::of(Why::not_kept); },
                          [](const NotConfirmed::Fault&) { return NotReady::of(Why::fault); },
                      },
                      refusal.value);
}

}  // namespace sheet

wire::UploadPressed to_wire(const UploadPressed& pressed) {
    // A number means the press was queued: 3 becomes the queued answer with press 3. The variant
    // has just one other alternative, so the std::get below finds a NotReady.
    if (const auto* press = std::get_if<std::uint32_t>(&pressed.value))
        return wire::UploadPressed::queued({.detail = {.press = *press}});
    return wire::UploadPressed::refused({.detail = to_wire(std::get<NotReady>(pressed.value))});
}

json::Out write_json(const UploadPressed& pressed) { return wire::to_json(to_wire(pressed)); }

}  // namespace zev::upload::confirm
