#pragma once

// The pieces the quick readers of the record files share: a cursor that
// takes the writer's own forms (plain printable ASCII text without escapes,
// integers written plainly and in range, literal keys in the writer's
// order) and the unix stamp as the writer writes it.

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/src/scan_dir/file_stamp.hpp"

namespace zev::scan::written {

// A reading position over a text in the one form this application writes
// it. Every step either takes exactly what it expects and moves on, or
// answers false and the text is left to the strict reader.
class WrittenCursor {
public:
    explicit WrittenCursor(std::string_view text) : text_(text) {}

    bool done() const { return at_ == text_.size(); }

    // Whether the text goes on with `literal`, taking nothing.
    bool at(std::string_view literal) const { return text_.substr(at_, literal.size()) == literal; }

    bool take(std::string_view literal) {
        if (text_.substr(at_, literal.size()) != literal) return false;
        at_ += literal.size();
        return true;
    }
    // A literal written in place: its length known here, so that the
    // comparison is made inline.
    template <std::size_t N>
    bool take(const char (&literal)[N]) {
        constexpr std::size_t size = N - 1;
        if (text_.size() - at_ < size || std::memcmp(text_.data() + at_, literal, size) != 0) return false;
        at_ += size;
        return true;
    }

    // A string of printable ASCII with no escapes: its characters as a
    // view into the text, or copied.
    bool text(std::string_view& out) {
        if (!take("\"")) return false;
        // Up to the next quote, every byte printable ASCII and no backslash:
        // the bytes tested all at once rather than one stop at a time.
        const std::size_t end = text_.find('"', at_);
        if (end == std::string_view::npos) return false;
        unsigned odd = 0;
        for (const char* at = text_.data() + at_; at != text_.data() + end; ++at) {
            const auto byte = static_cast<unsigned char>(*at);
            odd |= static_cast<unsigned>(byte == '\\') |
                   static_cast<unsigned>(static_cast<unsigned char>(byte - 0x20) > 0x7e - 0x20);
        }
        if (odd != 0) return false;
        out = text_.substr(at_, end - at_);
        at_ = end + 1;
        return true;
    }
    bool text(std::string& out) {
        std::string_view view;
        if (!text(view)) return false;
        out.assign(view);
        return true;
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

// A unix stamp; any other kind is left to the strict reader.
inline bool unix_stamp(WrittenCursor& c, std::optional<scan_dir::FileStamp>& out) {
    scan_dir::FileStamp::Unix u;
    if (!(c.take(R"({"kind":"unix","device":)") && c.unsigned_number(u.device) && c.take(R"(,"inode":)") &&
          c.unsigned_number(u.inode) && c.take(R"(,"changed_s":)") && c.signed_number(u.changed_s) &&
          c.take(R"(,"changed_ns":)") && c.signed_number(u.changed_ns) && c.take("}")))
        return false;
    out = scan_dir::FileStamp{u};
    return true;
}

}  // namespace zev::scan::written
