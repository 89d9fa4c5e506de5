#include "desktop/src/scan/row_line.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace zev::scan::photo_row {

using scan_dir::FileStamp;

namespace {

constexpr std::string_view container_words[] = {"jpeg", "png", "tiff", "cr3"};
constexpr std::string_view source_words[] = {"header", "full-decode"};
constexpr std::string_view rung_words[] = {"native", "third", "ladder"};

// A reading position over one line. Every step either takes exactly what it
// expects and moves on, or answers false and the line is left to the strict
// reader.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool done() const { return at_ == text_.size(); }

    bool take(std::string_view literal) {
        if (text_.substr(at_, literal.size()) != literal) return false;
        at_ += literal.size();
        return true;
    }

    // A string of printable ASCII with no escapes.
    bool text(std::string& out) {
        if (!take("\"")) return false;
        const std::size_t start = at_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                out.assign(text_.substr(start, at_ - start));
                ++at_;
                return true;
            }
            if (c == '\\' || c < 0x20 || c > 0x7e) return false;
            ++at_;
        }
        return false;
    }

    // A non-negative integer without a sign, leading zeros, fraction or
    // exponent, at most `limit`.
    bool unsigned_number(std::uint64_t& out, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
        const std::size_t start = at_;
        std::uint64_t value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
            if (value > (limit - digit) / 10) return false;
            value = value * 10 + digit;
            ++at_;
        }
        const std::size_t digits = at_ - start;
        if (digits == 0 || (digits > 1 && text_[start] == '0')) return false;
        out = value;
        return true;
    }

    // An integer in i64's range; "-0" is left to the strict reader.
    bool signed_number(std::int64_t& out) {
        const bool negative = take("-");
        std::uint64_t magnitude = 0;
        constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (!unsigned_number(magnitude, negative ? most + 1 : most)) return false;
        if (negative && magnitude == 0) return false;
        if (negative) {
            out = magnitude == most + 1 ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude);
        } else {
            out = static_cast<std::int64_t>(magnitude);
        }
        return true;
    }

    bool boolean(bool& out) {
        if (take("true")) {
            out = true;
            return true;
        }
        if (take("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // One of `words`, as its index.
    bool word(std::span<const std::string_view> words, std::size_t& out) {
        std::string read;
        if (!text(read)) return false;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == read) {
                out = i;
                return true;
            }
        }
        return false;
    }

    // An optional u32 written as a number or null.
    bool u32_or_null(std::optional<std::uint32_t>& out) {
        if (take("null")) {
            out.reset();
            return true;
        }
        std::uint64_t value = 0;
        if (!unsigned_number(value, std::numeric_limits<std::uint32_t>::max())) return false;
        out = static_cast<std::uint32_t>(value);
        return true;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

bool stamp(Cursor& c, std::optional<FileStamp>& out) {
    FileStamp::Unix u;
    if (!(c.take(R"({"kind":"unix","device":)") && c.unsigned_number(u.device) && c.take(R"(,"inode":)") &&
          c.unsigned_number(u.inode) && c.take(R"(,"changed_s":)") && c.signed_number(u.changed_s) &&
          c.take(R"(,"changed_ns":)") && c.signed_number(u.changed_ns) && c.take("}")))
        return false;
    out = FileStamp{u};
    return true;
}

bool meta(Cursor& c, photo::MetaReading& out) {
    photo::PhotoMeta m;
    std::uint64_t orientation = 0;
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
    if (c.take(R"({"thumb":"pending"})")) {
        out = ThumbState{ThumbState::Pending{}};
        return true;
    }
    if (c.take(R"({"thumb":"made","from":)")) {
        std::size_t from = 0;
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
        return false;
    }
    return true;
}

}  // namespace

std::optional<PhotoRow> read_written_form(std::string_view line) {
    Cursor c(line);
    PhotoRow row;
    if (!c.take("{")) return std::nullopt;
    if (c.take(R"("physical_id":)")) {
        std::string physical;
        if (!(c.text(physical) && c.take(","))) return std::nullopt;
        row.physical_id = std::move(physical);
    }
    if (!(c.take(R"("id":)") && c.text(row.id) && c.take(R"(,"size":)") && c.unsigned_number(row.size) &&
          c.take(R"(,"mtime_ms":)") && c.signed_number(row.mtime_ms)))
        return std::nullopt;
    if (c.take(R"(,"stamp":)") && !stamp(c, row.stamp)) return std::nullopt;
    std::size_t container_word = 0;
    if (!(c.take(R"(,"container":)") && c.word(container_words, container_word) && c.take(R"(,"meta":)") &&
          meta(c, row.meta) && c.take(R"(,"thumb":)") && thumb(c, row.thumb) && c.take(R"(,"code":)") &&
          code(c, row.code)))
        return std::nullopt;
    row.container = static_cast<photo::Container>(container_word);
    if (c.take(R"(,"tag":)") && !tag(c, row.tag)) return std::nullopt;
    std::uint64_t read_by = 0;
    if (!(c.take(R"(,"read_by":)") && c.unsigned_number(read_by, std::numeric_limits<std::uint32_t>::max()) &&
          c.take("}") && c.done()))
        return std::nullopt;
    row.read_by = static_cast<std::uint32_t>(read_by);
    return row;
}

}  // namespace zev::scan::photo_row
