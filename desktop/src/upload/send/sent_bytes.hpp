#pragma once

// The bytes a photo is sent as: the file unchanged when it carries no subject
// code, else a copy with the codes cut out of its EXIF fields and XMP/IPTC
// mirrors (JPEG) or its eXIf and XMP chunks (PNG). A photo is sent only when
// a fresh reading of the very bytes to send finds no code; anything that
// cannot be judged is refused. Also the digests that later prove the file
// unchanged, a file's size and modification stamp, and the upload record read
// for the survey.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/src/upload/record/upload_ledger.hpp"
#include "desktop/src/upload/send/frame_now.hpp"
#include "desktop/src/upload/send/multipart.hpp"
#include "store/fs/files.hpp"

namespace zev::upload {

using Bytes = std::span<const std::uint8_t>;

// Refusal kinds are one byte: 255 means a code remains, anything else that
// the bytes could not be read well enough to judge.
inline constexpr std::uint8_t code_remains_kind = 255;
inline constexpr std::uint8_t undecided_kind = 1;
inline constexpr std::uint8_t png_unbuilt_kind = 2;

// The cutting of codes out of metadata, done by the embed code.
class CodeCut {
public:
    virtual ~CodeCut() = default;
    // A whole JPEG, or a wrapped EXIF header, with the code part cut out of
    // its EXIF fields and XMP/IPTC mirrors; or a refusal kind.
    virtual std::expected<std::vector<std::uint8_t>, std::uint8_t> cut_fields(Bytes bytes,
                                                                              std::string_view prefix) const = 0;
    // A metadata text with its code part cut off from the prefix on and
    // trailing blanks trimmed (mode 1), or nothing.
    virtual std::optional<std::string> without_codes(std::string_view text, std::string_view prefix,
                                                     int mode) const = 0;
};

// The embed code's cut (its `cut_fields` and `without_codes`).
const CodeCut& embed_cut();

// The bytes to send, or a refusal kind.
std::expected<std::vector<std::uint8_t>, std::uint8_t> sent_bytes(Bytes file, std::string_view prefix,
                                                                  const CodeCut& cut);

// A frame's file as read for sending: its SHA-256 and own size and CRC-32,
// and either the refusal or what to send. `bytes` holds the bytes to send
// only when they differ from the file; `chunks` holds the CRC-32 of every
// 256 KiB chunk of the file, so that streaming it can check each chunk.
struct Reading {
    struct Sending {
        SizeCrc sent;
        std::optional<std::vector<std::uint8_t>> bytes;
        std::vector<std::uint32_t> chunks;
    };
    std::string sha256;
    SizeCrc original;
    std::variant<Refusal, Sending> outcome;

    FrameNow now() const;
    // The body to send from `path`; nothing for a refused file.
    std::optional<FileBody> body(const std::filesystem::path& path) &&;
};

// Reads the whole file once; no prefix sends the file as it is.
fs::IoResult<Reading> read_frame(const std::filesystem::path& path, std::optional<std::string_view> prefix,
                                 const CodeCut& cut);

// A file's size and modification time (absent when the system gives none).
struct FileTime {
    std::uint64_t size = 0;
    struct Modified {
        std::int64_t s = 0;
        std::uint32_t ns = 0;
        friend auto operator<=>(const Modified&, const Modified&) = default;
    };
    std::optional<Modified> modified;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};
std::optional<FileTime> stamp_of(const std::filesystem::path& path);

// The job's upload record replayed, or the failure as text.
std::expected<ledger::Record, std::string> sent_record(const ledger::UploadLedger& ledger);

std::uint32_t crc_of(Bytes bytes);

}  // namespace zev::upload
