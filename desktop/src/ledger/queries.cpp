#include <sys/stat.h>

#include <string_view>
#include <variant>

#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "desktop/src/photo/carried.hpp"
#include "desktop/src/photo/png.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan_dir/mounts.hpp"
#include "store/fs/jsonl.hpp"
#include "core/support/try.hpp"

namespace zev::ledger {

namespace {

// The stamp of a file whose status was just read with its mount: a unix
// stamp where the mount's file system gives them, else what
// `FileStamp::read` makes of the file.
std::optional<scan_dir::FileStamp> stamp_of(const std::filesystem::path& path, const scan_dir::PathStatus& status) {
    if (!scan_dir::stable_inodes_at(path, status)) return scan_dir::FileStamp::read(path, status.status);
    const struct stat& s = status.status;
    return scan_dir::FileStamp{scan_dir::FileStamp::Unix{
        static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino),
        static_cast<std::int64_t>(s.st_ctim.tv_sec), static_cast<std::int64_t>(s.st_ctim.tv_nsec)}};
}

// The digest of the file's content at `stamp`: remembered with an equal
// stamp, the stamp's own, or read between two equal stamps; remembered when
// the stamp holds for the read (`stamp_holds`), so that an equal stamp later
// stands for these bytes. `known`: the path's remembered version, when the
// caller has just asked.
std::optional<std::string> digest_of(const Ledger& ledger, const std::filesystem::path& path,
                                     const std::optional<scan_dir::FileStamp>& stamp,
                                     std::optional<std::optional<VerifiedVersion>> known = std::nullopt) {
    if (!stamp) return std::nullopt;
    if (!known) known = ledger.remembered(path);
    if (*known && (*known)->stamp == *stamp) return std::move((*known)->sha256);
    std::string digest;
    bool holds = true;
    if (const auto* content = std::get_if<scan_dir::FileStamp::Content>(&stamp->value)) {
        digest = text::hex::encode(content->sha256);
    } else {
        holds = stamp_holds(*stamp, read_begins());
        Buffer bytes;
        if (!read_into(path, bytes)) return std::nullopt;
        const auto again = scan_dir::path_status(path);
        if (!again) return std::nullopt;
        auto second = stamp_of(path, *again);
        if (!second || !(*second == *stamp)) return std::nullopt;
        digest = embed::hex_sha256_of({bytes.bytes()});
    }
    if (holds) ledger.remember_version(path, stamp, digest);
    return digest;
}

}  // namespace

std::expected<std::map<std::string, LedgerRow>, FrameRefusal> Ledger::coded_writes() const {
    const SharedRows rows = ZEV_TRY(shared_rows());
    return coded_of(rows);
}

namespace {

// A committed row that put codes into its file.
bool wrote_codes(const LedgerRow& row) {
    return row.kind == RowKind::committed && !(row.written_codes_sha256 && row.written_codes_sha256->empty());
}

}  // namespace

std::map<std::string, LedgerRow> Ledger::coded_of(const std::vector<LedgerRow>& rows) {
    std::map<std::string, LedgerRow> out;
    for (const LedgerRow& row : rows)
        if (wrote_codes(row)) out.insert_or_assign(row.after.sha256, row);
    return out;
}

void Ledger::coded_among(const std::vector<LedgerRow>& rows,
                         std::unordered_map<std::string_view, const LedgerRow*>& wanted) {
    if (wanted.empty()) return;
    for (const LedgerRow& row : rows) {
        if (!wrote_codes(row)) continue;
        if (const auto it = wanted.find(row.after.sha256); it != wanted.end()) it->second = &row;
    }
}

std::unordered_set<std::string_view> Ledger::coded_digests_of(const std::vector<LedgerRow>& rows) {
    std::unordered_set<std::string_view> out;
    for (const LedgerRow& row : rows)
        if (wrote_codes(row)) out.insert(row.after.sha256);
    return out;
}

bool Ledger::carries_write(const std::filesystem::path& path, const LedgerRow& latest) const {
    switch (latest.kind) {
        case RowKind::committed:
            return true;
        case RowKind::rebased:
            return latest.tag_origin.has_value();
        case RowKind::restored: {
            const auto status = scan_dir::path_status(path);
            if (!status) return status.error() != ENOENT;
            // Off volumes with stable inode numbers a fresh stamp costs a
            // whole read of the file: the content-stamped version the put-back
            // remembered (or a read since) tells it in place. A put-back that
            // failed after its row forgets the version, so the file is read.
            if (remembers_content(path.native(), latest.after.sha256)) return false;
            const auto digest = digest_of(*this, path, stamp_of(path, *status));
            return !digest || *digest != latest.after.sha256;
        }
    }
    return true;
}

std::optional<std::string> Ledger::current_digest(const std::filesystem::path& path) const {
    const auto status = scan_dir::path_status(path);
    if (!status) return std::nullopt;
    return digest_of(*this, path, stamp_of(path, *status));
}

std::optional<std::string> Ledger::current_digest(const std::filesystem::path& path, const scan_dir::PathStatus& status,
                                                  std::optional<VerifiedVersion> known) const {
    return digest_of(*this, path, stamp_of(path, status), std::move(known));
}

std::optional<std::string> Ledger::digest_at(const std::filesystem::path& path, const struct stat& status) const {
    return digest_of(*this, path, scan_dir::FileStamp::read(path, status));
}

