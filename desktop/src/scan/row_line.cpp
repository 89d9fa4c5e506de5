/*
 * Reads a row by matching the exact text `encode` writes, key after key, without building a JSON
 * value. One cursor passes through the helpers, each consuming its own part of the line and
 * filling its part of the row. A mismatch anywhere gives up the whole line, and `decode` then uses
 * the strict reader. Refusing a line therefore costs only time, while accepting one must give the
 * row the strict reader would give.
 */
#include "desktop/src/scan/row_line.hpp"

#include "desktop/src/scan/written_cursor.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace zev::scan::photo_row {

using scan_dir::FileStamp;

namespace {

// Positions are cast to `photo::Container`, so the order must follow that enum.
constexpr std::string_view container_words[] = {"jpeg", "png", "tiff", "cr3"};
// These two tables repeat those in photo_row.cpp and must keep the same order. A differing word
// would only send lines to the strict reader, but a differing order would give a wrong enum value.
constexpr std::string_view source_words[] = {"header", "full-decode"};
constexpr std::string_view rung_words[] = {"native", "third", "ladder"};

using Cursor = written::WrittenCursor;

// Why a file has no metadata, as the writer writes it: the detail with the
// two reasons that carry one, none with the others.
bool unreadable(Cursor& c, photo::MetaReading& out) {
    // Positions are cast to `Unreadable::Why`, so the order must follow that enum.
    constexpr std::string_view why_words[] = {"no-exif", "no-date-time-original", "undecodable-stamp", "container",
                                              "io"};
    std::size_t why = 0;
    if (!(c.take(R"({"Err":{"why":)") && c.word(why_words, why))) return false;
    photo::Unreadable u;
    u.why = static_cast<photo::Unreadable::Why>(why);
    // The reason read decides what must come next: "io" needs a detail, while "no-exif" must be
    // closed at once. A detail after "no-exif" fails at the closing braces and refuses the line.
    if (u.why == photo::Unreadable::Why::Container || u.why == photo::Unreadable::Why::Io) {
        if (!(c.take(R"(,"detail":)") && c.text(u.detail))) return false;
    }
    if (!c.take("}}")) return false;
    out = photo::MetaReading(std::unexpect, std::move(u));
    return true;
}

bool meta(Cursor& c, photo::MetaReading& out) {
    // Only looks ahead without consuming, because `unreadable` takes the same opening text again.
    if (c.at("{\"Err\"")) return unreadable(c, out);
    photo::PhotoMeta m;
    std::uint64_t orientation = 0;
    // The chain runs left to right and stops at the first mismatch, so its order is the order of
    // the keys in the line. Orientation is capped at 255 so that the narrowing below loses
    // nothing; 256 refuses the line.
    if (!(c.take(R"({"Ok":{"model":)") && c.text(m.model) && c.take(R"(,"body":)") && c.text(m.body) &&
          c.take(R"(,"shot_at_ms":)") && c.signed_number(m.shot_at_ms) && c.take(R"(,"subsecond":)") &&
          c.boolean(m.subsecond) && c.take(R"(,"orientation":)") && c.unsigned_number(orientation, 255) &&
          c.take(R"(,"width":)") && c.u32_or_null(m.width) && c.take(R"(,"height":)") && c.u32_or_null(m.height) &&
          c.take("}}")))
        return false;
    m.orientation = static_cast<std::uint8_t>(orientation);
    out = photo::MetaReading(std::move(m));
    return true;
}

bool thumb(Cursor& c, ThumbState& out) {
    // Trying one form after another relies on a failed `take` leaving the cursor where it was.
    if (c.take(R"({"thumb":"pending"})")) {
        out = ThumbState{ThumbState::Pending{}};
        return true;
    }
    if (c.take(R"({"thumb":"made","from":)")) {
        std::size_t from = 0;
        // Once the "made" opening is consumed there is no way back to the other forms, so a bad
        // source word refuses the line.
        if (!(c.word(source_words, from) && c.take("}"))) return false;
        out = ThumbState{ThumbState::Made{static_cast<TileSource>(from)}};
        return true;
    }
    ThumbState::Failed failed;
    if (!(c.take(R"({"thumb":"failed","why":)") && c.text(failed.why) && c.take("}"))) return false;
    out = ThumbState{std::move(failed)};
    return true;
}

bool code(Cursor& c, CodeState& out) {
    if (c.take(R"({"code":"not-a-candidate"})")) {
        out = CodeState{CodeState::NotACandidate{}};
        return true;
    }
    if (c.take(R"({"code":"pending"})")) {
        out = CodeState{CodeState::Pending{}};
        return true;
    }
    std::size_t rung = 0;
    if (c.take(R"({"code":"none","rung":)")) {
        if (!(c.word(rung_words, rung) && c.take("}"))) return false;
        out = CodeState{CodeState::None{static_cast<photo::qr::Rung>(rung)}};
        return true;
    }
    // The last form tried, so an unknown code word also ends in a refusal here.
    CodeState::Decoded d;
    if (!(c.take(R"({"code":"decoded","epoch_ms":)") && c.signed_number(d.epoch_ms) && c.take(R"(,"session":)") &&
          c.text(d.session) && c.take(R"(,"rung":)") && c.word(rung_words, rung) && c.take("}")))
        return false;
    d.rung = static_cast<photo::qr::Rung>(rung);
    out = CodeState{std::move(d)};
    return true;
}

// Only the tags without subjects or codes: the others take the strict road.
bool tag(Cursor& c, std::optional<photo::TagState>& out) {
    if (c.take(R"({"is":"untagged"})")) {
        out = photo::TagState::untagged();
    } else if (c.take(R"({"is":"unresolved"})")) {
        out = photo::TagState::unresolved();
    } else if (c.take(R"({"is":"unreadable"})")) {
        out = photo::TagState::unreadable();
    } else {
        // Refuses the whole line, not just the tag. This includes "not-read", which the strict
        // reader turns into no tag.
        return false;
    }
    return true;
}

}  // namespace

