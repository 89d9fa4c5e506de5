/*
 * Turns platform ids, photo kinds and formats, and kept uploads into text and JSON, and reads the
 * JSON forms back. A confirmed upload goes out through kept() and write_json; it comes back
 * through read_kept_upload, which checks the JSON form alone, and then from_kept, which tests the
 * scheme and album names against the naming rules. In the readers ZEV_TRY yields the value or
 * leaves the enclosing function or lambda with the error, so the first failure ends the read.
 */
#include "provider/values.hpp"

#include <algorithm>

#include "core/unicode/unicode.hpp"
#include "core/support/try.hpp"

namespace zev::provider {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

json::Result<std::string> read_frame_name(const json::Value& v) { return json::read_string(v); }

}  // namespace

// Walks the text once, with `at` shared by both loops: the first group fills indexes 0 to 7, its
// dash is at 8, the next group starts at 9, and a full match leaves `at` at 36.
std::optional<PhotoId> PhotoId::parse(std::string_view text) {
    constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
    std::size_t at = 0;
    for (std::size_t g = 0; g < std::size(groups); ++g) {
        if (g > 0) {
            // The bound is tested before the character is read, so a text that ends early is
            // refused without reading past its end.
            if (at >= text.size() || text[at] != '-') return std::nullopt;
            ++at;
        }
        for (std::size_t i = 0; i < groups[g]; ++i, ++at)
            if (at >= text.size() || !is_hex(text[at])) return std::nullopt;
    }
    // Refuses a tail: a valid id with one more character has size 37 while `at` is 36.
    if (at != text.size()) return std::nullopt;
    std::string lower(text);
    // Ids compare as text, so without this folding two spellings of one id that differ in letter
    // case would count as different photos.
    for (char& c : lower)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return PhotoId(std::move(lower));
}

json::Result<PhotoId> read_photo_id_json(const json::Value& v) {
    auto text = ZEV_TRY(json::read_string(v));
    auto id = PhotoId::parse(text);
    if (!id) return std::unexpected(json::Error::custom("not a photo id"));
    return *id;
}

json::Out write_json(const PhotoId& id) { return id.text(); }

std::string to_string(AlbumId id) { return std::to_string(id.value); }
std::string to_string(PasswordId id) { return std::to_string(id.value); }

json::Result<AlbumId> read_album_id(const json::Value& v) { return AlbumId{ZEV_TRY(json::read_i64(v))}; }
json::Result<PasswordId> read_password_id(const json::Value& v) { return PasswordId{ZEV_TRY(json::read_i64(v))}; }
json::Out write_json(AlbumId id) { return id.value; }
json::Out write_json(PasswordId id) { return id.value; }

std::string_view to_string(PhotoKind kind) { return kind == PhotoKind::group ? "group" : "individual"; }
std::string_view to_string(PhotoFormat format) { return format == PhotoFormat::png ? "png" : "jpeg"; }
std::string_view content_type(PhotoFormat format) { return format == PhotoFormat::png ? "image/png" : "image/jpeg"; }

json::Result<PhotoKind> read_photo_kind(const json::Value& v) {
    // The index is the name's place in this list, so the list and the test below must change
    // together: "group" stands at 1.
    auto index = ZEV_TRY(json::read_variant(v, {"individual", "group"}, "enum PhotoKind"));
    return index == 1 ? PhotoKind::group : PhotoKind::individual;
}

json::Result<PhotoFormat> read_photo_format(const json::Value& v) {
    auto index = ZEV_TRY(json::read_variant(v, {"jpeg", "png"}, "enum PhotoFormat"));
    return index == 1 ? PhotoFormat::png : PhotoFormat::jpeg;
}

std::optional<PhotoKind> AlbumPhoto::photo_kind() const {
    switch (kind) {
        case ListedKind::individual:
            return PhotoKind::individual;
        case ListedKind::group:
            return PhotoKind::group;
        case ListedKind::unknown:
            // Leaves the switch for the empty result, so a caller has to decide what an unknown
            // kind means instead of getting a default.
            break;
    }
    return std::nullopt;
}

json::Out write_json(const KeptUpload& kept) {
    json::Out out = json::Out::object();
    out["job"] = write_json(kept.job);
    out["scheme"] = kept.scheme;
    out["one_album"] = kept.one_album;
    json::Out frames = json::Out::array();
    for (const UploadFrame& f : kept.frames) {
        json::Out frame = json::Out::object();
        frame["frame"] = f.photo;
        frame["format"] = to_string(f.format);
        // Written for group photos alone; read_kept_frame fills in individual when the key is
        // absent, so the two must keep the same default.
        if (f.kind == PhotoKind::group) frame["kind"] = "group";
        // A frame without an album gets an explicit null, which stays distinct from an album whose
        // name is an empty string.
        frame["album"] = f.album ? json::Out(*f.album) : json::Out(nullptr);
        json::Out passwords = json::Out::array();
        for (PasswordId p : f.passwords) passwords.push_back(p.value);
        frame["passwords"] = std::move(passwords);
        frame["order"] = f.order;
        frames.push_back(std::move(frame));
    }
    out["frames"] = std::move(frames);
    if (!kept.raws.empty()) out["raws"] = kept.raws;
    return out;
}

