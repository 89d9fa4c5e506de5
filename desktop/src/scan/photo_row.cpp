/*
 * Turns a `PhotoRow` into one compact JSON line and back, and judges whether a stored row still
 * fits a file. `encode` goes through `write_json`, which hands the thumb and code states to their
 * own helpers. `decode` first tries the exact written form and otherwise parses the line and
 * passes the value to `read`. Both directions share the word tables below, where a word's position
 * is the variant index or enum value it stands for. The two checks at the end compare a row with a
 * file's present size, mtime and stamp without opening the file.
 */
#include "desktop/src/scan/photo_row.hpp"

#include "core/support/try.hpp"
#include "desktop/src/scan/row_line.hpp"
#include "desktop/src/scan_dir/tagged_json.hpp"
#include "desktop/src/scan/walk.hpp"

namespace zev::scan {

namespace json_forms = scan_dir::json_forms;
namespace file_stamp = scan_dir::file_stamp;
using scan_dir::FileStamp;

namespace {

// Order must follow the alternatives of `ThumbState::value`: writing looks the word up by
// `index()`, and `read_thumb` branches on the same positions. A `Made` value has index 1 and so
// writes "made".
constexpr std::string_view thumb_words[] = {"pending", "made", "failed"};
constexpr std::string_view code_words[] = {"not-a-candidate", "pending", "decoded", "none"};
// Positions are cast to and from `TileSource`, so `full_decode`, value 1, is "full-decode".
// Reordering the words would change what stored rows mean.
constexpr std::string_view source_words[] = {"header", "full-decode"};
constexpr std::string_view rung_words[] = {"native", "third", "ladder"};
constexpr std::string_view made_fields[] = {"from"};
constexpr std::string_view failed_fields[] = {"why"};
constexpr std::string_view decoded_fields[] = {"epoch_ms", "session", "rung"};
constexpr std::string_view none_fields[] = {"rung"};
constexpr std::string_view row_fields[] = {"physical_id", "id",    "size", "mtime_ms", "stamp",  "container",
                                           "meta",        "thumb", "code", "tag",      "read_by"};
constexpr std::string_view required_order[] = {"id", "size", "mtime_ms", "container", "meta", "thumb", "code"};

json::Result<photo::qr::Rung> read_rung(const json::Value& v) {
    return static_cast<photo::qr::Rung>(ZEV_TRY(json_forms::read_word(v, rung_words, "enum Rung")));
}

// The tag key goes in first and the payload key after it, because `read_written_form` matches the
// text in that order. A pending tile has the tag key alone.
json::Out thumb_json(const ThumbState& thumb) {
    json::Out out = json::Out::object();
    out["thumb"] = std::string(thumb_words[thumb.value.index()]);
    if (const auto* m = std::get_if<ThumbState::Made>(&thumb.value))
        out["from"] = std::string(source_words[static_cast<std::size_t>(m->from)]);
    if (const auto* f = std::get_if<ThumbState::Failed>(&thumb.value)) out["why"] = f->why;
    return out;
}

json::Out code_json(const CodeState& code) {
    json::Out out = json::Out::object();
    out["code"] = std::string(code_words[code.value.index()]);
    if (const auto* d = std::get_if<CodeState::Decoded>(&code.value)) {
        out["epoch_ms"] = d->epoch_ms;
        out["session"] = d->session;
        out["rung"] = std::string(rung_words[static_cast<std::size_t>(d->rung)]);
    }
    if (const auto* n = std::get_if<CodeState::None>(&code.value))
        out["rung"] = std::string(rung_words[static_cast<std::size_t>(n->rung)]);
    return out;
}

json::Result<ThumbState> read_thumb(const json::Value& v) {
    std::size_t which = ZEV_TRY(json_forms::variant_of(v, "thumb", thumb_words, "internally tagged enum ThumbState"));
    if (which == 0) {
        // Opened only for its error: the state has no fields besides its tag, so the result is
        // dropped.
        ZEV_TRY(json_forms::Fields::open(v, "thumb", "ThumbState::Pending", std::span<const std::string_view>{}));
        return ThumbState{ThumbState::Pending{}};
    }
    if (which == 1) {
        auto f = ZEV_TRY(json_forms::Fields::open(v, "thumb", "ThumbState::Made", made_fields));
        auto from = ZEV_TRY(f->required(
            "from", [](const json::Value& w) { return json_forms::read_word(w, source_words, "enum TileSource"); }));
        return ThumbState{ThumbState::Made{static_cast<TileSource>(from)}};
    }
    auto f = ZEV_TRY(json_forms::Fields::open(v, "thumb", "ThumbState::Failed", failed_fields));
    return ThumbState{ThumbState::Failed{ZEV_TRY(f->required("why", json::read_string))}};
}

json::Result<CodeState> read_code(const json::Value& v) {
    std::size_t which = ZEV_TRY(json_forms::variant_of(v, "code", code_words, "internally tagged enum CodeState"));
    // Both states without a payload share one check against an empty field list; only then does
    // the index decide which of the two is built.
    if (which == 0 || which == 1) {
        ZEV_TRY(json_forms::Fields::open(v, "code", "CodeState", std::span<const std::string_view>{}));
        if (which == 0) return CodeState{CodeState::NotACandidate{}};
        return CodeState{CodeState::Pending{}};
    }
    if (which == 2) {
        auto f = ZEV_TRY(json_forms::Fields::open(v, "code", "CodeState::Decoded", decoded_fields));
        CodeState::Decoded d;
        d.epoch_ms = ZEV_TRY(f->required("epoch_ms", json::read_i64));
        d.session = ZEV_TRY(f->required("session", json::read_string));
        d.rung = ZEV_TRY(f->required("rung", read_rung));
        return CodeState{d};
    }
    // Index 3, the last of the four code words, is what remains here, so a new word needs its own
    // branch above.
    auto f = ZEV_TRY(json_forms::Fields::open(v, "code", "CodeState::None", none_fields));
    return CodeState{CodeState::None{ZEV_TRY(f->required("rung", read_rung))}};
}

}  // namespace

namespace photo_row {

json::Out write_json(const PhotoRow& row) {
    json::Out out = json::Out::object();
    // An absent optional is left out altogether, not written as null. The exact reader relies on
    // this, since it expects "id" straight after the brace when there is no physical id.
    if (row.physical_id) out["physical_id"] = *row.physical_id;
    out["id"] = row.id;
    out["size"] = row.size;
    out["mtime_ms"] = row.mtime_ms;
    if (row.stamp) out["stamp"] = file_stamp::write_json(*row.stamp);
    out["container"] = std::string(word_of(row.container));
    out["meta"] = write_meta_reading(row.meta);
    out["thumb"] = thumb_json(row.thumb);
    out["code"] = code_json(row.code);
    // A `NotRead` tag is written as no key, so it comes back as an empty optional. Such a row does
    // not compare equal to itself after a round trip, though `standing_of` in retag.cpp treats the
    // two alike.
    if (row.tag && row.tag->is != photo::TagState::Is::NotRead) out["tag"] = photo::write_json(*row.tag);
    out["read_by"] = row.read_by;
    return out;
}

std::string encode(const PhotoRow& row) { return json::write_compact(write_json(row)); }

json::Result<PhotoRow> read(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "PhotoRow", row_fields));
    // Presence of the required keys is settled before a value is converted. A row with a numeric
    // "physical_id" and no "size" is therefore reported for the missing "size", not for the wrong
    // type.
    for (std::string_view key : required_order) ZEV_TRY(record.required(key));
    PhotoRow row;
    row.physical_id = ZEV_TRY(record.optional("physical_id", json::read_string));
    row.id = ZEV_TRY(record.required("id", json::read_string));
    row.size = ZEV_TRY(record.required("size", json::read_u64));
    row.mtime_ms = ZEV_TRY(record.required("mtime_ms", json::read_i64));
    // A stamp that cannot be used costs the row only its stamp. `reusable` then refuses the row,
    // while `still_describes` falls back to size and mtime.
    if (const json::Value* stamp = record.field("stamp")) row.stamp = file_stamp::lenient(*stamp);
    row.container = ZEV_TRY(record.required("container", read_container));
    row.meta = ZEV_TRY(record.required("meta", photo::read_meta_reading));
    row.thumb = ZEV_TRY(record.required("thumb", read_thumb));
    row.code = ZEV_TRY(record.required("code", read_code));
    // A tag that does not interpret, or says "not-read", is no tag at all: the
    // row reads and writes back as if the key were absent.
    if (const json::Value* tag = record.field("tag")) {
        if (photo::TagState read = photo::lenient(*tag); read.is != photo::TagState::Is::NotRead)
            row.tag = std::move(read);
    }
    // A line without this key gets 0, which differs from `current_read_by`, so `reusable` turns it
    // down and the file is read afresh.
    row.read_by = ZEV_TRY(record.or_default("read_by", json::read_u32, std::uint32_t{0}));
    return row;
}

// An empty result from the exact reader means only that the text has another shape, not that it is
// bad. A line with "size" before "id" is refused there and still decodes through `read`. Both
// roads must give the same row for a line they both accept.
json::Result<PhotoRow> decode(std::string_view line) {
    // Lines in the form this application writes are read directly; any
    // other takes the strict reader.
    if (auto row = read_written_form(line)) return std::move(*row);
    json::Value value = ZEV_TRY(json::parse(line));
    return read(value);
}

// Stricter than `still_describes` in two ways: a stamp must be stored, and the reading revision
// must be current. With equal size and mtime but no stored stamp, this is false and
// `still_describes` is true.
bool reusable(const PhotoRow& row, std::uint64_t size, std::int64_t mtime_ms, const std::optional<FileStamp>& fresh) {
    return row.size == size && row.mtime_ms == mtime_ms && row.stamp && row.stamp->matches(fresh) &&
           row.read_by == current_read_by;
}

bool still_describes(const PhotoRow& row, std::uint64_t size, std::int64_t mtime_ms,
                     const std::optional<FileStamp>& fresh) {
    return row.size == size && row.mtime_ms == mtime_ms && (!row.stamp || row.stamp->matches(fresh));
}

}  // namespace photo_row

}  // namespace zev::scan
