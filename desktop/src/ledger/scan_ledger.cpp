/*
 * Lets a scan run read and extend the photo write ledger, and prove which earlier write put the
 * codes into a file. `load` takes one immutable ledger snapshot, and path lookups, `open` and
 * `origin_of` answer from it, so rows appended later stay unseen by them until the next `load`.
 * For a rebase, `open` records the file's fingerprint under its photo key, `origin_of` may add a
 * proved origin to that record, and `append_rebased` turns the record into a row. That shared
 * record sits behind a mutex, and the three calls have to come in that order.
 */
#include "desktop/src/ledger/scan_ledger.hpp"

#include <algorithm>

namespace zev::ledger {

using scan_dir::FileStamp;

namespace {

// The code values a write may have put into the copy: each code text the
// copy's header spells in one byte per character, as it stands, then the
// prefix with the carried codes in ascending order. A proof below tells
// which, if any, the write used.
std::vector<std::string> written_values(std::span<const std::uint8_t> photo, const embed::Cut& cut,
                                        std::string_view prefix) {
    std::vector<std::string> out;
    auto add = [&](std::string value) {
        // Head and tail often spell the same value, and each distinct value costs `proved_origin`
        // a full rewrite and hash, so duplicates are dropped here.
        if (std::ranges::find(out, value) == out.end()) out.push_back(std::move(value));
    };
    for (const zev::Bytes bytes : {cut.head, cut.tail}) {
        for (const photo::carried::Range range :
             photo::carried::code_ranges_within(bytes, photo::carried::Range{0, bytes.size()}, prefix)) {
            const auto text = bytes.subspan(range.start, range.size());
            // Only printable ASCII (0x20 to 0x7e) counts as one byte per character. A range
            // holding other bytes is skipped as raw text; its codes can still come in through the
            // parsed reading below.
            if (std::ranges::all_of(text, [](std::uint8_t b) { return b >= 0x20 && b < 0x7f; }))
                add(std::string(text.begin(), text.end()));
        }
    }
    const photo::Carried reading =
        cut.png ? photo::carried::in_png(photo, prefix) : photo::carried::in_jpeg_header(cut.head, prefix);
    if (reading.kind == photo::Carried::Kind::Codes) {
        std::string value(prefix);
        for (const std::string& code : reading.codes) {
            // A value longer than the prefix already holds a code, so the comma goes between codes
            // only: with prefix "P:" and codes "A1" and "B2" the result is "P:A1,B2".
            if (value.size() > prefix.size()) value.push_back(',');
            value += code;
        }
        add(std::move(value));
    }
    return out;
}

// The photo as the row's saved header and the copy's image data rebuild it
// (a PNG backup is its head's length in 8 big-endian bytes, the head, then
// the tail); none when the backup is missing or malformed.
std::optional<std::vector<std::uint8_t>> rebuilt_from(const std::filesystem::path& dir, const ledger::LedgerRow& row,
                                                      const embed::Cut& cut) {
    auto saved = ledger::Ledger::saved_header(dir, row.key());
    if (!saved) return std::nullopt;
    std::vector<std::uint8_t> out;
    if (!cut.png) {
        out = std::move(*saved);
        out.insert(out.end(), cut.data.begin(), cut.data.end());
        return out;
    }
    // This check comes first because `saved->size() - 8` below is unsigned and would wrap for a
    // shorter backup.
    if (saved->size() < 8) return std::nullopt;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < 8; ++i) length = (length << 8) | (*saved)[i];
    // The length is compared with what remains after the 8 bytes, not added to 8, so a huge stored
    // length cannot overflow. With a 108-byte backup and a length of 60, bytes 8 to 67 are the
    // head and the last 40 are the tail; a length of 101 is refused.
    if (length > saved->size() - 8) return std::nullopt;
    const auto head = std::span<const std::uint8_t>(*saved).subspan(8, static_cast<std::size_t>(length));
    const auto tail = std::span<const std::uint8_t>(*saved).subspan(8 + static_cast<std::size_t>(length));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), cut.data.begin(), cut.data.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Whether the copy still carries the row's write: the row wrote the codes
// the copy carries, and the copy rebuilt from the row's saved header (with
// those codes written where the row wrote them) is the file the row
// recorded. A committed row is proved by its sample proof where it kept one,
// any other by the whole-file digest: a committed row's written file, a
// restored row's coded file (its before), a rebased row's version found.
// Answers the origin the copy's codes then have.
std::optional<ledger::TagOrigin> proved_origin(const std::filesystem::path& dir, const ledger::LedgerRow& row,
                                               const embed::Cut& cut, std::string_view prefix,
                                               std::string_view carried_digest,
                                               const std::vector<std::string>& values) {
    using ledger::RowKind;
    // A rebased row wrote no codes itself, so it answers with the digest its recorded origin
    // carries, provided that origin is known. An absent digest, or the empty one a clear leaves,
    // can be nobody's origin. Comparing digests before touching the disk also spares reading a
    // backup for rows that cannot match.
    std::optional<std::string> written_digest;
    if (row.kind == RowKind::rebased) {
        if (row.tag_origin && !row.tag_origin->unknown) written_digest = row.tag_origin->codes_sha256;
    } else {
        written_digest = row.written_codes_sha256;
    }
    if (!written_digest || written_digest->empty() || *written_digest != carried_digest) return std::nullopt;
    auto base = rebuilt_from(dir, row, cut);
    if (!base) return std::nullopt;

    // Nothing is written into the base here: the row's before and after are both the version
    // found, so its rebuilt file already has to hash to `after`.
    if (row.kind == RowKind::rebased) {
        if (embed::hex_sha256_of({zev::Bytes(*base)}) != row.after.sha256) return std::nullopt;
        return row.tag_origin;
    }
    // The digest match says which codes were written but not how they were spelled, so each
    // candidate spelling is tried until one reproduces the recorded file. A value that cannot be
    // written just rules itself out.
    for (const std::string& value : values) {
        auto written = embed::Cut::write(cut.png, *base, prefix, value);
        if (!written) continue;
        bool holds = false;
        // Both digests must be present for the sample proof; a committed row missing either falls
        // to the whole-file comparison. The written size is compared as well, beside the two
        // digests.
        if (row.kind == RowKind::committed && row.header_sha256 && row.scan_sample_sha256) {
            auto again = embed::Cut::of(*written);
            holds = again &&
                    embed::Cut::proof_with(*again, again->head) ==
                        embed::Cut::Proof{row.header_sha256, row.scan_sample_sha256} &&
                    written->size() == row.after.size;
        } else {
            const embed::Fingerprint& recorded = row.kind == RowKind::committed ? row.after : row.before;
            holds = embed::hex_sha256_of({zev::Bytes(*written)}) == recorded.sha256;
        }
        if (!holds) continue;
        // An origin the row already carries wins over the row itself, so a chain of later rows
        // keeps pointing at the backup behind the first write. Only a row without one becomes the
        // origin under its own key.
        if (row.tag_origin) return row.tag_origin;
        return ledger::TagOrigin{row.key(), *written_digest, false};
    }
    return std::nullopt;
}

// The ledger's snapshot as the tag reader asks it.
class LedgerOriginals final : public photo::LedgerSnapshot {
public:
    // The ledger is held by reference and the snapshot by shared ownership: this object must not
    // outlive the `ScanLedgerOnDisk` that made it, but a later `load` there leaves its rows
    // untouched.
    LedgerOriginals(const ledger::Ledger& ledger, std::shared_ptr<const ledger::Snapshot> snapshot)
        : ledger_(ledger), snapshot_(std::move(snapshot)) {}
    photo::Original original(std::string_view path, std::uint64_t size, std::int64_t modified_ms,
                             std::optional<std::span<const std::uint8_t>> jpeg_header) const override {
        ledger::Original found =
            ledger_.original(*snapshot_, std::filesystem::path(path), size, modified_ms, jpeg_header);
        switch (found.is) {
            case ledger::Original::Is::None:
                return photo::Original{photo::Original::Is::Own, {}};
            case ledger::Original::Is::Saved:
                return photo::Original{photo::Original::Is::Saved, std::move(found.header)};
            case ledger::Original::Is::Unknown:
                // Unknown leaves the switch for the return below, which therefore also answers for
                // a value outside the enumerators.
                break;
        }
        return photo::Original{photo::Original::Is::Unknown, {}};
    }

private:
    const ledger::Ledger& ledger_;
    std::shared_ptr<const ledger::Snapshot> snapshot_;
};

}  // namespace