namespace {

json::Result<UploadFrame> read_kept_frame(const json::Value& v) {
    // The order of these names matters too: a record may also arrive as an array, whose items are
    // matched to the names by position.
    auto record =
        ZEV_TRY(json::Record::open(v, "KeptFrame", {"frame", "format", "kind", "album", "passwords", "order"}));
    UploadFrame frame;
    frame.photo = ZEV_TRY(record.required("frame", json::read_string));
    frame.format = ZEV_TRY(record.required("format", read_photo_format));
    frame.kind = ZEV_TRY(record.optional("kind", read_photo_kind)).value_or(PhotoKind::individual);
    frame.album = ZEV_TRY(record.optional("album", json::read_string));
    frame.passwords = ZEV_TRY(record.required("passwords", [](const json::Value& list) {
        return json::read_array(list, [](const json::Value& item) -> json::Result<PasswordId> {
            // Read as unsigned and then bounded, because the id is held as a signed 64-bit number:
            // 9223372036854775807 passes, while 9223372036854775808 is refused here instead of
            // turning negative in the cast.
            auto n = ZEV_TRY(json::read_u64(item));
            if (n > static_cast<std::uint64_t>(INT64_MAX))
                return std::unexpected(
                    json::Error::custom("invalid value: integer `" + std::to_string(n) + "`, expected i64"));
            return PasswordId{static_cast<std::int64_t>(n)};
        });
    }));
    frame.order = ZEV_TRY(record.required("order", json::read_u32));
    return frame;
}

}  // namespace

json::Result<KeptUpload> read_kept_upload(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "KeptUpload", {"job", "scheme", "one_album", "frames", "raws"}));
    KeptUpload kept;
    kept.job = ZEV_TRY(record.required("job", read_job_id));
    kept.scheme = ZEV_TRY(
        record.required("scheme", [](const json::Value& list) { return json::read_array(list, json::read_string); }));
    kept.one_album = ZEV_TRY(record.required("one_album", json::read_string));
    kept.frames = ZEV_TRY(
        record.required("frames", [](const json::Value& list) { return json::read_array(list, read_kept_frame); }));
    auto raws = ZEV_TRY(
        record.optional("raws", [](const json::Value& list) { return json::read_array(list, read_frame_name); }));
    // The array becomes a set, so repeated names collapse into one and their order in the JSON is
    // not kept. A missing key leaves the set empty.
    if (raws) kept.raws = std::set<std::string>(raws->begin(), raws->end());
    return kept;
}

std::vector<std::vector<std::string>> offered_schemes(const roster::Upload& rules) {
    std::vector<std::vector<std::string>> offered;
    const std::size_t n = rules.album_fields.size();
    // With album fields a, b, c the result is a; b; c; a b; b c; a b c, which is n(n+1)/2 = 6
    // runs. With no album fields the loop never runs and nothing is offered.
    for (std::size_t length = 1; length <= n; ++length)
        for (std::size_t start = 0; start + length <= n; ++start)
            offered.emplace_back(rules.album_fields.begin() + static_cast<std::ptrdiff_t>(start),
                                 rules.album_fields.begin() + static_cast<std::ptrdiff_t>(start + length));
    return offered;
}

KeptUpload ConfirmedUpload::kept() const { return KeptUpload{job, scheme, one_album, frames, raws}; }

std::optional<ConfirmedUpload> ConfirmedUpload::from_kept(const KeptUpload& kept, const roster::Upload& rules) {
    // The empty scheme means one album and is let through here, since offered_schemes never yields
    // an empty run and the search would refuse it.
    if (!kept.scheme.empty()) {
        auto offered = offered_schemes(rules);
        // Vectors match on both content and order: with fields a, b, c a kept scheme of b, a or of
        // a, c is refused.
        if (std::find(offered.begin(), offered.end(), kept.scheme) == offered.end()) return std::nullopt;
    }
    // The one-album name must hold up even when every frame names its own album.
    if (unicode::is_blank(rules.stored_name(kept.one_album))) return std::nullopt;
    // The stored form is tested, not the kept text, so a name that becomes blank under the rules
    // is refused as well. Frames without an album fall under the one-album name checked above.
    for (const UploadFrame& frame : kept.frames)
        if (frame.album && unicode::is_blank(rules.stored_name(*frame.album))) return std::nullopt;
    return ConfirmedUpload{kept.job, kept.scheme, kept.one_album, kept.frames, kept.raws};
}

}  // namespace zev::provider
