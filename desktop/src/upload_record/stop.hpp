#pragma once

// The upload engine's vocabulary of stops.
//
// A `Halt` is what stops one job's run from going on; a run holds at most one
// in its slot, and a halt that outranks the one held replaces it. A stop is a
// `JobStop` (one job ended short) or a `QueueStop` (the whole queue stopped;
// its jobs stay queued); `Stopped` pairs one with the `Remedy` offered for it.
// What the upload record stores and the uploads board shows is `StopCause`
// beside `Remedy`, each a JSON object whose tag comes first ("cause",
// "remedy"), followed by the variant's own keys in declared order. A reader
// takes the keys in any order, ignores keys it does not know, and needs each
// of the variant's own keys exactly once with a value of its type.
//
// Everything here is plain data and pure mapping; the values may cross threads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/strict.hpp"
#include "net/halt.hpp"
#include "provider/error.hpp"
#include "provider/values.hpp"

namespace zev::upload::ledger {

// What the photographer can do about a stop.
struct Remedy {
    enum class Kind : std::uint8_t {
        free_space,
        sign_in_again,
        download_again,
        try_later,
        contact_support,
        album_for_everyone
    };
    Kind kind = Kind::try_later;
    std::uint64_t needed = 0;         // free_space
    std::uint64_t free = 0;           // free_space
    std::vector<std::string> albums;  // album_for_everyone

    static Remedy free_space(std::uint64_t needed, std::uint64_t free) { return {Kind::free_space, needed, free, {}}; }
    static Remedy album_for_everyone(std::vector<std::string> albums) {
        return {Kind::album_for_everyone, 0, 0, std::move(albums)};
    }
    static Remedy plain(Kind kind) { return {kind, 0, 0, {}}; }
    friend bool operator==(const Remedy&, const Remedy&) = default;
};

// Why one job's upload ended short. Three arms are no stop at all
// (`AlreadyEnded`, `Superseded`, `Discarded`): they end the run, and nothing
// is stored for them.
struct JobStop {
    struct NotKept {
        friend bool operator==(const NotKept&, const NotKept&) = default;
    };
    struct NotThisJob {
        friend bool operator==(const NotThisJob&, const NotThisJob&) = default;
    };
    struct LedgerUnreadable {
        friend bool operator==(const LedgerUnreadable&, const LedgerUnreadable&) = default;
    };
    struct LedgerNotKept {
        std::string why;  // what the file system said
        friend bool operator==(const LedgerNotKept&, const LedgerNotKept&) = default;
    };
    struct AlreadyEnded {
        friend bool operator==(const AlreadyEnded&, const AlreadyEnded&) = default;
    };
    struct Superseded {
        friend bool operator==(const Superseded&, const Superseded&) = default;
    };
    struct NoRoom {
        std::uint64_t needed = 0;
        std::uint64_t free = 0;
        friend bool operator==(const NoRoom&, const NoRoom&) = default;
    };
    struct JobNotFound {
        friend bool operator==(const JobNotFound&, const JobNotFound&) = default;
    };
    struct AlbumNotFound {
        friend bool operator==(const AlbumNotFound&, const AlbumNotFound&) = default;
    };
    struct IntoAlbumForEveryone {
        std::vector<std::string> albums;  // by the names the upload gives them
        friend bool operator==(const IntoAlbumForEveryone&, const IntoAlbumForEveryone&) = default;
    };
    struct AlbumNotMade {
        provider::ProviderError error;
        friend bool operator==(const AlbumNotMade&, const AlbumNotMade&) = default;
    };
    struct AlbumWillNotList {
        provider::AlbumId album;
        friend bool operator==(const AlbumWillNotList&, const AlbumWillNotList&) = default;
    };
    struct PasswordsChanged {
        provider::PasswordId password;
        friend bool operator==(const PasswordsChanged&, const PasswordsChanged&) = default;
    };
    struct Refused {
        provider::ProviderError error;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Faulted {
        std::uint16_t status = 0;  // the last server error through every retry
        friend bool operator==(const Faulted&, const Faulted&) = default;
    };
    struct Discarded {
        friend bool operator==(const Discarded&, const Discarded&) = default;
    };