// Before any `load` this reads the ledger afresh for the caller and does not keep the result, so
// `names`, `knows` and `open` still behave as not loaded. Null means the ledger could not be read.
std::shared_ptr<const photo::LedgerSnapshot> ScanLedgerOnDisk::snapshot() const {
    std::shared_ptr<const ledger::Snapshot> snap = snapshot_;
    if (!snap) {
        auto fresh = ledger_.snapshot();
        if (!fresh) return nullptr;
        snap = std::make_shared<const ledger::Snapshot>(std::move(*fresh));
    }
    return std::make_shared<LedgerOriginals>(ledger_, std::move(snap));
}

std::expected<void, std::string> ScanLedgerOnDisk::load(std::optional<bool> catalogued) {
    auto snap = ledger_.snapshot(catalogued);
    if (!snap) return std::unexpected(snap.error().message());
    // Reached only after a successful read, so a failed reload keeps the previous snapshot.
    snapshot_ = std::make_shared<const ledger::Snapshot>(std::move(*snap));
    return {};
}

// False before `load` too, so a caller cannot tell an unloaded ledger from a path without rows.
bool ScanLedgerOnDisk::names(const std::filesystem::path& path) const { return snapshot_ && snapshot_->names(path); }

bool ScanLedgerOnDisk::knows(const std::filesystem::path& path, std::string_view digest) const {
    return snapshot_ && snapshot_->about_path(path, digest) != nullptr;
}

