/*
 * Maps the reasons an upload halts to a remedy and a storable cause, and converts both to and from
 * tagged JSON objects. A halted request becomes a Halt, raise keeps the highest-ranked one in a
 * slot, as_job_stop reduces it to a JobStop, and Stopped::of_job or of_queue pairs a stop with its
 * remedy. StopCause::from flattens such a stop into a kind plus the text, sizes, albums or status
 * it carries. Reading a cause back gives that flat form, not the JobStop or QueueStop it was made
 * from.
 */
#include "desktop/src/upload_record/stop.hpp"
#include "core/support/overload.hpp"
#include "core/support/try.hpp"

#include <fmt/format.h>

#include <array>

namespace zev::upload::ledger {

namespace {

// Indexed by the value of Remedy::Kind when writing, and searched for the index when reading, so
// the order must match the enumerators. Reordering the words would also change what stored rows
// mean.
constexpr std::array<std::string_view, 6> remedy_names = {
    "free-space", "sign-in-again", "download-again", "try-later", "contact-support", "album-for-everyone",
};

// Same rule as remedy_names, for StopCause::Kind. The words run row by row, so "no-room" is index
// 4 and "queue-not-kept" is 16. A word left out without lowering the 17 would still compile and
// leave an empty name at the end.
constexpr std::array<std::string_view, 17> cause_names = {
    "not-kept",          "not-this-job",
    "ledger-unreadable", "ledger-not-kept",
    "no-room",           "job-not-found",
    "album-not-found",   "into-album-for-everyone",
    "album-not-made",    "album-will-not-list",
    "passwords-changed", "refused",
    "faulted",           "no-stop",
    "login-refused",     "unreachable",
    "queue-not-kept",
};

// The key of a cause's text, or empty when the cause carries none.
std::string_view text_key(StopCause::Kind kind) {
    using K = StopCause::Kind;
    // write_cause and read_cause both take the key from here, so the two cannot disagree on it. A
    // kind that falls to the default is written without its text, so a new kind with text needs a
    // case.
    switch (kind) {
        case K::ledger_not_kept:
        case K::queue_not_kept:
            return "why";
        case K::album_not_made:
        case K::refused:
            return "error";
        case K::album_will_not_list:
            return "album";
        case K::passwords_changed:
            return "password";
        default:
            return {};
    }
}

// Gives the list reader a name of its own, so it can be passed to fields.required just as
// json::read_u64 is.
json::Result<std::vector<std::string>> read_strings(const json::Value& v) {
    return json::read_array(v, json::read_string);
}

}  // namespace

namespace {}  // namespace

// These are the same three arms that StopCause::from turns into no_stop; keep the two lists in
// step.
bool JobStop::is_no_stop() const { return is<AlreadyEnded>() || is<Superseded>() || is<Discarded>(); }

Remedy QueueStop::remedy() const {
    return std::visit(Overload{
                          [](const LoginRefused&) { return Remedy::plain(Remedy::Kind::sign_in_again); },
                          [](const Unreachable&) { return Remedy::plain(Remedy::Kind::try_later); },
                          [](const NotKept&) { return Remedy::plain(Remedy::Kind::contact_support); },
                      },
                      value);
}

std::string provider_error_name(const provider::ProviderError& error) { return error.name(); }

// Used for the two job stops that carry a platform error, AlbumNotMade and Refused.
Remedy::Kind remedy_for(const provider::ProviderError& error) {
    using K = provider::ProviderError::Kind;
    switch (error.kind()) {
        case K::needs_sign_in:
            return Remedy::Kind::sign_in_again;
        case K::not_permitted:
            return Remedy::Kind::contact_support;
        case K::not_found:
            return Remedy::Kind::download_again;
        case K::rate_limited:
        case K::unavailable:
            return Remedy::Kind::try_later;
        case K::refused:
        case K::unreadable:
            return Remedy::Kind::contact_support;
        case K::endless:
        case K::no_reply:
            return Remedy::Kind::try_later;
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // that checks enum switches can point out a kind that was not given a remedy.
    return Remedy::Kind::contact_support;
}

StopCause StopCause::from(const Cause& cause) {
    using K = StopCause::Kind;
    // A queue stop is settled here, so everything after this block may take the cause to be a
    // JobStop.
    if (const auto* queue = std::get_if<QueueStop>(&cause)) {
        return std::visit(Overload{
                              [](const QueueStop::LoginRefused&) { return plain(K::login_refused); },
                              [](const QueueStop::Unreachable&) { return plain(K::unreachable); },
                              [](const QueueStop::NotKept& s) { return with_text(K::queue_not_kept, s.why); },
                          },
                          queue->value);
    }
    const JobStop& job = std::get<JobStop>(cause);
    // Some detail is dropped on purpose of the flat form: three arms share no_stop, a platform
    // error keeps only its name, and album and password ids become text. Each arm needs its own
    // lambda, since there is no catch-all; a new arm will not compile until it is mapped.
    return std::visit(
        Overload{
            [](const JobStop::NotKept&) { return plain(K::not_kept); },
            [](const JobStop::NotThisJob&) { return plain(K::not_this_job); },
            [](const JobStop::LedgerUnreadable&) { return plain(K::ledger_unreadable); },
            [](const JobStop::LedgerNotKept& s) { return with_text(K::ledger_not_kept, s.why); },
            [](const JobStop::AlreadyEnded&) { return plain(K::no_stop); },
            [](const JobStop::Superseded&) { return plain(K::no_stop); },
            [](const JobStop::NoRoom& s) { return no_room(s.needed, s.free); },
            [](const JobStop::JobNotFound&) { return plain(K::job_not_found); },
            [](const JobStop::AlbumNotFound&) { return plain(K::album_not_found); },
            [](const JobStop::IntoAlbumForEveryone& s) { return into_album_for_everyone(s.albums); },
            [](const JobStop::AlbumNotMade& s) { return with_text(K::album_not_made, provider_error_name(s.error)); },
            [](const JobStop::AlbumWillNotList& s) { return with_text(K::album_will_not_list, to_string(s.album)); },
            [](const JobStop::PasswordsChanged& s) { return with_text(K::passwords_changed, to_string(s.password)); },
            [](const JobStop::Refused& s) { return with_text(K::refused, provider_error_name(s.error)); },
            [](const JobStop::Faulted& s) { return faulted(s.status); },
            [](const JobStop::Discarded&) { return plain(K::no_stop); },
        },
        job.value);
}

std::optional<Stopped> Stopped::of_job(JobStop stop) {
    using R = Remedy::Kind;
    // Ended, superseded and discarded jobs have nothing to remedy, so they give no Stopped. This
    // also keeps them away from the catch-all below, which would answer contact_support.
    if (stop.is_no_stop()) return std::nullopt;
    // The last lambda takes the arms not named above it: NotKept, NotThisJob, LedgerUnreadable and
    // LedgerNotKept, and any arm added later. It must stay const auto&, because stop is not const
    // here and a plain auto& would be a better match than the named lambdas and win over them.
    Remedy remedy =
        std::visit(Overload{
                       [](const JobStop::NoRoom& s) { return Remedy::free_space(s.needed, s.free); },
                       [](const JobStop::IntoAlbumForEveryone& s) { return Remedy::album_for_everyone(s.albums); },
                       [](const JobStop::AlbumNotMade& s) { return Remedy::plain(remedy_for(s.error)); },
                       [](const JobStop::Refused& s) { return Remedy::plain(remedy_for(s.error)); },
                       [](const JobStop::JobNotFound&) { return Remedy::plain(R::download_again); },
                       [](const JobStop::PasswordsChanged&) { return Remedy::plain(R::download_again); },
                       [](const JobStop::AlbumNotFound&) { return Remedy::plain(R::try_later); },
                       [](const JobStop::AlbumWillNotList&) { return Remedy::plain(R::try_later); },
                       [](const JobStop::Faulted&) { return Remedy::plain(R::try_later); },
                       [](const auto&) { return Remedy::plain(R::contact_support); },
                   },
                   stop.value);
    // The remedy is worked out before this line because the stop's albums and errors are moved
    // away here.
    return Stopped{std::move(remedy), Cause{std::move(stop)}};
}

Stopped Stopped::of_queue(QueueStop stop) {
    // Read before the move below, as in of_job. Unlike there, every queue stop yields a Stopped.
    Remedy remedy = stop.remedy();
    return Stopped{std::move(remedy), Cause{std::move(stop)}};
}

std::string_view Pause::name() const {
    constexpr std::array<std::string_view, 5> names = {"signed-out", "renewing", "installing", "asked-to-wait",
                                                       "not-listed"};
    // Checks only that there are as many names as arms. Their order must follow Arms by hand,
    // since the variant's index picks the name.
    static_assert(names.size() == std::variant_size_v<Arms>);
    return names[value.index()];
}

// Sets which halt wins when several are raised, from a single password up to a full stop. Only the
// order of the numbers matters to raise.
int Halt::rank() const {
    return std::visit(Overload{
                          [](const PasswordGone&) { return 0; },
                          [](const AlbumGone&) { return 1; },
                          [](const Job&) { return 2; },
                          [](const Paused&) { return 3; },
                          [](const Queue&) { return 4; },
                          [](const Stopped&) { return 5; },
                      },
                      value);
}

// A missing album or password is widened into a stop of the whole job. Paused, Queue and Stopped
// are not the job's own stops and give nullopt.
std::optional<JobStop> Halt::as_job_stop() const {
    if (const auto* job = std::get_if<Job>(&value)) return job->stop;
    if (is<AlbumGone>()) return JobStop{JobStop::AlbumNotFound{}};
    if (const auto* gone = std::get_if<PasswordGone>(&value)) return JobStop{JobStop::PasswordsChanged{gone->password}};
    return std::nullopt;
}

std::optional<Halt> Halt::of_request(const ::zev::net::Halt& halt) {
    using K = ::zev::net::Halt::Kind;
    switch (halt.kind) {
        case K::stop:
            return Halt(Stopped{});
        case K::no_stop:
            // Discarded counts as no stop, so this halt still outranks a missing album or
            // password, yet of_job makes no Stopped from it.
            return job(JobStop::Discarded{});
        case K::signed_out:
            return paused(Pause::SignedOut{});
        case K::login_refused:
            return queue(QueueStop::LoginRefused{});
        case K::unreachable:
            return queue(QueueStop::Unreachable{});
        case K::faulted:
            return job(JobStop::Faulted{halt.status});
        case K::other:
            // Not a halt at all; the caller gets nullopt and has to deal with the reply itself.
            return std::nullopt;
    }
    return std::nullopt;
}

bool raise(std::optional<Halt>& slot, Halt halt) {
    // An equal rank loses too, so the first of two like halts is kept. With Paused (3) in the
    // slot, AlbumGone (1) is turned away and Queue (4) replaces it. The result tells whether the
    // slot changed.
    if (slot && halt.rank() <= slot->rank()) return false;
    slot = std::move(halt);
    return true;
}

std::string_view remedy_name(Remedy::Kind kind) { return remedy_names[static_cast<std::size_t>(kind)]; }
std::string_view cause_name(StopCause::Kind kind) { return cause_names[static_cast<std::size_t>(kind)]; }

// Finds the word under the tag key and returns its index in names, which callers cast straight to
// their enum.
json::Result<std::size_t> read_tag(const json::Value& v, std::string_view tag, std::span<const std::string_view> names,
                                   std::string_view what) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, fmt::format("internally tagged enum {}", what)));
    const json::Value* found = nullptr;
    // Walks all members instead of stopping at the first match, so that a repeated tag is refused
    // rather than one of the two being picked silently.
    for (const json::Member& m : v.members()) {
        if (m.key != tag) continue;
        if (found) return std::unexpected(json::Error::custom(fmt::format("duplicate field `{}`", tag)));
        found = &m.value;
    }
    if (!found) return std::unexpected(json::Error::custom(fmt::format("missing field `{}`", tag)));
    return json::read_variant(*found, names, "variant identifier");
}

