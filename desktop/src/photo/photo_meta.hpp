#pragma once

// A photo's metadata reading as the photo rows store it: `PhotoMeta`, or why
// there is none (`Unreadable`), held together as the reading outcome
// (`MetaReading`). The metadata reader produces them; the rows keep them.
//
// JSON: PhotoMeta {"model","body","shot_at_ms","subsecond","orientation",
// "width","height"} (absent sizes written as null); Unreadable tagged by
// "why" ("no-exif", "no-date-time-original", "undecodable-stamp",
// "container", "io"), the last two with "detail"; the outcome as {"Ok":..}
// or {"Err":..}.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json/strict.hpp"

namespace zev::photo {

struct PhotoMeta {
    std::string model;
    std::string body;
    std::int64_t shot_at_ms = 0;
    bool subsecond = false;
    std::uint8_t orientation = 0;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    friend bool operator==(const PhotoMeta&, const PhotoMeta&) = default;
};

struct Unreadable {
    enum class Why : std::uint8_t { NoExif, NoDateTimeOriginal, UndecodableStamp, Container, Io };
    Why why = Why::NoExif;
    std::string detail;  // Container and Io only
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
};

using MetaReading = std::expected<PhotoMeta, Unreadable>;

json::Out write_json(const PhotoMeta& meta);
json::Out write_json(const Unreadable& unreadable);
json::Out write_meta_reading(const MetaReading& reading);

json::Result<PhotoMeta> read_photo_meta(const json::Value& v);
json::Result<Unreadable> read_unreadable(const json::Value& v);
// {"Ok": PhotoMeta} or {"Err": Unreadable}.
json::Result<MetaReading> read_meta_reading(const json::Value& v);

}  // namespace zev::photo
