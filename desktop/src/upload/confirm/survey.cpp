/*
 * Derives from the prepared uploads what the sheet counts, names and digests. Each prepared upload
 * is one scheme, and per-scheme results keep the order of `prepared`, which is how they are
 * matched up later. Photo and name totals and the tiles are read from the first scheme alone. The
 * plan digest covers the frames, their people and albums; the sheet digest takes it in along with
 * the selling flag, the storage verdict and the photo states, so a change in any of them alters
 * the digested text.
 */
#include "desktop/src/upload/confirm/survey.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/text/sha256.hpp"
#include "core/unicode/unicode.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::upload::confirm {

namespace {

using Placed = std::pair<std::uint32_t, std::string>;  // (order, frame name)

// Frames sharing an order number fall back to their names: (2, b), (1, c), (2, a) gives c, a, b.
std::vector<std::string> names_in_order(std::vector<Placed> placed) {
    std::sort(placed.begin(), placed.end());  // order, then name byte by byte
    std::vector<std::string> names;
    names.reserve(placed.size());
    for (Placed& p : placed) names.push_back(std::move(p.second));
    return names;
}

std::vector<AlbumCount> counts_of(const provider::ConfirmedUpload& upload) {
    struct Entry {
        AlbumCount count;
        std::map<provider::PasswordId, std::vector<Placed>> people;
        std::vector<Placed> groups;
    };
    // `entries` groups by lowercased name but iterates in key order, so `keys` records the order
    // in which albums first appear. Frames in Team, Class and team give Team with two photos, then
    // Class with one.
    std::map<std::string, Entry> entries;
    std::vector<std::string> keys;
    for (const provider::UploadFrame& frame : upload.frames) {
        const std::string& album = frame.album ? *frame.album : upload.one_album;
        std::string key = unicode::lowercase(album);
        auto [at, added] = entries.try_emplace(key);
        // The first frame's spelling names the album. The map holds its own copy of the key, so
        // the local one can be moved away here.
        if (added) {
            at->second.count.name = album;
            keys.push_back(std::move(key));
        }
        Entry& entry = at->second;
        // An individual photo with no password, or with several, does not count as individual.
        const bool individual = frame.kind == provider::PhotoKind::individual && frame.passwords.size() == 1;
        entry.count.photos += 1;
        entry.count.individual += individual ? 1 : 0;
        entry.count.frames.emplace_back(frame.photo, individual);
        if (frame.kind == provider::PhotoKind::group) entry.groups.emplace_back(frame.order, frame.photo);
        // A frame is listed under each of its passwords, so a group photo that has passwords
        // appears both in `groups` and under its people.
        for (provider::PasswordId password : frame.passwords)
            entry.people[password].emplace_back(frame.order, frame.photo);
    }
    std::vector<AlbumCount> out;
    out.reserve(keys.size());
    for (const std::string& key : keys) {
        auto node = entries.extract(key);
        Entry& entry = node.mapped();
        entry.count.group_photos = names_in_order(std::move(entry.groups));
        for (auto& [password, placed] : entry.people)
            entry.count.people.emplace_back(names_in_order(std::move(placed)), password);
        entry.count.people_count = entry.count.people.size();
        out.push_back(std::move(entry.count));
    }
    return out;
}

}  // namespace

std::optional<Survey> Survey::only(std::size_t position) const {
    // A position past the end gives nothing. Positions in the narrowed survey start again at 0, so
    // `richest` on it gives 0 whatever was picked.
    if (position >= prepared.size()) return std::nullopt;
    Survey narrowed;
    narrowed.studio = studio;
    narrowed.prepared.push_back(prepared[position].clone());
    narrowed.fields = fields;
    narrowed.whose = whose;
    narrowed.tiles = tiles;
    return narrowed;
}

std::vector<std::string> Survey::plan_prints() const {
    std::vector<std::string> prints;
    prints.reserve(prepared.size());
    for (const Prepared& p : prepared) prints.push_back(sheet::plan_print(p, whose));
    return prints;
}

std::vector<std::vector<AlbumCount>> Survey::album_counts() const {
    std::vector<std::vector<AlbumCount>> out;
    out.reserve(prepared.size());
    for (const Prepared& p : prepared) out.push_back(counts_of(p.upload));
    return out;
}

std::pair<std::uint64_t, std::uint64_t> Survey::photos_and_names() const {
    if (prepared.empty()) return {0, 0};
    const provider::ConfirmedUpload& first = prepared.front().upload;
    std::set<provider::PasswordId> people;
    // The set counts a password once however many photos carry it: frames with passwords {7}, {7,
    // 9} and {} make 3 photos and 2 names.
    for (const provider::UploadFrame& f : first.frames) people.insert(f.passwords.begin(), f.passwords.end());
    return {first.frames.size(), people.size()};
}

std::size_t Survey::richest() const {
    std::vector<std::vector<std::string>> schemes;
    schemes.reserve(prepared.size());
    for (const Prepared& p : prepared) schemes.push_back(p.upload.scheme);
    // Qualified because the plain name would find this member, which takes no arguments.
    return upload::confirm::richest(schemes, fields);
}

WhoseMap whose(std::span<const provider::JobPassword> passwords, const std::map<SubjectId, std::string>& names) {
    WhoseMap out;
    for (const provider::JobPassword& p : passwords) {
        Whose w;
        // Passwords with the same subject get the same key. A subject without a known name is
        // shown by its number, and a password without a subject by the password's own number.
        if (p.subject) {
            w.key = std::to_string(p.subject->value);
            auto name = names.find(*p.subject);
            w.name = name != names.end() ? name->second : w.key;
        } else {
            w.key = std::to_string(p.id.value);
            w.name = w.key;
        }
        out.insert_or_assign(p.id, std::move(w));  // the last of one password stands
    }
    return out;
}

