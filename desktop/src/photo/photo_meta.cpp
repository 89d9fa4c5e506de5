/*
 * Converts photo metadata readings to and from JSON, with each writer matched by a strict reader.
 * A reading is either metadata or a reason for its absence, and `write_meta_reading` and
 * `read_meta_reading` wrap the two cases in a single-key object around the functions for each.
 */
#include "desktop/src/photo/photo_meta.hpp"

#include "core/support/try.hpp"

namespace zev::photo {

namespace {
// Indexed by the value of `Unreadable::Why`: the writer looks words up by it and the reader casts
// the matched position back. The order must follow the enum, and a new reason needs its word at
// the same position.
constexpr std::string_view why_words[] = {"no-exif", "no-date-time-original", "undecodable-stamp", "container", "io"};
}

json::Out write_json(const PhotoMeta& meta) {
    json::Out out = json::Out::object();
    out["model"] = meta.model;
    out["body"] = meta.body;
    out["shot_at_ms"] = meta.shot_at_ms;
    out["subsecond"] = meta.subsecond;
    out["orientation"] = meta.orientation;
    out["width"] = meta.width ? json::Out(*meta.width) : json::Out(nullptr);
    out["height"] = meta.height ? json::Out(*meta.height) : json::Out(nullptr);
    return out;
}

json::Out write_json(const Unreadable& unreadable) {
    json::Out out = json::Out::object();
    out["why"] = std::string(why_words[static_cast<std::size_t>(unreadable.why)]);
    // For the other reasons the key is left out altogether, not written as null.
    if (unreadable.why == Unreadable::Why::Container || unreadable.why == Unreadable::Why::Io)
        out["detail"] = unreadable.detail;
    return out;
}

json::Out write_meta_reading(const MetaReading& reading) {
    json::Out out = json::Out::object();
    if (reading)
        out["Ok"] = write_json(*reading);
    else
        out["Err"] = write_json(reading.error());
    return out;
}

json::Result<PhotoMeta> read_photo_meta(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(
        v, "PhotoMeta", {"model", "body", "shot_at_ms", "subsecond", "orientation", "width", "height"}));
    PhotoMeta meta;
    meta.model = ZEV_TRY(record.required("model", json::read_string));
    meta.body = ZEV_TRY(record.required("body", json::read_string));
    meta.shot_at_ms = ZEV_TRY(record.required("shot_at_ms", json::read_i64));
    meta.subsecond = ZEV_TRY(record.required("subsecond", json::read_bool));
    meta.orientation = ZEV_TRY(record.required("orientation", json::read_u8));
    // Unlike the fields above, the sizes may be absent.
    meta.width = ZEV_TRY(record.optional("width", json::read_u32));
    meta.height = ZEV_TRY(record.optional("height", json::read_u32));
    return meta;
}

json::Result<Unreadable> read_unreadable(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "adjacently tagged enum Unreadable"));
    auto record = ZEV_TRY(json::Record::open(v, "Unreadable", {"why", "detail"}));
    Unreadable out;
    out.why = static_cast<Unreadable::Why>(ZEV_TRY(record.required(
        "why", [](const json::Value& w) { return json::read_variant(w, why_words, "variant identifier"); })));
    // These two reasons must carry a text. For the rest, `detail` may be missing or null, but any
    // other value is an error.
    bool has_text = out.why == Unreadable::Why::Container || out.why == Unreadable::Why::Io;
    if (has_text) {
        out.detail = ZEV_TRY(record.required("detail", json::read_string));
    } else if (const json::Value* detail = record.field("detail"); detail && !detail->is_null()) {
        return std::unexpected(json::invalid_type(*detail, "unit"));
    }
    return out;
}

json::Result<MetaReading> read_meta_reading(const json::Value& v) {
    // Exactly one key is accepted, so an object with both "Ok" and "Err" is refused.
    if (!v.is_object() || v.members().size() != 1) return std::unexpected(json::invalid_type(v, "enum Result"));
    const json::Member& arm = v.members()[0];
    if (arm.key == "Ok") return MetaReading(ZEV_TRY(read_photo_meta(arm.value)));
    // A stored "Err" is a successful read: the outer result reports only bad JSON, while the
    // `Unreadable` goes into the inner one.
    if (arm.key == "Err") return MetaReading(std::unexpect, ZEV_TRY(read_unreadable(arm.value)));
    return std::unexpected(json::Error::custom("unknown variant `" + arm.key + "`, expected `Ok` or `Err`"));
}

}  // namespace zev::photo