    using Arms = std::variant<NotKept, NotThisJob, LedgerUnreadable, LedgerNotKept, AlreadyEnded, Superseded, NoRoom,
                              JobNotFound, AlbumNotFound, IntoAlbumForEveryone, AlbumNotMade, AlbumWillNotList,
                              PasswordsChanged, Refused, Faulted, Discarded>;
    Arms value;

    template <class A>
    requires std::is_constructible_v<Arms, A&&> && (!std::is_same_v<std::remove_cvref_t<A>, JobStop>)JobStop(A&& arm)
        : value(std::forward<A>(arm)) {}
    JobStop() = default;

    // A discard, an upload already ended or a press superseded.
    bool is_no_stop() const;
    template <class A>
    bool is() const {
        return std::holds_alternative<A>(value);
    }
    friend bool operator==(const JobStop&, const JobStop&) = default;
};

// Why the whole queue stopped; its jobs stay queued.
struct QueueStop {
    struct LoginRefused {
        friend bool operator==(const LoginRefused&, const LoginRefused&) = default;
    };
    struct Unreachable {
        friend bool operator==(const Unreachable&, const Unreachable&) = default;
    };
    struct NotKept {
        std::string why;  // what the file system said, for Diagnostics
        friend bool operator==(const NotKept&, const NotKept&) = default;
    };
    using Arms = std::variant<LoginRefused, Unreachable, NotKept>;
    Arms value;

    template <class A>
    requires std::is_constructible_v<Arms, A&&> &&
             (!std::is_same_v<std::remove_cvref_t<A>, QueueStop>)QueueStop(A&& arm)
        : value(std::forward<A>(arm)) {}
    QueueStop() = default;
    // The remedy the queue run offers for it.
    Remedy remedy() const;
    friend bool operator==(const QueueStop&, const QueueStop&) = default;
};

// A job stop or a queue stop.
using Cause = std::variant<JobStop, QueueStop>;

// A stop in its stored and shown form.
struct StopCause {
    enum class Kind : std::uint8_t {
        not_kept,
        not_this_job,
        ledger_unreadable,
        ledger_not_kept,
        no_room,
        job_not_found,
        album_not_found,
        into_album_for_everyone,
        album_not_made,
        album_will_not_list,
        passwords_changed,
        refused,
        faulted,
        no_stop,
        login_refused,
        unreachable,
        queue_not_kept,
    };
    Kind kind = Kind::no_stop;
    // "why" (ledger_not_kept, queue_not_kept), "error" (album_not_made,
    // refused), "album" (album_will_not_list) or "password" (passwords_changed).
    std::string text;
    std::uint64_t needed = 0;         // no_room
    std::uint64_t free = 0;           // no_room
    std::vector<std::string> albums;  // into_album_for_everyone
    std::uint16_t status = 0;         // faulted

    static StopCause plain(Kind kind) { return StopCause{kind, {}, 0, 0, {}, 0}; }
    static StopCause with_text(Kind kind, std::string text) { return StopCause{kind, std::move(text), 0, 0, {}, 0}; }
    static StopCause no_room(std::uint64_t needed, std::uint64_t free) {
        return StopCause{Kind::no_room, {}, needed, free, {}, 0};
    }
    static StopCause into_album_for_everyone(std::vector<std::string> albums) {
        return StopCause{Kind::into_album_for_everyone, {}, 0, 0, std::move(albums), 0};
    }
    static StopCause faulted(std::uint16_t status) { return StopCause{Kind::faulted, {}, 0, 0, {}, status}; }
    // The stored form of a cause: ids in decimal text, errors by their names;
    // the three job stops that are no stop give "no-stop".
    static StopCause from(const Cause& cause);
    friend bool operator==(const StopCause&, const StopCause&) = default;
};

// A stop as the engine reports and stores it.
struct Stopped {
    Remedy remedy;
    Cause cause;
    // The remedy by the job stop's kind; none for the three that are no stop.
    static std::optional<Stopped> of_job(JobStop stop);
    // The queue stop with the remedy the queue run offers.
    static Stopped of_queue(QueueStop stop);
    friend bool operator==(const Stopped&, const Stopped&) = default;
};

// Why the queue waits rather than stops.
struct Pause {
    struct SignedOut {
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    struct Renewing {
        friend bool operator==(const Renewing&, const Renewing&) = default;
    };
    struct Installing {
        friend bool operator==(const Installing&, const Installing&) = default;
    };
    struct AskedToWait {
        std::uint64_t seconds = 0;
        friend bool operator==(const AskedToWait&, const AskedToWait&) = default;
    };
    struct NotListed {
        friend bool operator==(const NotListed&, const NotListed&) = default;
    };
    using Arms = std::variant<SignedOut, Renewing, Installing, AskedToWait, NotListed>;
    Arms value;

