/*
 * Turns the board's records into the page's wire records, one `to_wire` overload per type. The
 * overload for a whole row picks the arm by the row's standing and calls the others for the parts
 * it holds, through `wire_list` where there is a list of them. Fixes, photo counts, storage and
 * flying photos are already wire types and are copied as they are. Unsigned byte counts become
 * signed through `sat::signed_of`, as the wire fields are signed. Nothing here keeps state or
 * changes its input.
 */
#include "desktop/src/upload/board/row_shown.hpp"
#include "core/support/overload.hpp"

namespace zev::upload::board {
namespace {

// An unknown size stays null and a known size of 0 stays 0, so the page can tell the two apart.
std::optional<std::int64_t> bytes_or_null(const std::optional<std::uint64_t>& n) {
    if (!n) return std::nullopt;
    return sat::signed_of(*n);
}

// The page's words for why a photo was not sent, in the record's order.
constexpr wire::NotSentWhy not_sent_words[] = {wire::NotSentWhy::code_remains, wire::NotSentWhy::unreadable};

}  // namespace

// The page's forms of a photo's failure, a stop's remedy and its cause. The
// upload ledger stores the same shapes through its own writers, so a renamed
// declaration changes what the page reads and not what the ledger holds.
wire::FailureShown to_wire(const FailureShown& why) {
    using W = wire::FailureShown;
    // There is no catch-all arm, so a new kind of failure does not compile until it is given its
    // wire form here.
    return std::visit(Overload{
                          [](const FailureShown::Refused& f) { return W::refused({.status = f.status}); },
                          [](const FailureShown::NotSent& f) {
                              // The refusal's numeric value is the index into `not_sent_words`: 0
                              // gives `code_remains` and 1 gives `unreadable`. The table must
                              // therefore keep the enum's order, and a new refusal needs its word
                              // added at the matching place.
                              return W::not_sent({.refusal = not_sent_words[static_cast<std::size_t>(f.refusal)]});
                          },
                          [](const FailureShown::Unreadable&) { return W::unreadable(); },
                          [](const FailureShown::NotFiled& f) { return W::not_filed({.status = f.status}); },
                          [](const FailureShown::FilingsWillNotRead&) { return W::filings_will_not_read(); },
                          [](const FailureShown::NeverAnswered& f) { return W::never_answered({.status = f.status}); },
                          [](const FailureShown::DidNotSettle&) { return W::did_not_settle(); },
                          [](const FailureShown::Unplaced&) { return W::unplaced(); },
                      },
                      why.value);
}

wire::RemedyShown to_wire(const RemedyShown& remedy) {
    using W = wire::RemedyShown;
    using K = RemedyShown::Kind;
    // The switch has no default, which lets a compiler warn about a kind that is not listed.
    // `try_later` leaves through the return after the switch, and so would a value outside the
    // enum.
    switch (remedy.kind) {
        case K::free_space:
            return W::free_space({.needed = sat::signed_of(remedy.needed), .free = sat::signed_of(remedy.free)});
        case K::sign_in_again:
            return W::sign_in_again();
        case K::download_again:
            return W::download_again();
        case K::try_later:
            break;
        case K::contact_support:
            return W::contact_support();
        case K::album_for_everyone:
            return W::album_for_everyone({.albums = remedy.albums});
    }
    return W::try_later();
}

wire::StopCause to_wire(const ledger::StopCause& cause) {
    using W = wire::StopCause;
    using K = ledger::StopCause::Kind;
    // One struct serves every kind, and only the fields its kind uses are read. `text` changes
    // meaning with the kind: a reason for `ledger_not_kept` and `queue_not_kept`, an error for
    // `album_not_made` and `refused`, an album for `album_will_not_list`, a password for
    // `passwords_changed`. Putting it in the wrong wire field would still compile where the types
    // agree.
    switch (cause.kind) {
        case K::not_kept:
            return W::not_kept();
        case K::not_this_job:
            return W::not_this_job();
        case K::ledger_unreadable:
            return W::ledger_unreadable();
        case K::ledger_not_kept:
            return W::ledger_not_kept({.why = cause.text});
        case K::no_room:
            return W::no_room({.needed = sat::signed_of(cause.needed), .free = sat::signed_of(cause.free)});
        case K::job_not_found:
            return W::job_not_found();
        case K::album_not_found:
            return W::album_not_found();
        case K::into_album_for_everyone:
            return W::into_album_for_everyone({.albums = cause.albums});
        case K::album_not_made:
            return W::album_not_made({.error = cause.text});
        case K::album_will_not_list:
            return W::album_will_not_list({.album = cause.text});
        case K::passwords_changed:
            return W::passwords_changed({.password = cause.text});
        case K::refused:
            return W::refused({.error = cause.text});
        case K::faulted:
            return W::faulted({.status = cause.status});
        // Shares the return after the switch, so that every path gives a value.
        case K::no_stop:
            break;
        case K::login_refused:
            return W::login_refused();
        case K::unreachable:
            return W::unreachable();
        case K::queue_not_kept:
            return W::queue_not_kept({.why = cause.text});
    }
    return W::no_stop();
}

wire::LeftShown to_wire(const LeftShown& left) {
    std::optional<wire::FailureShown> why;
    // A photo can be left undone with no failure known; `why` then stays null. A `FailedShown`
    // always carries its reason.
    if (left.why) why = to_wire(*left.why);
    return {.frame = left.frame, .why = std::move(why), .people = left.people, .group = left.group};
}

wire::FailedShown to_wire(const FailedShown& failed) {
    return {.frame = failed.frame, .why = to_wire(failed.why), .people = failed.people, .group = failed.group};
}

wire::UploadingShown to_wire(const UploadingShown& u) {
    // Designated initializers must follow the order in which the wire struct declares its fields,
    // so a field added here has to go in its declared place. `failed` is converted item by item
    // because its reasons are the engine's own type.
    return {
        .photos = u.photos,
        .finished = u.finished,
        .failed = wire_list(u.failed),
        .flying = u.flying,
        .sentBytes = sat::signed_of(u.sent_bytes),
        .photoBytes = sat::signed_of(u.photo_bytes),
        .filled = u.filled,
        .rate = sat::signed_of(u.rate),
        .steadiness = u.steadiness,
        .toSend = bytes_or_null(u.to_send),
        .storage = u.storage,
        .toFix = u.to_fix,
        .fixed = u.fixed,
    };
}

wire::RowShown to_wire(const RowShown& row) {
    using W = wire::RowShown;
    return std::visit(Overload{
                          [](const RowShown::Waiting& r) {
                              // `photos` and `bytes` may both be unknown while a job waits; null
                              // is passed on and not turned into 0.
                              return W::waiting({.place = r.place,
                                                 .photos = r.photos,
                                                 .uploaded = r.uploaded,
                                                 .bytes = bytes_or_null(r.bytes),
                                                 .toFix = r.to_fix,
                                                 .fixed = r.fixed});
                          },
                          [](const RowShown::Uploading& r) { return W::uploading(to_wire(r.shown)); },
                          [](const RowShown::Ended& r) {
                              // The two lists stay apart: photos not uploaded and photos
                              // unconfirmed reach the page under separate fields, each in its
                              // stored order.
                              return W::ended({.atMs = r.at_ms,
                                               .photos = r.photos,
                                               .toFix = r.to_fix,
                                               .fixed = r.fixed,
                                               .notUploaded = wire_list(r.not_uploaded),
                                               .unconfirmed = wire_list(r.unconfirmed)});
                          },
                          [](const RowShown::Stopped& r) {
                              // The remedy and the cause are converted independently; neither is
                              // worked out from the other here.
                              return W::stopped({.atMs = r.at_ms,
                                                 .photos = r.photos,
                                                 .remedy = to_wire(r.remedy),
                                                 .cause = to_wire(r.cause),
                                                 .toFix = r.to_fix,
                                                 .fixed = r.fixed});
                          },
                          [](const RowShown::Discarded& r) {
                              // These are `LeftShown` entries despite the field's name, so their
                              // reason may be null, unlike `failed` of a running upload.
                              return W::discarded({.atMs = r.at_ms,
                                                   .photos = r.photos,
                                                   .toFix = r.to_fix,
                                                   .fixed = r.fixed,
                                                   .failed = wire_list(r.failed)});
                          },
                          [](const RowShown::Interrupted& r) {
                              // This standing has no time field, so the page gets only the counts
                              // and the fixes.
                              return W::interrupted({.photos = r.photos, .toFix = r.to_fix, .fixed = r.fixed});
                          },
                          [](const RowShown::Unreadable&) { return W::unreadable(); },
                      },
                      row.value);
}

}  // namespace zev::upload::board
