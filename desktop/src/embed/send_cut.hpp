#pragma once

// The bytes of a photo as they go to the photo platform: the file with every
// code text cut out of the places the code writers write (a JPEG's Copyright,
// tagger fields, UserComment, IPTC and XMP mirrors; a PNG's eXIf chunk and XMP
// iTXt chunk). Text before the code prefix in a field stays; everything from
// the prefix on goes. When the bytes still spell the prefix after the cut, or
// spell it where no cut can be tried, the photo is held back. Nothing here
// touches the disk; the same bytes always give the same outcome.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/src/embed/ifd0.hpp"
#include "desktop/src/embed/writer.hpp"

namespace zev::upload {

// The bytes still spell the code prefix where the cut cannot reach (or the
// prefix is empty): the photo is not sent ("code-remains").
struct CodeRemains {
    friend bool operator==(const CodeRemains&, const CodeRemains&) = default;
};

// What to send: the bytes (possibly the file's own), or code remains, or why
// the file cannot be read or cut for sending ("unreadable").
using ToSend = std::variant<PhotoBytes, CodeRemains, EmbedRefusal>;

// A PNG (by its signature) or a JPEG prepared for sending.
ToSend bytes_to_send(ifd0::Bytes file, std::string_view prefix);

// The text before the first word-start of the prefix, less trailing white
// space; emptied when what stays is not plain (a byte above 0x7F, or for an
// XMP text a U+FFFD). None when there is no text or nothing to change.
std::optional<std::string> without_codes(const std::optional<std::string>& text, std::string_view prefix,
                                         bool xmp);

// A JPEG with the code texts of its fields and mirrors cut.
std::expected<PhotoBytes, EmbedRefusal> cut_fields(ifd0::Bytes jpeg, std::string_view prefix);

}  // namespace zev::upload

namespace zev::png_cut {

// The PNG side of `upload::bytes_to_send`.
upload::ToSend sent(ifd0::Bytes png, std::string_view prefix);

}  // namespace zev::png_cut