std::optional<std::pair<FileStamp, std::string>> ScanLedgerOnDisk::remembered(const std::filesystem::path& path) const {
    auto version = ledger_.remembered(path);
    if (!version) return std::nullopt;
    return std::pair{std::move(version->stamp), std::move(version->sha256)};
}

std::expected<ScanLedger::Opened, std::string> ScanLedgerOnDisk::open(const std::filesystem::path& path) const {
    if (!snapshot_) return std::unexpected(std::string("the photo write ledger was not read"));
    auto opened = ledger::Ledger::open(*snapshot_, path);
    if (!opened) return std::unexpected(opened.error().message());
    auto cut = embed::Cut::of(opened->bytes);
    if (!cut) return std::unexpected(std::string(message(cut.error())));
    std::vector<std::uint8_t> backup = embed::Cut::backup(*cut);
    {
        std::lock_guard guard(found_lock_);
        // Opening a path again replaces its record and drops any origin proved earlier, which is
        // why `origin_of` has to run after the `open` it belongs to.
        found_.insert_or_assign(embed::photo_key(path), Found{opened->fingerprint, opened->scan_sha256, std::nullopt});
    }
    // The bytes are copied because `opened->bytes` is only a view into the buffer `opened` owns,
    // which ends with this call.
    return Opened{std::vector<std::uint8_t>(opened->bytes.begin(), opened->bytes.end()), opened->fingerprint.sha256,
                  opened->scan_sha256, std::move(backup)};
}