std::optional<PhotoRow> read_written_form(std::string_view line) {
    Cursor c(line);
    PhotoRow row;
    if (!c.take("{")) return std::nullopt;
    // The comma is taken inside this branch because "id" opens the object when there is no
    // physical id. Later optional keys carry their comma in front instead.
    if (c.take(R"("physical_id":)")) {
        std::string physical;
        if (!(c.text(physical) && c.take(","))) return std::nullopt;
        row.physical_id = std::move(physical);
    }
    if (!(c.take(R"("id":)") && c.text(row.id) && c.take(R"(,"size":)") && c.unsigned_number(row.size) &&
          c.take(R"(,"mtime_ms":)") && c.signed_number(row.mtime_ms)))
        return std::nullopt;
    // A missing stamp is fine, but one that is present and does not match refuses the line,
    // leaving it to the strict reader to decide whether the row keeps a stamp.
    if (c.take(R"(,"stamp":)") && !written::unix_stamp(c, row.stamp)) return std::nullopt;
    std::size_t container_word = 0;
    if (!(c.take(R"(,"container":)") && c.word(container_words, container_word) && c.take(R"(,"meta":)") &&
          meta(c, row.meta) && c.take(R"(,"thumb":)") && thumb(c, row.thumb) && c.take(R"(,"code":)") &&
          code(c, row.code)))
        return std::nullopt;
    row.container = static_cast<photo::Container>(container_word);
    if (c.take(R"(,"tag":)") && !tag(c, row.tag)) return std::nullopt;
    std::uint64_t read_by = 0;
    // The key is required here although `read` supplies 0 for it, so a line without it takes the
    // strict road. The bound keeps the cast below exact: 4294967296 is refused. `done` rejects
    // text after the closing brace.
    if (!(c.take(R"(,"read_by":)") && c.unsigned_number(read_by, std::numeric_limits<std::uint32_t>::max()) &&
          c.take("}") && c.done()))
        return std::nullopt;
    row.read_by = static_cast<std::uint32_t>(read_by);
    return row;
}

}  // namespace zev::scan::photo_row
