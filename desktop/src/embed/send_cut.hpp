#pragma once

// The bytes of a photo as they go to the photo platform: the file with every
// code text cut out of the places the code writers write (a JPEG's Copyright,
// tagger fields, UserComment, IPTC and XMP mirrors; a PNG's eXIf chunk and XMP
// iTXt chunk). Text before the code prefix in a field stays; everything from
// the prefix on goes. When the bytes still spell the prefix after the cut, or
// spell it where no cut can be tried, the photo is held back. Nothing here
// touches the disk; the same bytes always give the same outcome.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/src/photo/ifd0.hpp"
#include "desktop/src/embed/writer.hpp"

namespace zev::embed {

// The bytes still spell the code prefix where the cut cannot reach (or the
// prefix is empty): the photo is not sent ("code-remains").
struct CodeRemains {
    friend bool operator==(const CodeRemains&, const CodeRemains&) = default;
};

// Refusal kinds of a cut are one byte: 255 means a code remains, anything
// else that the bytes could not be read well enough to judge.
inline constexpr std::uint8_t code_remains_kind = 255;

// The two cuts the way to the sent bytes makes, given to it so that a test
// can give cuts that fail or leave a code behind: the bytes they give are
// read afresh, and any code still spelled refuses them.
class CodeCut {
public:
    virtual ~CodeCut() = default;
    // A whole JPEG, or a JPEG header closed by its start-of-scan marker (a
    // PNG's eXIf block wrapped as one), with the code part cut out of its
    // EXIF fields and XMP/IPTC mirrors; or a refusal kind.
    virtual std::expected<std::vector<std::uint8_t>, std::uint8_t> cut_fields(std::span<const std::uint8_t> bytes,
                                                                              std::string_view prefix) const = 0;
    // A metadata text with its code part cut off from the prefix on and
    // trailing blanks trimmed (mode 1 is an XMP rights text), or nothing.
    virtual std::optional<std::string> without_codes(std::string_view text, std::string_view prefix,
                                                     int mode) const = 0;
};

// The embed code's own cuts (`cut_fields` and `without_codes` below).
const CodeCut& embed_cut();

// The file's first `length` bytes go as they are (for a PNG, nothing after
// its last chunk).
struct AsItIs {
    std::size_t length = 0;
    friend bool operator==(const AsItIs&, const AsItIs&) = default;
};

// What to send without copying what goes unchanged: the file's own bytes, new
// bytes, code remains, or why the file cannot be read or cut ("unreadable").
using Cutting = std::variant<AsItIs, PhotoBytes, CodeRemains, photo::EmbedRefusal>;

// A PNG (by its signature) or a JPEG prepared for sending with `cut`.
Cutting cut_for_sending(zev::Bytes file, std::string_view prefix, const CodeCut& cut);

// What to send: the bytes (possibly the file's own), or code remains, or why
// the file cannot be read or cut for sending ("unreadable").
using ToSend = std::variant<PhotoBytes, CodeRemains, photo::EmbedRefusal>;

// `cut_for_sending` with the bytes that go as they are copied out.
ToSend bytes_to_send(zev::Bytes file, std::string_view prefix, const CodeCut& cut = embed_cut());

// The text before the first word-start of the prefix, less trailing white
// space; emptied when what stays is not plain (a byte above 0x7F, or for an
// XMP text a U+FFFD). None when there is no text or nothing to change.
std::optional<std::string> without_codes(const std::optional<std::string>& text, std::string_view prefix, bool xmp);

// A JPEG with the code texts of its fields and mirrors cut.
std::expected<PhotoBytes, photo::EmbedRefusal> cut_fields(zev::Bytes jpeg, std::string_view prefix);

}  // namespace zev::embed