std::optional<std::string> ScanLedgerOnDisk::origin_of(const std::filesystem::path& path,
                                                       const std::filesystem::path& copy, std::string_view prefix,
                                                       std::string_view carried_digest) const {
    if (!snapshot_) return std::nullopt;
    auto bytes = ledger::read_file(copy);
    if (!bytes) return std::nullopt;
    auto cut = embed::Cut::of(*bytes);
    if (!cut) return std::nullopt;
    const std::vector<std::string> values = written_values(*bytes, *cut, prefix);
    const std::string key = embed::photo_key(path);
    const std::span<const std::size_t> own = snapshot_->naming(key);
    // The indexes run in file order, so walking them backwards tries the newest row first, and the
    // first proof ends the search.
    for (auto it = own.rbegin(); it != own.rend(); ++it) {
        auto origin = proved_origin(ledger_.dir(), snapshot_->rows[*it], *cut, prefix, carried_digest, values);
        if (!origin) continue;
        std::string backup_key = origin->backup_key;
        std::lock_guard guard(found_lock_);
        // Without an earlier `open` of the path there is no record to extend: the key is still
        // returned, but a later rebased row will not carry the origin. The key was copied out
        // above because the origin is moved here.
        if (auto found = found_.find(key); found != found_.end()) found->second.origin = std::move(*origin);
        return backup_key;
    }
    return std::nullopt;
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> ScanLedgerOnDisk::saved_header(
    std::string_view key) const {
    auto saved = ledger::Ledger::saved_header(ledger_.dir(), key);
    if (saved) return std::optional<std::vector<std::uint8_t>>(std::move(*saved));
    // A backup that does not exist is an ordinary answer, an empty optional; every other refusal
    // stays an error.
    if (saved.error().arm() == ledger::FrameRefusal::Arm::BackupMissing)
        return std::optional<std::vector<std::uint8_t>>();
    return std::unexpected(saved.error().message());
}

void ScanLedgerOnDisk::remember_version(const std::filesystem::path& path, const std::optional<FileStamp>& stamp,
                                        std::string_view digest) {
    ledger_.remember_version(path, stamp, digest);
}

std::expected<void, std::string> ScanLedgerOnDisk::keep_versions() {
    if (auto kept = ledger_.keep_versions(); !kept) return std::unexpected(kept.error().message());
    return {};
}

std::expected<void, std::string> ScanLedgerOnDisk::verify_current(const std::filesystem::path& path,
                                                                  std::string_view digest) const {
    // The qualification matters: unqualified, the name would find this member and not the ledger's
    // free function.
    if (auto current = ledger::verify_current(path, digest); !current)
        return std::unexpected(current.error().message());
    return {};
}

std::expected<void, std::string> ScanLedgerOnDisk::save_header(std::string_view key,
                                                               std::span<const std::uint8_t> bytes) {
    if (auto saved = ledger_.save_header(key, bytes); !saved) return std::unexpected(saved.error().message());
    return {};
}

std::expected<void, std::string> ScanLedgerOnDisk::append_rebased(const std::filesystem::path& path,
                                                                  std::string_view digest, std::string_view key,
                                                                  std::int64_t at_ms) {
    // The record is copied out so that the lock is not held while the append waits for the disk.
    std::optional<Found> found;
    {
        std::lock_guard guard(found_lock_);
        if (auto it = found_.find(embed::photo_key(path)); it != found_.end()) found = it->second;
    }
    // A path never opened gets the same refusal as one whose digest differs from the version
    // `open` fingerprinted.
    if (!found || found->fingerprint.sha256 != digest)
        return std::unexpected(ledger::FrameRefusal::of(ledger::FrameRefusal::Arm::ChangedSince).message());
    ledger::LedgerRow row;
    row.photo = embed::photo_key(path);
    row.kind = ledger::RowKind::rebased;
    row.before = found->fingerprint;
    row.after = found->fingerprint;
    row.scan_sha256 = found->scan_sha256;
    // Once this row is the path's latest, `Snapshot::about_path` matches only rows sharing this
    // backup key, so the key decides which earlier rows still count for the photo.
    row.backup_key = std::string(key);
    // Empty when `origin_of` proved nothing; `proved_origin` then passes over this row in later
    // runs.
    row.tag_origin = found->origin;
    row.at_ms = at_ms;
    if (auto appended = ledger_.append(row); !appended) return std::unexpected(appended.error().message());
    return {};
}

bool ScanLedgerOnDisk::still_carries_codes() {
    // Read from the file and not from `snapshot_`, so rows appended during this run count. Only
    // each photo's last row is examined.
    auto rows = ledger_.latest_rows();
    if (!rows) return true;
    for (const auto& [path, row] : *rows) {
        if (row.kind == ledger::RowKind::committed && row.written_codes_sha256 && row.written_codes_sha256->empty())
            continue;  // a clear
        if (ledger_.carries_write(path, row)) return true;
    }
    return false;
}

}  // namespace zev::ledger