    template <class A>
    requires std::is_constructible_v<Arms, A&&> && (!std::is_same_v<std::remove_cvref_t<A>, Pause>)Pause(A&& arm)
        : value(std::forward<A>(arm)) {}
    Pause() = default;
    // "signed-out", "renewing", "installing", "asked-to-wait", "not-listed".
    std::string_view name() const;
    friend bool operator==(const Pause&, const Pause&) = default;
};

// What halts a job's run.
struct Halt {
    struct Job {
        JobStop stop;
        friend bool operator==(const Job&, const Job&) = default;
    };
    struct Queue {
        QueueStop stop;
        friend bool operator==(const Queue&, const Queue&) = default;
    };
    struct Paused {
        Pause pause;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    // An album a photo goes into is not there.
    struct AlbumGone {
        friend bool operator==(const AlbumGone&, const AlbumGone&) = default;
    };
    // The platform answered not-found for the photos filed under a password.
    struct PasswordGone {
        provider::PasswordId password;
        friend bool operator==(const PasswordGone&, const PasswordGone&) = default;
    };
    // The run's stop flag is set (a survey was stopped).
    struct Stopped {
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    using Arms = std::variant<Job, Queue, Paused, AlbumGone, PasswordGone, Stopped>;
    Arms value;

    template <class A>
    requires std::is_constructible_v<Arms, A&&> && (!std::is_same_v<std::remove_cvref_t<A>, Halt>)Halt(A&& arm)
        : value(std::forward<A>(arm)) {}
    Halt() = default;
    static Halt job(JobStop stop) { return Halt(Job{std::move(stop)}); }
    static Halt queue(QueueStop stop) { return Halt(Queue{std::move(stop)}); }
    static Halt paused(Pause pause) { return Halt(Paused{std::move(pause)}); }

    // Password gone < album gone < job < paused < queue < stopped.
    int rank() const;
    // The job stop a job ends with on this halt: a job halt's stop, album
    // gone as `AlbumNotFound`, password gone as `PasswordsChanged`; none for
    // the others.
    std::optional<JobStop> as_job_stop() const;
    // The halt the request path hands back (net's `Halt`), in the engine's
    // terms; none for a halt the engine named itself (`other`), which the
    // caller holds.
    static std::optional<Halt> of_request(const ::zev::net::Halt& halt);

    template <class A>
    bool is() const {
        return std::holds_alternative<A>(value);
    }
    friend bool operator==(const Halt&, const Halt&) = default;
};

// Raises `halt` into a run's slot: an empty slot takes it; otherwise it
// replaces the held halt only when its rank is strictly higher. Answers
// whether the slot took it.
bool raise(std::optional<Halt>& slot, Halt halt);

std::string_view remedy_name(Remedy::Kind kind);
std::string_view cause_name(StopCause::Kind kind);
// The error by its kind: "needs-sign-in", ..., "refused-{status}", ...
std::string provider_error_name(const provider::ProviderError& error);
// The remedy for a stop that carries a platform error.
Remedy::Kind remedy_for(const provider::ProviderError& error);

// Reads the tag of an object tagged by `tag`: the object must carry the tag
// once, naming one of `names`; answers the name's index. `what` names the
// type in the invalid-type message ("internally tagged enum {what}").
json::Result<std::size_t> read_tag(const json::Value& v, std::string_view tag, std::span<const std::string_view> names,
                                   std::string_view what);

json::Out write_remedy(const Remedy& remedy);
json::Out write_cause(const StopCause& cause);
json::Result<Remedy> read_remedy(const json::Value& v);
json::Result<StopCause> read_cause(const json::Value& v);

}  // namespace zev::upload::ledger