json::Out write_remedy(const Remedy& remedy) {
    json::Out out = json::Out::object();
    out["remedy"] = remedy_name(remedy.kind);
    // Only these two kinds carry values; the others are written as the bare "remedy" word.
    if (remedy.kind == Remedy::Kind::free_space) {
        out["needed"] = remedy.needed;
        out["free"] = remedy.free;
    } else if (remedy.kind == Remedy::Kind::album_for_everyone) {
        out["albums"] = remedy.albums;
    }
    return out;
}

json::Out write_cause(const StopCause& cause) {
    json::Out out = json::Out::object();
    out["cause"] = cause_name(cause.kind);
    using K = StopCause::Kind;
    // At most one branch applies, and its keys must mirror those in read_cause. A kind that
    // matches none, such as no_stop, is written as the tag alone.
    if (auto key = text_key(cause.kind); !key.empty()) {
        out[std::string(key)] = cause.text;
    } else if (cause.kind == K::no_room) {
        out["needed"] = cause.needed;
        out["free"] = cause.free;
    } else if (cause.kind == K::into_album_for_everyone) {
        out["albums"] = cause.albums;
    } else if (cause.kind == K::faulted) {
        out["status"] = cause.status;
    }
    return out;
}

json::Result<Remedy> read_remedy(const json::Value& v) {
    // The tag is read first because it decides which other keys are required. For example,
    // {"remedy":"free-space","needed":900,"free":200} gives index 0, then needed 900 and free 200.
    // Kinds without values look at nothing beyond the tag.
    auto index = ZEV_TRY(read_tag(v, "remedy", remedy_names, "Remedy"));
    auto kind = static_cast<Remedy::Kind>(index);
    Remedy out = Remedy::plain(kind);
    if (kind == Remedy::Kind::free_space) {
        auto fields = ZEV_TRY(json::Record::open(v, "FreeSpace", {"needed", "free"}));
        auto needed = ZEV_TRY(fields.required("needed", json::read_u64));
        auto free = ZEV_TRY(fields.required("free", json::read_u64));
        out.needed = needed;
        out.free = free;
    } else if (kind == Remedy::Kind::album_for_everyone) {
        auto fields = ZEV_TRY(json::Record::open(v, "AlbumForEveryone", {"albums"}));
        auto albums = ZEV_TRY(fields.required("albums", read_strings));
        out.albums = std::move(albums);
    }
    return out;
}

