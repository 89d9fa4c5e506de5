#pragma once

// The bytes a photo is sent as: the file unchanged when it carries no subject
// code, else a copy with the codes cut out of its EXIF fields and XMP/IPTC
// mirrors (JPEG) or its eXIf and XMP chunks (PNG). A photo is sent only when
// a fresh reading of the very bytes to send finds no code; anything that
// cannot be judged is refused. Also the digests that later prove the file
// unchanged, and the upload record read for the survey.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/support/bytes.hpp"
#include "desktop/src/embed/send_cut.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"
#include "desktop/src/upload/confirm/file_time.hpp"
#include "desktop/src/upload/naming/frame_now.hpp"
#include "desktop/src/upload/send/multipart.hpp"
#include "store/fs/files.hpp"

namespace zev::upload::send {

// The bytes to send, or a refusal kind (`code_remains_kind`, or the kind of
// the embed code's refusal).
std::expected<std::vector<std::uint8_t>, std::uint8_t> sent_bytes(Bytes file, std::string_view prefix,
                                                                  const embed::CodeCut& cut);

// A frame's file as read for sending: its SHA-256 and own size and CRC-32,
// and either the refusal or what to send. `bytes` holds the bytes to send
// only when they differ from the file; `chunks` holds the CRC-32 of every
// 256 KiB chunk of the file, so that streaming it can check each chunk.
struct Reading {
    struct Sending {
        ledger::SizeCrc sent;
        std::optional<std::vector<std::uint8_t>> bytes;
        std::vector<std::uint32_t> chunks;
    };
    std::string sha256;
    ledger::SizeCrc original;
    std::variant<ledger::Refusal, Sending> outcome;

    naming::FrameNow now() const;
    // The body to send from `path`; nothing for a refused file.
    std::optional<FileBody> body(const std::filesystem::path& path) &&;
};

// Reads the whole file once; no prefix sends the file as it is.
fs::IoResult<Reading> read_frame(const std::filesystem::path& path, std::optional<std::string_view> prefix,
                                 const embed::CodeCut& cut);

// The job's upload record replayed, or the failure as text.
std::expected<ledger::Record, std::string> sent_record(const ledger::UploadLedger& ledger);

}  // namespace zev::upload::send
