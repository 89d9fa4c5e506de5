/*
 * Decides what bytes a frame's photo is sent as. The file is read whole and digested, then the cut
 * either refuses it or gives the bytes to send. `read_frame` packs this into a `Reading`, whose
 * `now` gives the state to compare and whose `body` hands over what to post, while `sent_bytes`
 * runs the same cut and returns bare bytes or a refusal kind.
 */
#include "desktop/src/upload/send/sent_bytes.hpp"

#include <algorithm>
#include <limits>

#include "core/text/crc32.hpp"
#include "desktop/src/embed/digests.hpp"

namespace zev::upload::send {

namespace {

// The cut's outcome as the bytes to send: the file's own first bytes, or new bytes.
std::vector<std::uint8_t> bytes_of(Bytes file, embed::Cutting& cutting) {
    // The length may be shorter than the file: 900 of 1,000 bytes sends the first 900 and drops
    // the rest.
    if (const embed::AsItIs* same = std::get_if<embed::AsItIs>(&cutting))
        return std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(same->length));
    // Moves the bytes out, so the cutting is spent afterwards. Callers check `sends` first, since
    // `std::get` throws on a refusal.
    return std::move(std::get<embed::PhotoBytes>(cutting));
}

bool sends(const embed::Cutting& cutting) {
    return std::holds_alternative<embed::AsItIs>(cutting) || std::holds_alternative<embed::PhotoBytes>(cutting);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::uint8_t> sent_bytes(Bytes file, std::string_view prefix,
                                                                  const embed::CodeCut& cut) {
    embed::Cutting cutting = embed::cut_for_sending(file, prefix, cut);
    if (sends(cutting)) return bytes_of(file, cutting);
    if (const photo::EmbedRefusal* why = std::get_if<photo::EmbedRefusal>(&cutting))
        return std::unexpected(static_cast<std::uint8_t>(*why));
    return std::unexpected(embed::code_remains_kind);
}

naming::FrameNow Reading::now() const {
    if (const ledger::Refusal* why = std::get_if<ledger::Refusal>(&outcome))
        return naming::FrameNow{sha256, naming::Sent{*why}, original};
    return naming::FrameNow{sha256, naming::Sent{std::get<Sending>(outcome).sent}, original};
}

// Moves the bytes or chunk digests out of the reading, so take the body once. Without bytes in
// memory, the body names the path together with the digests of the file as it was read.
std::optional<FileBody> Reading::body(const std::filesystem::path& path) && {
    auto* sending = std::get_if<Sending>(&outcome);
    if (!sending) return std::nullopt;
    if (sending->bytes) return FileBody{std::move(*sending->bytes)};
    return FileBody{OnDisk{path, original, sha256, std::move(sending->chunks)}};
}

fs::IoResult<Reading> read_frame(const std::filesystem::path& path, std::optional<std::string_view> prefix,
                                 const embed::CodeCut& cut) {
    auto whole = fs::read_whole(path, std::numeric_limits<std::uint64_t>::max());
    if (!whole) {
        if (whole.error().fault == fs::ReadFault::io) return std::unexpected(whole.error().io);
        return std::unexpected(fs::IoError::other(whole.error().message()));
    }
    Bytes file(reinterpret_cast<const std::uint8_t*>(whole->data()), whole->size());
    // The CRC-32 of each 256 KiB chunk, combined into the file's.
    std::vector<std::uint32_t> chunk_crcs;
    // Zero is the CRC-32 of no bytes, so an empty file keeps it and has no chunks. A 600 KiB file
    // gives chunks of 256, 256 and 88 KiB, each joined with its own length.
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < file.size(); at += body_chunk) {
        std::size_t n = std::min(body_chunk, file.size() - at);
        const std::uint32_t chunk_crc = text::crc::of(file.subspan(at, n));
        chunk_crcs.push_back(chunk_crc);
        crc = text::crc::joined(crc, chunk_crc, n);
    }
    Reading out;
    out.sha256 = zev::embed::hex_sha256_of({file});
    out.original = ledger::SizeCrc{file.size(), crc};
    // Moves the digests out; the calls below lie on separate paths, so only one runs per reading.
    auto chunk_digests = [&] { return std::move(chunk_crcs); };
    if (!prefix) {
        out.outcome = Reading::Sending{out.original, std::nullopt, chunk_digests()};
        return out;
    }
    embed::Cutting cutting = embed::cut_for_sending(file, *prefix, cut);
    if (!sends(cutting)) {
        // The digests are already set, so `now` still describes a refused file.
        out.outcome = std::holds_alternative<embed::CodeRemains>(cutting) ? ledger::Refusal::code_remains
                                                                          : ledger::Refusal::unreadable;
        return out;
    }
    if (const embed::AsItIs* same = std::get_if<embed::AsItIs>(&cutting); same && same->length == file.size()) {
        out.outcome = Reading::Sending{out.original, std::nullopt, chunk_digests()};  // the file as it is
        return out;
    }
    std::vector<std::uint8_t> bytes = bytes_of(file, cutting);
    ledger::SizeCrc sent{bytes.size(), text::crc::of(bytes)};
    // A copy with the file's own size and CRC-32 is dropped and the file is sent from disk.
    // Otherwise the chunk list stays empty, because those digests describe the file and not the
    // copy.
    if (sent == out.original)
        out.outcome = Reading::Sending{sent, std::nullopt, chunk_digests()};
    else
        out.outcome = Reading::Sending{sent, std::move(bytes), {}};
    return out;
}

std::expected<ledger::Record, std::string> sent_record(const ledger::UploadLedger& ledger) {
    auto record = ledger.read();
    if (!record) return std::unexpected(record.error().message());
    return std::move(*record);
}

}  // namespace zev::upload::send
