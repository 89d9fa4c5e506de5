#pragma once

// The records of a job's photo write ledger and their JSON lines:
// `commit.jsonl` holds one `LedgerRow` per write, put-back or re-basing of a
// photo; `provenance.jsonl` one `Known` per photo; `source-versions.json` one
// object of `VerifiedVersion`s keyed by photo key. Compact JSON, keys in the
// order declared below, absent optional keys left out (never null). Readers
// ignore unknown keys and refuse repeated or missing required ones. Also
// `FrameRefusal`, what every write or put-back of one photo answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/embed/digests.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "store/fs/files.hpp"

namespace zev::ledger {

// The earlier committed write whose codes a file carries.
struct TagOrigin {
    std::string backup_key;
    std::string codes_sha256;  // empty: that write recorded none
    bool unknown = false;
    friend bool operator==(const TagOrigin&, const TagOrigin&) = default;
};

enum class RowKind : std::uint8_t { committed, restored, rebased };

struct LedgerRow {
    std::string photo;  // photo key
    RowKind kind = RowKind::committed;
    embed::Fingerprint before;
    embed::Fingerprint after;
    std::string scan_sha256;
    std::optional<std::string> backup_key;
    std::optional<TagOrigin> tag_origin;
    std::optional<std::string> written_codes_sha256;
    std::int64_t at_ms = 0;
    std::optional<std::int64_t> review_ms;
    std::optional<std::vector<std::int64_t>> subjects;
    std::optional<std::string> header_sha256;
    std::optional<std::string> scan_sample_sha256;
    friend bool operator==(const LedgerRow&, const LedgerRow&) = default;

    // The side holding the ledger's write: a committed row's after, a
    // restored row's before; a rebased row has none.
    const embed::Fingerprint* coded_side() const;
    // The photo's original: a committed row's before, any other row's after.
    const embed::Fingerprint& baseline() const;
    // The row's backup key, or its image-data digest when it has none.
    const std::string& key() const { return backup_key ? *backup_key : scan_sha256; }
};

// What was verified about a JPEG file's content (a line of provenance.jsonl).
struct Known {
    std::string photo;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    std::string header_sha256;
    std::string scan_sample_sha256;
    std::string sha256;
    friend bool operator==(const Known&, const Known&) = default;
};

struct VerifiedVersion {
    scan_dir::FileStamp stamp;
    std::string sha256;
    friend bool operator==(const VerifiedVersion&, const VerifiedVersion&) = default;
};

namespace rows {

std::string_view kind_word(RowKind kind);

json::Out write_json(const embed::Fingerprint& f);
json::Out write_json(const LedgerRow& row);
json::Out write_json(const Known& known);
json::Out write_json(const VerifiedVersion& version);
// One compact line without its LF.
std::string line_of(const LedgerRow& row);
std::string line_of(const Known& known);

json::Result<embed::Fingerprint> read_fingerprint(const json::Value& v);
json::Result<TagOrigin> read_tag_origin(const json::Value& v);
json::Result<LedgerRow> read_row(const json::Value& v);
json::Result<Known> read_known(const json::Value& v);
json::Result<VerifiedVersion> read_version(const json::Value& v);
json::Result<LedgerRow> row_from_text(std::string_view line);
json::Result<Known> known_from_text(std::string_view line);

}  // namespace rows

// Why a write or put-back of one photo was refused.
class FrameRefusal {
public:
    enum class Arm : std::uint8_t {
        ChangedSince,
        NothingToRestore,
        BackupMissing,
        BackupMismatch,
        BackupExists,
        TailMoved,
        Embed,
        Gone,
        Io,
    };
    static FrameRefusal of(Arm arm) { return FrameRefusal(arm, photo::EmbedRefusal::NotJpeg, {}); }
    static FrameRefusal embed(photo::EmbedRefusal refusal) { return FrameRefusal(Arm::Embed, refusal, {}); }
    static FrameRefusal io(std::string text) {
        return FrameRefusal(Arm::Io, photo::EmbedRefusal::NotJpeg, std::move(text));
    }
    static FrameRefusal io(const fs::IoError& e) { return io(e.message()); }
    static FrameRefusal io(const std::error_code& e) { return io(fs::IoError::from_errno(e.value())); }

    Arm arm() const { return arm_; }
    photo::EmbedRefusal embed_refusal() const { return embed_; }
    // The arm's sentence; the embed refusal's sentence; the I/O text.
    std::string message() const;
    friend bool operator==(const FrameRefusal&, const FrameRefusal&) = default;

private:
    FrameRefusal(Arm arm, photo::EmbedRefusal embed, std::string text)
        : arm_(arm), embed_(embed), text_(std::move(text)) {}
    Arm arm_;
    photo::EmbedRefusal embed_;
    std::string text_;
};

}  // namespace zev::ledger