json::Result<StopCause> read_cause(const json::Value& v) {
    auto index = ZEV_TRY(read_tag(v, "cause", cause_names, "StopCause"));
    auto kind = static_cast<StopCause::Kind>(index);
    StopCause out = StopCause::plain(kind);
    using K = StopCause::Kind;
    if (auto key = text_key(kind); !key.empty()) {
        // The key is known only at run time, so the field list is a one-element array, where the
        // branches below can spell theirs out.
        std::string_view fields_of[] = {key};
        auto fields = ZEV_TRY(json::Record::open(v, "StopCause", fields_of));
        auto text = ZEV_TRY(fields.required(key, json::read_string));
        out.text = std::move(text);
    } else if (kind == K::no_room) {
        auto fields = ZEV_TRY(json::Record::open(v, "NoRoom", {"needed", "free"}));
        auto needed = ZEV_TRY(fields.required("needed", json::read_u64));
        auto free = ZEV_TRY(fields.required("free", json::read_u64));
        out.needed = needed;
        out.free = free;
    } else if (kind == K::into_album_for_everyone) {
        auto fields = ZEV_TRY(json::Record::open(v, "IntoAlbumForEveryone", {"albums"}));
        auto albums = ZEV_TRY(fields.required("albums", read_strings));
        out.albums = std::move(albums);
    } else if (kind == K::faulted) {
        auto fields = ZEV_TRY(json::Record::open(v, "Faulted", {"status"}));
        auto status = ZEV_TRY(fields.required("status", json::read_u16));
        out.status = status;
    }
    return out;
}

}  // namespace zev::upload::ledger