std::map<std::string, std::string> tiles(JobId job, std::span<const Prepared> prepared,
                                         const std::map<std::string, scan::PhotoRow>& rows) {
    std::map<std::string, std::string> out;
    if (prepared.empty()) return out;
    for (const provider::UploadFrame& frame : prepared.front().upload.frames) {
        auto row = rows.find(frame.photo);
        // A frame with no scan row gets no entry at all rather than an empty address.
        if (row == rows.end()) continue;
        out.insert_or_assign(
            frame.photo, images::address(false, job, scan::last_scan::thumb_key_of(row->second), images::Kind::tile));
    }
    return out;
}

Planned planned(const provider::ConfirmedUpload& upload, const std::map<std::string, scan::PhotoRow>& rows,
                std::span<const provider::JobPassword> passwords) {
    Planned out;
    for (const provider::UploadFrame& frame : upload.frames) {
        auto row = rows.find(frame.photo);
        // A frame without a row adds nothing to the bytes, so the sum covers only frames the rows
        // know; it saturates rather than wraps.
        if (row == rows.end()) continue;
        const std::uint64_t size = row->second.size;
        out.bytes = sat::plus(out.bytes, size);
    }
    for (const provider::JobPassword& p : passwords)
        if (p.subject) out.subjects.emplace_back(p.id, *p.subject);
    return out;
}

std::size_t richest(std::span<const std::vector<std::string>> schemes, std::span<const std::string> names) {
    std::optional<std::size_t> best;
    std::size_t best_weight = 0;
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        const auto& fields = schemes[i];
        const bool covered = std::all_of(fields.begin(), fields.end(), [&](const std::string& field) {
            return std::find(names.begin(), names.end(), field) != names.end();
        });
        if (!covered) continue;
        // `>=` lets a later scheme of equal size win. With names {class, team} and schemes {},
        // {class}, {team} and {class, house}, the last is not covered and index 2 is returned.
        if (!best || fields.size() >= best_weight) {
            best = i;
            best_weight = fields.size();
        }
    }
    // 0 also stands for "no scheme is covered" and for an empty list, so the result alone does not
    // show that a scheme exists there.
    return best.value_or(0);
}

namespace sheet {

std::string hex_digest(std::string_view text) { return text::sha256::hex_of(text); }

std::string plan_print(const Prepared& prepared, const WhoseMap& whose) {
    const provider::ConfirmedUpload& upload = prepared.upload;
    std::vector<std::string> lines;
    lines.reserve(upload.frames.size());
    for (const provider::UploadFrame& frame : upload.frames) {
        std::vector<std::string> codes;
        for (provider::PasswordId password : frame.passwords) {
            std::string code = std::to_string(password.value);
            // The key and name go in beside the number, so renaming a person changes the plan's
            // text.
            if (auto w = whose.find(password); w != whose.end()) {
                code += '\x1f';
                code += w->second.key;
                code += '\x1f';
                code += w->second.name;
            }
            codes.push_back(std::move(code));
        }
        // Codes here, and lines further down, are sorted so that the order in which passwords or
        // frames are listed does not alter the print; the order of the scheme's fields does.
        std::sort(codes.begin(), codes.end());
        std::string joined;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (i > 0) joined += '\x1e';
            joined += codes[i];
        }
        std::string line = frame.photo + '\t' + std::to_string(frame.order) + '\t' + joined + '\t' +
                           unicode::lowercase(frame.album ? *frame.album : upload.one_album);
        if (frame.kind == provider::PhotoKind::group) line += "\tgroup";
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (std::size_t i = 0; i < upload.scheme.size(); ++i) {
        if (i > 0) text += ',';
        text += upload.scheme[i];
    }
    text += '\n';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return hex_digest(text);
}

namespace {

// A photo elsewhere in album 12 reads "elsewhere 12" when it stays, "elsewhere 12 updated 3" when
// changed with number 3, and "elsewhere 12 deleted" when deleted. Rewording a state changes every
// sheet print that includes it.
std::string state_text(const PhotoState& state) {
    if (std::holds_alternative<PhotoState::ToSend>(state.value)) return "new";
    if (const auto* r = std::get_if<PhotoState::ToReplace>(&state.value)) return "updated " + std::to_string(r->number);
    if (std::holds_alternative<PhotoState::Here>(state.value)) return "here";
    const auto& e = std::get<PhotoState::Elsewhere>(state.value);
    std::string text = "elsewhere " + std::to_string(e.album.value);
    switch (e.fare) {
        case PhotoState::Elsewhere::Fare::stays:
            break;
        case PhotoState::Elsewhere::Fare::changed:
            text += " updated " + std::to_string(e.number);
            break;
        case PhotoState::Elsewhere::Fare::deleted:
            text += " deleted";
            break;
    }
    return text;
}

}  // namespace

std::string sheet_print(std::string_view plan_digest, bool selling, bool fits,
                        const std::map<std::string, PhotoState>& states,
                        const std::map<std::string, std::string>& texts) {
    std::string text(plan_digest);
    text += selling ? "\ntrue" : "\nfalse";
    text += fits ? "\ntrue\n" : "\nfalse\n";
    bool first = true;
    // The map iterates by frame name, so equal states and texts give equal input to the digest. A
    // frame without an entry in `texts` keeps its tab with nothing after it, and a text whose
    // frame has no state is left out.
    for (const auto& [frame, state] : states) {
        if (!first) text += '\n';
        first = false;
        text += frame;
        text += '\t';
        text += state_text(state);
        text += '\t';
        if (auto t = texts.find(frame); t != texts.end()) text += t->second;
    }
    return hex_digest(text);
}

}  // namespace sheet

}  // namespace zev::upload::confirm
