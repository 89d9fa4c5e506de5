/*
 * Converts Remedy and StopCause to tagged JSON objects and back. A writer puts the tag first and
 * then only the fields that belong to the kind. A reader has read_tag turn the tag into an index,
 * casts that to the kind, then opens the same object again for the kind's own fields, and returns
 * the first error it meets. Both directions share the name tables and text_key, so a change to
 * either alters what is written and what can be read together.
 */
#include "desktop/src/upload/record/stop.hpp"

#include <fmt/format.h>

#include <array>

namespace zev::upload::ledger {

namespace {

// Indexed by the numeric value of Remedy::Kind, so the order must follow the enum: download_again
// is 2 and finds "download-again". The names are the stored form; after a rename, objects written
// under the old name no longer match.
constexpr std::array<std::string_view, 6> remedy_names = {
    "free-space", "sign-in-again", "download-again", "try-later", "contact-support", "album-for-everyone",
};

// Same rule as remedy_names, in the order of StopCause::Kind: faulted is 12 and finds "faulted". A
// name inserted in only one of the two places shifts the meaning of each entry after it.
constexpr std::array<std::string_view, 17> cause_names = {
    "not-kept",        "not-this-job",     "ledger-unreadable",   "ledger-not-kept",   "no-room",
    "job-not-found",   "album-not-found",  "into-album-for-everyone", "album-not-made", "album-will-not-list",
    "passwords-changed", "refused",        "faulted",             "no-stop",           "login-refused",
    "unreachable",     "queue-not-kept",
};

// The key of a cause's text, or empty when the cause carries none.
std::string_view text_key(StopCause::Kind kind) {
    using K = StopCause::Kind;
    // write_cause and read_cause both choose their branch by this answer. A new kind that carries
    // text must be added here, or it falls to the default, its text is left out on writing and not
    // looked for on reading.
    switch (kind) {
        case K::ledger_not_kept:
        case K::queue_not_kept: return "why";
        case K::album_not_made:
        case K::refused: return "error";
        case K::album_will_not_list: return "album";
        case K::passwords_changed: return "password";
        default: return {};
    }
}

// Binds the element reader, so that required can take a list reader in the same one-argument form
// as read_string.
json::Result<std::vector<std::string>> read_strings(const json::Value& v) {
    return json::read_array(v, json::read_string);
}

}  // namespace

// The index is not range-checked, so kind must be a declared enumerator. The view points at a
// string literal and stays valid for the whole run.
std::string_view remedy_name(Remedy::Kind kind) { return remedy_names[static_cast<std::size_t>(kind)]; }
std::string_view cause_name(StopCause::Kind kind) { return cause_names[static_cast<std::size_t>(kind)]; }

json::Result<std::size_t> read_tag(const json::Value& v, std::string_view tag, std::span<const std::string_view> names,
                                   std::string_view what) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, fmt::format("internally tagged enum {}", what)));
    const json::Value* found = nullptr;
    // The loop goes on after a match, because stopping there would miss a repeated tag: an object
    // with "cause" twice fails with a duplicate field error and neither value wins.
    for (const json::Member& m : v.members()) {
        if (m.key != tag) continue;
        if (found) return std::unexpected(json::Error::custom(fmt::format("duplicate field `{}`", tag)));
        found = &m.value;
    }
    if (!found) return std::unexpected(json::Error::custom(fmt::format("missing field `{}`", tag)));
    // The answer is a position in names, which callers cast straight to their enum; that holds
    // only while table and enum agree.
    return json::read_variant(*found, names, "variant identifier");
}

json::Out write_remedy(const Remedy& remedy) {
    json::Out out = json::Out::object();
    out["remedy"] = remedy_name(remedy.kind);
    // Kinds without a branch write the tag alone. Free space with 500 needed and 200 free becomes
    // {"remedy":"free-space","needed":500,"free":200}.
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
    if (auto key = text_key(cause.kind); !key.empty()) {
        // Written even when the text is empty, since read_cause requires the key for these kinds.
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
    auto index = read_tag(v, "remedy", remedy_names, "Remedy");
    if (!index) return std::unexpected(index.error());
    auto kind = static_cast<Remedy::Kind>(*index);
    // Starts with zero numbers and no albums, so a kind without fields is already complete. A
    // stray "needed" beside "try-later" is not read and stays 0.
    Remedy out = Remedy::plain(kind);
    if (kind == Remedy::Kind::free_space) {
        auto fields = json::Record::open(v, "FreeSpace", {"needed", "free"});
        if (!fields) return std::unexpected(fields.error());
        auto needed = fields->required("needed", json::read_u64);
        if (!needed) return std::unexpected(needed.error());
        auto free = fields->required("free", json::read_u64);
        if (!free) return std::unexpected(free.error());
        out.needed = *needed;
        out.free = *free;
    } else if (kind == Remedy::Kind::album_for_everyone) {
        auto fields = json::Record::open(v, "AlbumForEveryone", {"albums"});
        if (!fields) return std::unexpected(fields.error());
        auto albums = fields->required("albums", read_strings);
        if (!albums) return std::unexpected(albums.error());
        out.albums = std::move(*albums);
    }
    return out;
}

json::Result<StopCause> read_cause(const json::Value& v) {
    auto index = read_tag(v, "cause", cause_names, "StopCause");
    if (!index) return std::unexpected(index.error());
    auto kind = static_cast<StopCause::Kind>(*index);
    StopCause out = StopCause::plain(kind);
    using K = StopCause::Kind;
    // Must test the kinds in step with write_cause, or a cause that was written could not be read
    // back.
    if (auto key = text_key(kind); !key.empty()) {
        // The key is known only at run time, so the field list is a one-element array and not a
        // literal list as in the other branches.
        std::string_view fields_of[] = {key};
        auto fields = json::Record::open(v, "StopCause", fields_of);
        if (!fields) return std::unexpected(fields.error());
        auto text = fields->required(key, json::read_string);
        if (!text) return std::unexpected(text.error());
        out.text = std::move(*text);
    } else if (kind == K::no_room) {
        auto fields = json::Record::open(v, "NoRoom", {"needed", "free"});
        if (!fields) return std::unexpected(fields.error());
        auto needed = fields->required("needed", json::read_u64);
        if (!needed) return std::unexpected(needed.error());
        auto free = fields->required("free", json::read_u64);
        if (!free) return std::unexpected(free.error());
        out.needed = *needed;
        out.free = *free;
    } else if (kind == K::into_album_for_everyone) {
        auto fields = json::Record::open(v, "IntoAlbumForEveryone", {"albums"});
        if (!fields) return std::unexpected(fields.error());
        auto albums = fields->required("albums", read_strings);
        if (!albums) return std::unexpected(albums.error());
        out.albums = std::move(*albums);
    } else if (kind == K::faulted) {
        auto fields = json::Record::open(v, "Faulted", {"status"});
        if (!fields) return std::unexpected(fields.error());
        // Read at the width of the status field, so the assignment below cannot cut the value.
        auto status = fields->required("status", json::read_u16);
        if (!status) return std::unexpected(status.error());
        out.status = *status;
    }
    return out;
}

}  // namespace zev::upload::ledger
