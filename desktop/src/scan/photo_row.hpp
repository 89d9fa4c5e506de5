#pragma once

// One line of `photos.jsonl`: everything a scan learned about one photo file
// (`PhotoRow`), with the states of its tile (`ThumbState`) and of its
// clock-screen code (`CodeState`), and the physical index of all rows.
//
// Written compact, keys in order: "physical_id" (only when present), "id",
// "size", "mtime_ms", "stamp" (only when present), "container", "meta",
// "thumb", "code", "tag" (only when present), "read_by".

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "core/json/strict.hpp"
#include "desktop/src/photo/container.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/src/photo/photo_meta.hpp"
#include "desktop/src/photo/qr.hpp"
#include "desktop/src/photo/tag.hpp"

namespace zev::scan {

// How a tile was made: "header" (the embedded preview) or "full-decode".
enum class TileSource : std::uint8_t { header, full_decode };

// JSON tag key "thumb".
struct ThumbState {
    struct Pending {
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct Made {
        TileSource from = TileSource::header;
        friend bool operator==(const Made&, const Made&) = default;
    };
    struct Failed {
        std::string why;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Pending, Made, Failed> value;
    bool made() const { return value.index() == 1; }
    friend bool operator==(const ThumbState&, const ThumbState&) = default;
};

// JSON tag key "code".
struct CodeState {
    struct NotACandidate {
        friend bool operator==(const NotACandidate&, const NotACandidate&) = default;
    };
    struct Pending {
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct Decoded {
        std::int64_t epoch_ms = 0;
        std::string session;
        photo::qr::Rung rung = photo::qr::Rung::native;
        friend bool operator==(const Decoded&, const Decoded&) = default;
    };
    struct None {
        photo::qr::Rung rung = photo::qr::Rung::native;
        friend bool operator==(const None&, const None&) = default;
    };
    std::variant<NotACandidate, Pending, Decoded, None> value;
    bool decoded() const { return value.index() == 2; }
    friend bool operator==(const CodeState&, const CodeState&) = default;
};

// The reading revision every row read afresh carries.
inline constexpr std::uint32_t current_read_by = 2;

struct PhotoRow {
    std::optional<std::string> physical_id;
    std::string id;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    std::optional<scan_dir::FileStamp> stamp;
    photo::Container container = photo::Container::jpeg;
    photo::MetaReading meta = photo::MetaReading(std::unexpect, photo::Unreadable{});
    ThumbState thumb;
    CodeState code;
    std::optional<photo::TagState> tag;
    std::uint32_t read_by = 0;
    friend bool operator==(const PhotoRow&, const PhotoRow&) = default;
};

// The physical index: one row per id, ascending by id bytes.
using Index = std::map<std::string, PhotoRow>;

namespace photo_row {

json::Out write_json(const PhotoRow& row);
// The row's compact line, without its line feed.
std::string encode(const PhotoRow& row);
// One line's row. A well-formed `stamp` or `tag` that is not valid reads as
// none; only malformed JSON fails there. Of several missing required keys the
// first of id, size, mtime_ms, container, meta, thumb, code is named.
json::Result<PhotoRow> decode(std::string_view line);
json::Result<PhotoRow> read(const json::Value& v);

// Whether a scan may reuse `row` for a file whose status is now (size, mtime,
// fresh stamp): same size and mtime, a stored stamp that matches the fresh
// one, and `read_by` 2. A row without a stamp is read again.
bool reusable(const PhotoRow& row, std::uint64_t size, std::int64_t mtime_ms,
              const std::optional<scan_dir::FileStamp>& fresh);

// Whether a file whose status is now (size, mtime, fresh stamp) is still the
// photo the row describes, as the sheet asks before reading it again: same
// size and mtime, and either no stored stamp or one that matches the fresh
// one. (What the photo write ledger recorded is the caller's next question.)
bool still_describes(const PhotoRow& row, std::uint64_t size, std::int64_t mtime_ms,
                     const std::optional<scan_dir::FileStamp>& fresh);

}  // namespace photo_row

}  // namespace zev::scan