void Ledger::remember_version(const std::filesystem::path& path, const std::optional<scan_dir::FileStamp>& stamp,
                              std::string_view sha256) const {
    if (!stamp) return;
    std::string key = embed::photo_key(path);
    std::lock_guard guard(versions_lock_);
    const Versions& now = versions();
    if (const auto it = now.find(key); it != now.end() && it->second.stamp == *stamp && it->second.sha256 == sha256)
        return;
    changing_versions().insert_or_assign(std::move(key), VerifiedVersion{*stamp, std::string(sha256)});
    versions_changed_ = true;
}

std::optional<VerifiedVersion> Ledger::remembered(const std::filesystem::path& path) const {
    std::lock_guard guard(versions_lock_);
    const Versions& now = versions();
    if (auto it = now.find(embed::photo_key(path)); it != now.end()) return it->second;
    return std::nullopt;
}

bool Ledger::remembers_content(std::string_view path, std::string_view sha256) const {
    // The key `embed::photo_key` makes of the path.
    const std::string key = text::utf8::lossy(path);
    std::lock_guard guard(versions_lock_);
    const Versions& now = versions();
    const auto it = now.find(key);
    return it != now.end() && it->second.sha256 == sha256 &&
           std::holds_alternative<scan_dir::FileStamp::Content>(it->second.stamp.value);
}

void Ledger::forget_version(const std::filesystem::path& path) const {
    std::lock_guard guard(versions_lock_);
    const std::string key = embed::photo_key(path);
    if (!versions().contains(key)) return;
    changing_versions().erase(key);
    versions_changed_ = true;
}

fs::IoResult<void> Ledger::keep_versions() const {
    // The object's text is made entry by entry: the map's keys are unique and
    // ordered already, and an ordered JSON object would look for a repeat of
    // each key among all those before it.
    std::string text = "{";
    std::shared_ptr<const Versions> written;
    {
        std::lock_guard guard(versions_lock_);
        versions_changed_ = false;
        bool first = true;
        for (const auto& [key, version] : versions()) {
            if (!first) text += ',';
            first = false;
            text += json::write_compact(json::Out(key));
            text += ':';
            text += json::write_compact(rows::write_json(version));
        }
        // The map written is shared from here on, as a map read is: a later
        // change of this handle's copies it first.
        if (own_versions_) {
            read_versions_ = std::make_shared<const Versions>(std::move(*own_versions_));
            own_versions_.reset();
        }
        written = read_versions_;
    }
    text += '}';
    std::array<std::uint8_t, 6> random{};
    if (::getentropy(random.data(), random.size()) != 0) {
        const int error = errno;
        std::lock_guard guard(versions_lock_);
        versions_changed_ = true;
        return std::unexpected(fs::IoError::from_errno(error));
    }
    std::string name = ".tmp";
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::uint8_t b : random) name += letters[b % 36];
    fs::AtomicWrite how;
    how.temporary = dir_ / name;
    auto kept = fs::atomic_write(dir_ / versions_file, text, how);
    if (!kept) {
        std::lock_guard guard(versions_lock_);
        versions_changed_ = true;  // still to be kept
    } else {
        versions_kept(std::move(text), std::move(written));
    }
    return kept;
}

fs::IoResult<void> Ledger::keep_changed_versions() const {
    {
        std::lock_guard guard(versions_lock_);
        if (!versions_changed_) return {};
    }
    return keep_versions();
}

std::optional<std::int64_t> Ledger::first_review_ms() const {
    const auto rows = shared_rows();
    if (!rows) return std::nullopt;
    for (const LedgerRow& row : *rows)
        if (row.review_ms) return row.review_ms;
    return std::nullopt;
}

std::expected<std::set<std::pair<std::string, std::string>>, FrameRefusal> Ledger::rebased_generations() const {
    const SharedRows rows = ZEV_TRY(shared_rows());
    return rebased_of(rows);
}

std::set<std::pair<std::string, std::string>> Ledger::rebased_of(const std::vector<LedgerRow>& rows) {
    std::set<std::pair<std::string, std::string>> out;
    for (const LedgerRow& row : rows)
        if (row.kind == RowKind::rebased && row.backup_key) out.emplace(row.photo, *row.backup_key);
    return out;
}

bool Ledger::baseline_carries_codes(const LedgerRow& row, std::string_view prefix) const {
    auto backup = saved_header(dir_, row.key());
    if (!backup) return true;
    const Bytes saved(*backup);
    bool is_png = false;
    if (saved.size() >= 16 && photo::png::has_signature(saved.subspan(8))) {
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < 8; ++i) length = (length << 8) | saved[i];
        is_png = length <= saved.size() - 8;
    }
    const photo::Carried reading =
        is_png ? photo::carried::in_png(saved.subspan(8), prefix) : photo::carried::in_jpeg_header(saved, prefix);
    return reading.kind != photo::Carried::Kind::Nothing;
}

bool Ledger::clears(const std::set<std::pair<std::string, std::string>>& rebased, const LedgerRow& row) {
    if (row.tag_origin) return true;
    // The pair is made only when there is a set to look it up in.
    return row.backup_key && !rebased.empty() && rebased.contains({row.photo, *row.backup_key});
}

}  // namespace zev::ledger
