#pragma once

// Platform file names as the photo platform compares them. Two names collide
// in an album when they differ only in letter case, normalization form or
// compatibility variants, combining marks, invisible format characters, or
// white space at either end; `NameKey` is the text that makes such names
// equal. `Shape` is what a frame's logical name ("Class 4B/IMG_0412.JPG")
// offers as platform names: its candidates in rank order, and the rank of a
// name already listed.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zev::upload_names {

class NameKey {
public:
    // NFKD(casefold(NFKD(casefold(NFD(name))))) (the compatibility caseless
    // match), without marks (Mn, Mc, Me) and default-ignorable code points,
    // trimmed of White_Space at both ends. Bytes that are not UTF-8 count as U+FFFD.
    static NameKey of(std::string_view name);
    const std::string& text() const { return text_; }
    friend auto operator<=>(const NameKey&, const NameKey&) = default;

private:
    explicit NameKey(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The name with NUL, LF, CR, '"' and '\' each replaced by '_'; its length in
// characters is unchanged.
std::string sendable(std::string_view name);

struct Shape {
    std::string name;                   // sendable last path component
    std::optional<std::string> folder;  // sendable component before it, where there is a usable one

    // The last '/'-separated component is the name; the one before it the
    // folder, unless there is none, it is empty, or it begins with '@'.
    static Shape of(std::string_view logical_name);
    // The candidate name of rank `rank`: 0 the name; 1 "folder_name" (the
    // name again without a folder); n >= 2 "folder_n_name" or "n_name".
    std::string candidate(std::uint32_t rank) const;
    // Which candidate `key` is the key of, if any.
    std::optional<std::uint32_t> rank(const NameKey& key) const;
    friend bool operator==(const Shape&, const Shape&) = default;
};

// The rank of `file_name` among the candidate names of `logical_name`.
std::optional<std::uint32_t> rank_among_its_names(std::string_view logical_name, std::string_view file_name);

}  // namespace zev::upload_names
