#pragma once

// What a frame's photo file amounts to for an upload: `Sent`, what sending
// the file would send, and `FrameNow`, the frame's current file state. Every
// stage of an upload speaks of the file only through these two values.

#include <string>
#include <variant>

#include "desktop/src/upload_record/row.hpp"

namespace zev::upload::naming {

using ledger::Refusal;
using ledger::SizeCrc;

// The size and CRC-32 of the bytes that would be sent (the file with its
// subject codes cut out), or why nothing may be sent.
struct Sent {
    std::variant<SizeCrc, Refusal> value;

    bool sendable() const { return std::holds_alternative<SizeCrc>(value); }
    const SizeCrc* bytes() const { return std::get_if<SizeCrc>(&value); }
    const Refusal* refused() const { return std::get_if<Refusal>(&value); }
    friend bool operator==(const Sent&, const Sent&) = default;
};

// A frame's photo file as last read: the SHA-256 of the file itself (64 lower
// case hex digits), what sending it would send, and the file's own size and
// CRC-32. Two states are the same file when their `sha256` are equal.
struct FrameNow {
    std::string sha256;
    Sent sent;
    SizeCrc original;

    const Refusal* refusal() const { return sent.refused(); }
    // Sendable bytes that differ from the file on disk (size or CRC-32): only
    // these are held in memory while sending.
    bool cut() const {
        const SizeCrc* b = sent.bytes();
        return b && *b != original;
    }
    friend bool operator==(const FrameNow&, const FrameNow&) = default;
};

}  // namespace zev::upload::naming
