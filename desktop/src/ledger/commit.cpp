#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "desktop/src/ledger/ledger.hpp"
#include "core/text/sha256.hpp"
#include "store/fs/jsonl.hpp"
#include "store/fs/paths.hpp"
#include "core/support/try.hpp"

namespace zev::ledger {

namespace {

using Arm = FrameRefusal::Arm;

std::unexpected<FrameRefusal> refuse(Arm arm) { return std::unexpected(FrameRefusal::of(arm)); }

// A PNG backup: its 8-byte length N, the N header bytes, then the tail.
struct PngBackup {
    Bytes head;
    Bytes tail;
};
std::optional<PngBackup> split_png_backup(Bytes backup) {
    if (backup.size() < 8) return std::nullopt;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < 8; ++i) length = (length << 8) | backup[i];
    if (length > backup.size() - 8) return std::nullopt;
    return PngBackup{backup.subspan(8, static_cast<std::size_t>(length)),
                     backup.subspan(8 + static_cast<std::size_t>(length))};
}

void joined_into(Buffer& out, Bytes a, Bytes b, Bytes c) {
    out.resize(a.size() + b.size() + c.size());
    std::uint8_t* at = out.data();
    for (Bytes piece : {a, b, c}) {
        if (piece.empty()) continue;
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
}

// The origin of the codes of a file that arrives as a copy of a file this
// ledger wrote: the describing row's; else, in a catalogued directory and
// with no describing row, from the latest row of any path with this content.
std::optional<TagOrigin> tag_origin_of(const Snapshot& snapshot, const Opened& opened) {
    if (opened.row) return opened.row->tag_origin;
    if (!snapshot.catalogued) return std::nullopt;
    const std::span<const std::size_t> with = snapshot.carrying(opened.fingerprint.sha256);
    if (with.empty()) return std::nullopt;
    const LedgerRow& row = snapshot.rows[with.back()];
    if (row.kind != RowKind::committed) return std::nullopt;
    if (row.tag_origin) return row.tag_origin;
    return TagOrigin{row.key(), row.written_codes_sha256.value_or(""), !row.written_codes_sha256.has_value()};
}

// The backup key of the original behind the latest write of codes that left
// `sha256` in a file: that write's own, or its tag origin's.
std::optional<std::string> written_from(const Snapshot& snapshot, std::string_view sha256) {
    const std::span<const std::size_t> with = snapshot.carrying(sha256);
    for (auto it = with.rbegin(); it != with.rend(); ++it) {
        const LedgerRow& row = snapshot.rows[*it];
        if (row.kind != RowKind::committed || row.after.sha256 != sha256) continue;
        if (row.written_codes_sha256 && row.written_codes_sha256->empty()) continue;
        return row.tag_origin ? row.tag_origin->backup_key : row.key();
    }
    return std::nullopt;
}

// For a file that came as a byte-for-byte copy of a file this ledger wrote
// codes into (renamed, or copied), the backup key of what that file held
// before any code was written: a copy's own first write kept the header it
// arrived with, codes and all, as its original. The copy is the describing
// row's original when that row has a tag origin; a file no row describes,
// in a catalogued directory, is the copy itself.
std::optional<std::string> copied_from(const Snapshot& snapshot, const Opened& opened) {
    if (opened.row) {
        if (!opened.row->tag_origin) return std::nullopt;
        return written_from(snapshot, opened.row->baseline().sha256);
    }
    if (!snapshot.catalogued) return std::nullopt;
    return written_from(snapshot, opened.fingerprint.sha256);
}

// Whether `sha256` is the original a row under the backup key records: its
// baseline, on a row whose file came with no codes of another write.
bool original_under(const Snapshot& snapshot, std::string_view key, std::string_view sha256) {
    return std::ranges::any_of(snapshot.carrying(sha256), [&](std::size_t i) {
        const LedgerRow& row = snapshot.rows[i];
        return !row.tag_origin && row.key() == key && row.baseline().sha256 == sha256;
    });
}

std::optional<std::string> row_backup_key(const Opened& opened) {
    if (opened.row) return opened.row->backup_key;
    return opened.composite_key;
}

// The staged file's identity: its unix stamp where the volume gives one,
// else a content stamp of the new bytes, from the digest their fingerprint
// already took; none when its status will not read.
std::optional<scan_dir::FileStamp> stamp_of(const std::filesystem::path& file, std::string_view sha256_hex) {
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    if (auto unix_stamp = scan_dir::FileStamp::metadata_version(file, status)) return unix_stamp;
    const auto digest = text::sha256::from_hex(sha256_hex);
    if (!digest) return std::nullopt;
    scan_dir::FileStamp::Content content;
    content.sha256 = *digest;
    return scan_dir::FileStamp{content};
}

// The photo's stamp once its staged file is in place. The rename changes the
// file's change time, so the staged file's own unix stamp would never match
// the photo's: it is taken again from the photo, while the photo is still
// the staged file (same device, inode and size). A content stamp of the new
// bytes holds wherever they lie.
std::optional<scan_dir::FileStamp> stamp_in_place(const std::filesystem::path& photo,
                                                  const std::optional<scan_dir::FileStamp>& staged,
                                                  std::uint64_t size) {
    if (!staged) return std::nullopt;
    const auto* was = std::get_if<scan_dir::FileStamp::Unix>(&staged->value);
    if (!was) return staged;
    struct stat status{};
    if (::stat(photo.c_str(), &status) != 0) return std::nullopt;
    if (static_cast<std::uint64_t>(status.st_dev) != was->device ||
        static_cast<std::uint64_t>(status.st_ino) != was->inode || static_cast<std::uint64_t>(status.st_size) != size)
        return std::nullopt;
    return scan_dir::FileStamp::metadata_version(photo, status);
}

}  // namespace

// ---- header backups -------------------------------------------------------------------

std::expected<void, FrameRefusal> Ledger::save_header(std::string_view key, Bytes bytes) const {
    return keep_header(key, bytes, true);
}

std::expected<void, FrameRefusal> Ledger::save_header_unsynced(std::string_view key, Bytes bytes) const {
    return keep_header(key, bytes, false);
}

std::expected<void, FrameRefusal> Ledger::sync_headers() const {
    if (auto d = fs::sync_directory(dir_ / headers_dir); !d) return std::unexpected(FrameRefusal::io(d.error()));
    return {};
}

std::expected<void, FrameRefusal> Ledger::keep_header(std::string_view key, Bytes bytes, bool sync_folder) const {
    // The key comes from commit.jsonl, which is read back from disk: it must
    // stay one file name inside headers/.
    if (!fs::is_safe_component(std::string(key) + ".bin"))
        return std::unexpected(FrameRefusal::io(fs::IoError::from_errno(EINVAL)));
    // One save of a key at a time; saves of other keys (and their syncs) run
    // side by side. headers/ is made, and the scan directory synced when it
    // is new, before any backup is trusted to lie in it.
    const std::string claimed(key);
    {
        std::unique_lock guard(headers_lock_);
        headers_free_.wait(guard, [&] { return !headers_busy_.contains(claimed); });
        if (!headers_ready_) {
            const std::filesystem::path headers = dir_ / headers_dir;
            if (::mkdir(headers.c_str(), 0777) == 0) {
                if (auto d = fs::sync_directory(dir_); !d) return std::unexpected(FrameRefusal::io(d.error()));
            } else if (errno != EEXIST) {
                return std::unexpected(FrameRefusal::io(fs::IoError::from_errno(errno)));
            }
            headers_ready_ = true;
        }
        headers_busy_.insert(claimed);
    }
    struct Release {
        const Ledger& ledger;
        const std::string& key;
        ~Release() {
            {
                std::lock_guard guard(ledger.headers_lock_);
                ledger.headers_busy_.erase(key);
            }
            ledger.headers_free_.notify_all();
        }
    } release{*this, claimed};

    const std::filesystem::path file = header_path(dir_, key);
    auto existing = read_file(file);
    if (existing) {
        if (std::ranges::equal(*existing, bytes)) return {};
        return refuse(Arm::BackupExists);
    }
    if (!existing.error().not_found()) return std::unexpected(FrameRefusal::io(existing.error()));
    // Temporary, sync, rename, sync headers/ (here, or once for a batch
    // before any of its photos is replaced): a crash can never keep a coded
    // photo whose backup is lost, nor a torn backup under its key.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto w = fs::atomic_write(file, text, fs::AtomicWrite{.mode = 0644, .sync_directory = sync_folder}); !w)
        return std::unexpected(FrameRefusal::io(w.error()));
    return {};
}

std::expected<std::vector<std::uint8_t>, FrameRefusal> Ledger::saved_header(const std::filesystem::path& dir,
                                                                            std::string_view key) {
    if (!fs::is_safe_component(std::string(key) + ".bin")) return refuse(Arm::BackupMissing);
    auto bytes = read_file(header_path(dir, key));
    if (!bytes) {
        if (bytes.error().not_found()) return refuse(Arm::BackupMissing);
        return std::unexpected(FrameRefusal::io(bytes.error()));
    }
    return std::move(*bytes);
}

// ---- publishing a staged photo ----------------------------------------------------------

std::vector<std::expected<Committed, FrameRefusal>> Ledger::finish(std::span<Prepared> batch, Scratch& scratch) const {
    std::vector<std::expected<Committed, FrameRefusal>> out;
    out.reserve(batch.size());
    // The rows move out of the batch: nothing reads them after the append.
    std::vector<LedgerRow> rows;
    rows.reserve(batch.size());
    bool relies_on_headers = false;
    for (Prepared& p : batch) {
        if (!p.staged) continue;
        rows.push_back(std::move(p.row));
        relies_on_headers = relies_on_headers || p.from_backup_folder;
    }
    // The backups and the rows first, each synced once for the batch: a
    // photo is never replaced before both are durable.
    std::expected<void, FrameRefusal> ready;
    if (relies_on_headers) ready = sync_headers();
    if (ready && !rows.empty()) ready = append_all(rows);
    if (!ready) {
        for (Prepared& p : batch) {
            if (p.staged) {
                out.push_back(std::unexpected(ready.error()));
                p.staged.reset();
            } else {
                out.push_back(p.answer);
            }
        }
        return out;
    }
    if (!rows.empty()) step(Step::row_appended);

    std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> folders;  // with the photos renamed there
    for (Prepared& p : batch) {
        if (!p.staged) {
            out.push_back(p.answer);
            continue;
        }
        // A refusal from here on leaves the row appended and the photo as it
        // was, which a row still describes (the new row's before side, or an
        // earlier committed row), so the next attempt starts over.
        // The row names the photo written while it is not, so no remembered
        // version may stand for it: the written count then reads the file.
        if (auto current = verify_current(p.path, p.found_sha256, p.seen, scratch.again); !current) {
            p.staged.reset();
            forget_version(p.path);
            out.push_back(std::unexpected(current.error()));
            continue;
        }
        if (auto renamed = std::move(*p.staged).rename_over(); !renamed) {
            p.staged.reset();
            forget_version(p.path);
            out.push_back(std::unexpected(FrameRefusal::io(renamed.error())));
            continue;
        }
        p.staged.reset();
        step(Step::published);
        remember_version(p.path, stamp_in_place(p.path, p.stamp, p.answer.fingerprint.size),
                         p.answer.fingerprint.sha256);
        std::filesystem::path folder = p.path.parent_path();
        if (folder.empty()) folder = ".";
        auto held =
            std::ranges::find(folders, folder, &std::pair<std::filesystem::path, std::vector<std::string>>::first);
        if (held == folders.end()) held = folders.emplace(folders.end(), std::move(folder), std::vector<std::string>{});
        held->second.push_back(embed::photo_key(p.path));
        out.push_back(p.answer);
    }
    // Each folder once, after its renames. The photos hold their new bytes
    // and their rows are durable: a crash before a folder reaches the disk
    // can only bring back the content each row's other side describes, which
    // the next pass writes again, so a failed sync is told, not a refusal.
    for (const auto& [folder, photos] : folders)
        if (auto synced = directory_->sync(folder); !synced)
            for (const std::string& photo : photos)
                std::cerr << fmt::format("zev-desktop: {} was written but its folder could not be synced: {}\n", photo,
                                         synced.error().message());
    return out;
}

// ---- committing one photo -------------------------------------------------------------

std::expected<Committed, FrameRefusal> Ledger::commit_in(const Snapshot& snapshot, const CodeWriter& writer,
                                                         const std::filesystem::path& path, std::string_view prefix,
                                                         std::string_view value,
                                                         std::optional<std::vector<std::int64_t>> subjects,
                                                         std::int64_t at_ms) const {
    Scratch scratch;
    return commit_in(snapshot, writer, path, prefix, value, std::move(subjects), at_ms, scratch);
}

std::expected<Committed, FrameRefusal> Ledger::commit_in(const Snapshot& snapshot, const CodeWriter& writer,
                                                         const std::filesystem::path& path, std::string_view prefix,
                                                         std::string_view value,
                                                         std::optional<std::vector<std::int64_t>> subjects,
                                                         std::int64_t at_ms, Scratch& scratch) const {
    auto prepared = ZEV_TRY(prepare_commit(snapshot, writer, path, prefix, value, std::move(subjects), at_ms, scratch));
    return std::move(finish(std::span(&prepared, 1), scratch).front());
}

std::expected<Prepared, FrameRefusal> Ledger::prepare_commit(const Snapshot& snapshot, const CodeWriter& writer,
                                                             const std::filesystem::path& path, std::string_view prefix,
                                                             std::string_view value,
                                                             std::optional<std::vector<std::int64_t>> subjects,
                                                             std::int64_t at_ms, Scratch& scratch,
                                                             const ScannedDigest* scanned) const {
    auto opened = ZEV_TRY(open(snapshot, path, scratch.photo, scanned));
    auto cut = embed::Cut::of(opened.bytes);
    if (!cut) return std::unexpected(FrameRefusal::embed(cut.error()));
    const std::string key = opened.backup_key();

    Buffer& rebuilt = scratch.rebuilt;  // the original, when rebuilt from its backup
    rebuilt.resize(0);
    std::vector<std::uint8_t> backup;  // the backup to keep, when starting from the file as found
    bool from_found = false;
    switch (opened.state) {
        case State::Changed:
            return refuse(Arm::ChangedSince);
        case State::Coded: {
            auto saved = ZEV_TRY(saved_header(dir_, key));
            if (cut->png) {
                auto parts = split_png_backup(saved);
                if (!parts) return refuse(Arm::BackupMismatch);
                joined_into(rebuilt, parts->head, cut->data, parts->tail);
            } else {
                joined_into(rebuilt, saved, cut->data, {});
            }
            if (embed::hex_sha256_of({rebuilt.bytes()}) != opened.row->baseline().sha256)
                return refuse(Arm::BackupMismatch);
            break;
        }
        case State::New:
        case State::Uncoded:
            backup = embed::Cut::backup(*cut);
            from_found = true;
            break;
    }
    const Bytes original = from_found ? opened.bytes : rebuilt.bytes();
    auto original_cut = embed::Cut::of(original);
    if (!original_cut) return std::unexpected(FrameRefusal::embed(original_cut.error()));

    if (auto w = writer.write_into(original_cut->png, original, prefix, value, scratch.written); !w)
        return std::unexpected(FrameRefusal::embed(w.error()));
    const std::vector<std::uint8_t>* written = &scratch.written;
    auto new_cut = embed::Cut::of(*written);
    if (!new_cut) return std::unexpected(FrameRefusal::embed(new_cut.error()));
    if (!std::ranges::equal(new_cut->data, original_cut->data)) return refuse(Arm::TailMoved);

    if (from_found) {
        ZEV_TRY(save_header_unsynced(key, backup));
        step(Step::backup_saved);
    } else if (std::ranges::equal(*written, opened.bytes) && opened.row->subjects == subjects) {
        Prepared unchanged;
        unchanged.path = path;
        unchanged.answer = Committed{opened.fingerprint, false};
        return unchanged;
    }

    // New bytes that are the original's again (codes taken out of a photo
    // whose original carried none) have the original's digest: checked above
    // for a rebuilt original, taken at opening for the file as found.
    std::optional<std::string> written_sha256;
    if (std::ranges::equal(*written, original))
        written_sha256 = from_found ? opened.fingerprint.sha256 : opened.row->baseline().sha256;

    const embed::Cut::Proof proof = embed::Cut::proof_with(*new_cut, new_cut->head);
    // The staged file reaches the disk while its digest is taken; it is
    // durable before its row is appended.
    auto staged = Staged::write_started(path, *written);
    if (!staged) return std::unexpected(FrameRefusal::io(staged.error()));
    auto after = written_sha256 ? embed::fingerprint(staged->temp(), *written_sha256, written->size())
                                : embed::fingerprint(staged->temp(), *written);
    if (!after) return std::unexpected(FrameRefusal::io(after.error()));
    if (auto synced = staged->sync(); !synced) return std::unexpected(FrameRefusal::io(synced.error()));
    step(Step::staged);

    LedgerRow row;
    row.photo = embed::photo_key(path);
    row.kind = RowKind::committed;
    row.before = opened.row ? opened.row->baseline() : opened.fingerprint;
    row.after = *after;
    row.scan_sha256 = opened.scan_sha256;
    row.backup_key = row_backup_key(opened);
    row.tag_origin = tag_origin_of(snapshot, opened);
    row.written_codes_sha256 = writer.codes_digest(*written, prefix);
    row.at_ms = at_ms;
    row.review_ms = review_ms;
    row.subjects = std::move(subjects);
    row.header_sha256 = proof.header_sha256;
    row.scan_sample_sha256 = proof.sample_sha256;
    Prepared out;
    out.path = path;
    out.stamp = stamp_of(staged->temp(), after->sha256);
    out.staged.emplace(std::move(*staged));
    out.row = std::move(row);
    out.seen = opened.seen;
    out.found_sha256 = opened.fingerprint.sha256;
    out.answer = Committed{*after, from_found};
    // A write from the file as found keeps its backup now; a coded photo's
    // rewrite was rebuilt from the backup it relies on.
    out.from_backup_folder = true;
    return out;
}

std::expected<Committed, FrameRefusal> Ledger::commit_frame_for_in(const Snapshot& snapshot, const CodeWriter& writer,
                                                                   const std::filesystem::path& path,
                                                                   std::string_view prefix, std::string_view value,
                                                                   std::vector<std::int64_t> subjects,
                                                                   std::int64_t at_ms) const {
    Scratch scratch;
    return commit_frame_for_in(snapshot, writer, path, prefix, value, std::move(subjects), at_ms, scratch);
}

std::expected<Committed, FrameRefusal> Ledger::commit_frame_for_in(const Snapshot& snapshot, const CodeWriter& writer,
                                                                   const std::filesystem::path& path,
                                                                   std::string_view prefix, std::string_view value,
                                                                   std::vector<std::int64_t> subjects,
                                                                   std::int64_t at_ms, Scratch& scratch) const {
    std::ranges::sort(subjects);
    subjects.erase(std::unique(subjects.begin(), subjects.end()), subjects.end());
    return commit_in(snapshot, writer, path, prefix, value, std::move(subjects), at_ms, scratch);
}

// ---- putting one photo back -------------------------------------------------------------

std::expected<embed::Fingerprint, FrameRefusal> Ledger::restore_frame_in(const Snapshot& snapshot,
                                                                         const std::filesystem::path& path,
                                                                         std::int64_t at_ms) const {
    Scratch scratch;
    return restore_frame_in(snapshot, path, at_ms, scratch);
}

std::expected<embed::Fingerprint, FrameRefusal> Ledger::restore_frame_in(const Snapshot& snapshot,
                                                                         const std::filesystem::path& path,
                                                                         std::int64_t at_ms, Scratch& scratch) const {
    auto prepared = ZEV_TRY(prepare_restore(snapshot, path, at_ms, scratch));
    // Moved out of the finished list first: that list dies with this line.
    std::expected<Committed, FrameRefusal> done = std::move(finish(std::span(&prepared, 1), scratch).front());
    if (!done) return std::unexpected(done.error());
    return done->fingerprint;
}

std::expected<Prepared, FrameRefusal> Ledger::prepare_restore(const Snapshot& snapshot,
                                                              const std::filesystem::path& path, std::int64_t at_ms,
                                                              Scratch& scratch, const ScannedDigest* scanned) const {
    auto opened = ZEV_TRY(open(snapshot, path, scratch.photo, scanned));
    auto cut = embed::Cut::of(opened.bytes);
    if (!cut) return std::unexpected(FrameRefusal::embed(cut.error()));

    std::optional<std::string> baseline;
    switch (opened.state) {
        case State::Changed:
            return refuse(Arm::ChangedSince);
        case State::Uncoded:
            return refuse(Arm::NothingToRestore);
        case State::Coded:
            baseline = opened.row->baseline().sha256;
            break;
        case State::New:
            break;
    }
    // A copy goes back to the original of the photo it was copied from,
    // which a row under that photo's backup key must record.
    const std::optional<std::string> origin = copied_from(snapshot, opened);
    auto saved = saved_header(dir_, origin ? *origin : opened.backup_key());
    if (!saved) {
        if (opened.state == State::New && !origin && saved.error().arm() == Arm::BackupMissing)
            return refuse(Arm::NothingToRestore);
        return std::unexpected(saved.error());
    }
    if (opened.state == State::New && !origin && *saved == embed::Cut::backup(*cut))
        return refuse(Arm::NothingToRestore);

    Bytes head;
    Bytes tail;
    embed::Cut::Proof proof;
    if (cut->png) {
        auto parts = split_png_backup(*saved);
        if (!parts) return refuse(Arm::BackupMismatch);
        head = parts->head;
        tail = parts->tail;
    } else {
        head = *saved;
        proof = embed::Cut::Proof{embed::hex_sha256_of({head}), embed::sample_digest(cut->data)};
    }
    Buffer& restored = scratch.rebuilt;
    joined_into(restored, head, cut->data, tail);
    // One digest of the restored bytes serves the check and their fingerprint.
    std::string restored_sha256 = embed::hex_sha256_of({restored.bytes()});
    if (origin ? !original_under(snapshot, *origin, restored_sha256) : baseline && restored_sha256 != *baseline)
        return refuse(Arm::BackupMismatch);

    auto staged = Staged::write(path, restored);
    if (!staged) return std::unexpected(FrameRefusal::io(staged.error()));
    auto after = embed::fingerprint(staged->temp(), std::move(restored_sha256), restored.size());
    if (!after) return std::unexpected(FrameRefusal::io(after.error()));
    step(Step::staged);

    LedgerRow row;
    row.photo = embed::photo_key(path);
    row.kind = RowKind::restored;
    row.before = opened.fingerprint;
    row.after = *after;
    row.scan_sha256 = opened.scan_sha256;
    // A copy put back holds its origin's original, and no codes of any
    // write: it goes on in that original's lineage.
    if (origin) {
        row.backup_key = *origin;
    } else {
        row.backup_key = row_backup_key(opened);
        row.tag_origin = tag_origin_of(snapshot, opened);
    }
    if (opened.row) row.written_codes_sha256 = opened.row->written_codes_sha256;
    row.at_ms = at_ms;
    row.header_sha256 = proof.header_sha256;
    row.scan_sample_sha256 = proof.sample_sha256;
    Prepared out;
    out.path = path;
    out.stamp = stamp_of(staged->temp(), after->sha256);
    out.staged.emplace(std::move(*staged));
    out.row = std::move(row);
    out.seen = opened.seen;
    out.found_sha256 = opened.fingerprint.sha256;
    out.answer = Committed{*after, false};
    return out;
}

std::expected<embed::Fingerprint, FrameRefusal> Ledger::restore_frame(const std::filesystem::path& path,
                                                                      std::int64_t at_ms) const {
    auto snap = ZEV_TRY(snapshot());
    return restore_frame_in(snap, path, at_ms);
}

std::expected<std::vector<std::expected<embed::Fingerprint, FrameRefusal>>, FrameRefusal> Ledger::restore_job(
    std::span<const std::filesystem::path> paths, std::int64_t at_ms) const {
    auto snap = ZEV_TRY(snapshot());
    std::vector<std::expected<embed::Fingerprint, FrameRefusal>> out(paths.size(),
                                                                     std::unexpected(FrameRefusal::io("not tried")));
    Scratch scratch;
    for (std::size_t start = 0; start < paths.size(); start += batch_size) {
        const std::size_t end = std::min(paths.size(), start + batch_size);
        std::vector<Prepared> batch;
        std::vector<std::size_t> at;
        for (std::size_t i = start; i < end; ++i) {
            auto prepared = prepare_restore(snap, paths[i], at_ms, scratch);
            if (!prepared) {
                out[i] = std::unexpected(prepared.error());
                continue;
            }
            batch.push_back(std::move(*prepared));
            at.push_back(i);
        }
        auto done = finish(batch, scratch);
        for (std::size_t k = 0; k < done.size(); ++k) {
            if (done[k])
                out[at[k]] = done[k]->fingerprint;
            else
                out[at[k]] = std::unexpected(done[k].error());
        }
    }
    return out;
}

// ---- the original header of a scanned photo -----------------------------------------------

void Ledger::append_known(const Known& known) const {
    std::lock_guard guard(append_lock_);
    const std::filesystem::path file = dir_ / provenance_file;
    const auto fd =
        fs::open_mended_with(file, [](std::string_view tail) { return rows::known_from_text(tail).has_value(); });
    if (!fd) return;
    (void)fs::write_whole(fd->get(), rows::line_of(known) + "\n");
}

Original Ledger::original(const Snapshot& snapshot, const std::filesystem::path& path, std::uint64_t size,
                          std::int64_t mtime_ms, std::optional<Bytes> header) const {
    const std::string key = embed::photo_key(path);
    auto backup_of = [&](const std::string& backup_key) {
        auto saved = saved_header(dir_, backup_key);
        if (!saved) return Original{Original::Is::Unknown, {}};
        return Original{Original::Is::Saved, std::move(*saved)};
    };
    auto decide = [&](const LedgerRow& row, std::string_view sha) {
        const bool carries = (row.kind == RowKind::committed && row.after.sha256 == sha) ||
                             (row.kind == RowKind::restored && row.before.sha256 == sha);
        if (carries && !row.tag_origin) return backup_of(row.key());
        if (!row.tag_origin) return Original{};
        if (row.tag_origin->unknown) return Original{Original::Is::Unknown, {}};
        return backup_of(row.tag_origin->backup_key);
    };

    const std::span<const std::size_t> own = snapshot.naming(key);
    const LedgerRow* latest = own.empty() ? nullptr : &snapshot.rows[own.back()];
    std::optional<std::string> header_sha;
    std::optional<std::string> sample;
    if (header) {
        header_sha = embed::hex_sha256_of({*header});
        sample = embed::scan_sample_in(path, header->size());
    }
    if (latest && header && latest->after.size == size && latest->after.mtime_ms == mtime_ms &&
        latest->header_sha256 == header_sha && sample && latest->scan_sample_sha256 == sample)
        return decide(*latest, latest->after.sha256);

    if (!latest && !snapshot.any_written_size(size)) return Original{};

    std::optional<std::string> sha;
    if (header && sample)
        if (const Known* known = snapshot.known_of(key); known && known->size == size && known->mtime_ms == mtime_ms &&
                                                         known->header_sha256 == *header_sha &&
                                                         known->scan_sample_sha256 == *sample)
            sha = known->sha256;
    if (!sha) {
        Buffer bytes;
        if (!read_into(path, bytes)) return Original{Original::Is::Unknown, {}};
        sha = embed::hex_sha256_of({bytes.bytes()});
        if (auto cut = embed::Cut::of(bytes.bytes()); cut && !cut->png)
            append_known(
                Known{key, size, mtime_ms, embed::hex_sha256_of({cut->head}), embed::sample_digest(cut->data), *sha});
    }
    if (const LedgerRow* row = snapshot.about_path(path, *sha)) return decide(*row, *sha);
    if (const std::span<const std::size_t> with = snapshot.carrying(*sha); !with.empty())
        return decide(snapshot.rows[with.back()], *sha);
    if (latest) return Original{Original::Is::Unknown, {}};
    return Original{};
}

}  // namespace zev::ledger
