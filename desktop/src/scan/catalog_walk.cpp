// The catalog walk at the start of a scan, in its steps: walk the roots,
// take the index's photos when the catalog names no file yet, forget files
// gone from fully walked roots, rank the files found, name and digest each
// one, release splits that settled, keep the catalog.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <thread>

#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/scan/sources.hpp"
#include "core/text/hex.hpp"
#include "store/fs/jsonl.hpp"
#include "store/fs/paths.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan {

using scan_dir::FileStamp;
using scan_dir::path_status;
using scan_dir::PathStatus;
using scan_dir::ScanDir;
using scan_dir::stamp_at;

namespace {

using catalog::key_of;
using catalog::under_any;

std::uint32_t bump(std::uint32_t n, std::uint32_t by = 1) { return sat::u32(std::uint64_t{n} + by); }

// One file the walk found, with what the naming learns of it.
struct FoundFile {
    Candidate candidate;
    // The path key when it is not the path's own text (`key_of`).
    std::string unplain_key;
    // The catalog's source at this path and its name, when there is one.
    Source* source = nullptr;
    const std::string* name = nullptr;
    // The digest read ahead, when it was, and when its read began.
    std::optional<std::string> ahead;
    // The photo row at this source shows the stamp the walk found with
    // another size or modification time: the stamp did not follow a change
    // (one made in the tick it was taken, kept by a build that did not wait
    // for files to settle), so nothing kept beside it stands.
    bool stamp_betrayed = false;
    std::optional<struct timespec> read_began;
    // The look at the file taken ahead, on the look threads (again after
    // its digest, when that was read ahead).
    std::optional<sources::DirectPaths::Look> look;

    std::string_view key() const { return unplain_key.empty() ? candidate.path.native() : unplain_key; }
};

// Work on each of many files on up to six threads (two where the processor
// count is unknown), each thread with folders of its own resolved, begun
// when made and waited for by `wait` or on destruction; stops taking files
// once the keep-going test answers false. A few files are done at once on
// the caller's thread.
class OnThreads {
public:
    using Files = std::function<FoundFile&(std::size_t)>;
    using Work = std::function<void(FoundFile&, sources::DirectPaths&)>;

    OnThreads(std::size_t count, Files files, const KeepGoing& keep_going, Work work)
        : count_(count), files_(std::move(files)), keep_going_(keep_going), work_(std::move(work)) {
        constexpr std::size_t files_per_thread = 64;
        const unsigned processors = std::thread::hardware_concurrency();
        const auto most = static_cast<std::size_t>(processors == 0 ? 2 : std::clamp(processors, 2u, 6u));
        const std::size_t threads = std::min(most, (count_ + files_per_thread - 1) / files_per_thread);
        if (threads < 2) {
            take_files();
            return;
        }
        for (std::size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { take_files(); });
    }
    OnThreads(const OnThreads&) = delete;
    OnThreads& operator=(const OnThreads&) = delete;

    void wait() { workers_.clear(); }

private:
    void take_files() {
        sources::DirectPaths direct;
        for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
            if (!keep_going_()) return;
            work_(files_(i), direct);
        }
    }

    std::size_t count_;
    Files files_;
    const KeepGoing& keep_going_;
    Work work_;
    std::atomic<std::size_t> next_{0};
    std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// What walking every root found: the files by path key (a path met twice
// keeps its first root), the roots walked without an unreadable folder, and
// the skipped and unreadable counts.
struct RootsWalked {
    Walked totals;
    std::vector<std::filesystem::path> complete;
    std::vector<FoundFile> found;  // in key order, each key once
    bool any_walked = false;
};

// Every root in catalog order; none when stopped.
std::optional<RootsWalked> walk_roots(const std::vector<std::filesystem::path>& roots, const FolderWalk& folder_walk,
                                      const KeepGoing& keep_going) {
    RootsWalked out;
    for (const auto& root : roots) {
        if (!keep_going()) return std::nullopt;
        auto walked = folder_walk(root, keep_going);
        if (!walked) {
            out.totals.unreadable_dirs = bump(out.totals.unreadable_dirs);
            continue;
        }
        if (!*walked) {
            if (!keep_going()) return std::nullopt;
            out.totals.unreadable_dirs = bump(out.totals.unreadable_dirs);
            continue;
        }
        out.any_walked = true;
        Walked& w = **walked;
        if (w.unreadable_dirs == 0) out.complete.push_back(root);
        out.totals.skipped_backups = bump(out.totals.skipped_backups, w.skipped_backups);
        out.totals.skipped_other = bump(out.totals.skipped_other, w.skipped_other);
        out.totals.unreadable_dirs = bump(out.totals.unreadable_dirs, w.unreadable_dirs);
        out.totals.staged.insert(out.totals.staged.end(), std::make_move_iterator(w.staged.begin()),
                                 std::make_move_iterator(w.staged.end()));
        out.found.reserve(out.found.size() + w.candidates.size());
        // Below a root in normal form every path is: its walk joins plain
        // entry names to it.
        const bool plain_root = fs::is_plain_path(root.native());
        for (Candidate& c : w.candidates) {
            FoundFile& f = out.found.emplace_back();
            f.candidate = std::move(c);
            if (!plain_root && !fs::is_plain_path(f.candidate.path.native())) f.unplain_key = key_of(f.candidate.path);
        }
    }
    // A root's files come in key order already (its walk sorts them by the
    // path below the root): only several roots need a sort.
    const auto by_key = [](const FoundFile& a, const FoundFile& b) { return a.key() < b.key(); };
    if (!std::is_sorted(out.found.begin(), out.found.end(), by_key))
        std::stable_sort(out.found.begin(), out.found.end(), by_key);
    // A path met twice keeps its first root.
    out.found.erase(std::unique(out.found.begin(), out.found.end(),
                                [](const FoundFile& a, const FoundFile& b) { return a.key() == b.key(); }),
                    out.found.end());
    return out;
}

// The photos something refers to (decisions, operator inputs, hidden photos,
// frames in the upload record), and the hidden ones.
struct Referenced {
    std::set<std::string> photos;
    std::set<std::string> hidden;
};

DiskResult<Referenced> referenced_photos(const ScanDir& dir, const UploadRecord& upload) {
    Referenced out;
    auto decisions = ZEV_TRY(disk::read_decisions(dir));
    for (const Decision& d : decisions) out.photos.insert(d.photo);
    auto inputs = ZEV_TRY(disk::read_inputs(dir));
    for (const OperatorInput& i : inputs) out.photos.insert(i.photo());
    auto hidden = ZEV_TRY(disk::read_hidden(dir));
    out.hidden = std::move(hidden);
    out.photos.insert(out.hidden.begin(), out.hidden.end());
    auto frames = ZEV_TRY(upload.frame_ids(dir));
    out.photos.insert(frames.begin(), frames.end());
    return out;
}

// The catalog's sources and equivalents as the files are named one by one,
// with the counts and indexes the naming keeps beside them.
class Naming {
public:
    Naming(Catalog& catalog, const LedgerRows& ledger_rows) : catalog_(catalog), ledger_rows_(ledger_rows) {
        // Photos with two or more sources, found by sorting views of their
        // names (the names are not kept: they may change during the walk).
        std::vector<std::string_view> photos;
        photos.reserve(catalog_.sources.size());
        for (const auto& [name, s] : catalog_.sources) photos.push_back(s.photo);
        // Mostly named as their sources, and so in order already.
        if (!std::is_sorted(photos.begin(), photos.end())) std::sort(photos.begin(), photos.end());
        for (std::size_t i = 1; i < photos.size(); ++i)
            if (photos[i] == photos[i - 1] && (i == 1 || photos[i] != photos[i - 2]))
                shared_.emplace_hint(shared_.end(), photos[i]);
    }

    // Without sources, the index's photos become sources at their planned
    // paths (an id that would leave the folder is passed over).
    void adopt_index(const ScanFile& file, const Index& index) {
        for (const auto& [id, row] : index) {
            if (catalog_.sources.contains(id)) continue;
            const auto joined = fs::join_within(file.folder, id);
            if (!joined) continue;
            catalog_.sources.emplace(id, Source{*joined, id, "", false, true, std::nullopt});
            changed_ = true;
            count(id, +1);
        }
    }

    void refer(Referenced referenced) { referenced_ = std::move(referenced); }

    // Marks which sources were found and gives each file found the source
    // at its path (the first by name when several share it); forgets the
    // sources missing from a root walked whole. One pass over both in key
    // order.
    void drop_missing(RootsWalked& roots) {
        struct Known {
            std::string_view key;
            std::map<std::string, Source>::iterator at;
        };
        std::vector<Known> known;
        known.reserve(catalog_.sources.size());
        std::vector<std::string> unplain_keys;
        for (auto it = catalog_.sources.begin(); it != catalog_.sources.end(); ++it) {
            const std::string& text = it->second.path.native();
            if (fs::is_plain_path(text)) {
                known.push_back({text, it});
            } else {
                unplain_keys.push_back(key_of(it->second.path));
                known.push_back({{}, it});
            }
        }
        // The keys of paths in another form, set once their strings stay put.
        for (std::size_t i = 0, u = 0; i < known.size(); ++i)
            if (known[i].key.data() == nullptr) known[i].key = unplain_keys[u++];
        // Sources come in name order, which is mostly their paths' order.
        const auto by_key = [](const Known& a, const Known& b) { return a.key < b.key; };
        if (!std::is_sorted(known.begin(), known.end(), by_key)) std::stable_sort(known.begin(), known.end(), by_key);
        auto file = roots.found.begin();
        for (std::size_t i = 0; i < known.size();) {
            std::size_t same_end = i + 1;
            while (same_end < known.size() && known[same_end].key == known[i].key) ++same_end;
            while (file != roots.found.end() && file->key() < known[i].key) ++file;
            const bool found = file != roots.found.end() && file->key() == known[i].key;
            if (found) {
                file->source = &known[i].at->second;
                file->name = &known[i].at->first;
            }
            for (; i < same_end; ++i) {
                auto at = known[i].at;
                set(at->second.available, found);
                if (!found && under_any(at->second.path, roots.complete)) {
                    count(at->second.photo, -1);
                    catalog_.sources.erase(at);
                    changed_ = true;
                }
            }
        }
    }

    // Known files before new ones, those of referenced photos first, each
    // group in path order.
    std::vector<FoundFile*> order(std::vector<FoundFile>& found) const {
        const auto rank = [&](const FoundFile& f) -> std::size_t {
            if (!f.source) return 2;
            return referenced_.photos.contains(f.source->photo) ? 0 : 1;
        };
        // The files are dealt into their ranks in key order, so each rank
        // holds its files as a stable sort by rank would. Normal paths of
        // one kind (both absolute or both not) order by components as their
        // text does with "/" below every other byte, without splitting them.
        struct Ranked {
            bool plain;
            FoundFile* file;
        };
        // Where each rank begins in `ranked`, and its end.
        std::array<std::size_t, 4> starts{};
        std::vector<std::uint8_t> ranks;
        ranks.reserve(found.size());
        for (const FoundFile& f : found) {
            ranks.push_back(static_cast<std::uint8_t>(rank(f)));
            ++starts[ranks.back() + 1];
        }
        for (std::size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
        std::vector<Ranked> ranked(found.size());
        auto next = starts;
        for (std::size_t i = 0; i < found.size(); ++i)
            ranked[next[ranks[i]]++] = Ranked{found[i].unplain_key.empty(), &found[i]};
        const auto before = [](const Ranked& a, const Ranked& b) {
            const std::string& x = a.file->candidate.path.native();
            const std::string& y = b.file->candidate.path.native();
            if (!a.plain || !b.plain || x.starts_with('/') != y.starts_with('/'))
                return path_key(a.file->candidate.path) < path_key(b.file->candidate.path);
            const auto [i, j] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
            if (j == y.end()) return false;
            if (i == x.end()) return true;
            const auto byte = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
            return byte(*i) < byte(*j);
        };
        // Mostly in order already: the keys' order is the paths' order unless
        // a name holds a byte that sorts below "/".
        for (std::size_t r = 0; r + 1 < starts.size(); ++r) {
            const auto first = ranked.begin() + static_cast<std::ptrdiff_t>(starts[r]);
            const auto last = ranked.begin() + static_cast<std::ptrdiff_t>(starts[r + 1]);
            if (!std::is_sorted(first, last, before)) std::stable_sort(first, last, before);
        }
        std::vector<FoundFile*> out;
        out.reserve(ranked.size());
        for (const Ranked& r : ranked) out.push_back(r.file);
        return out;
    }

    // The digests `digest_of` will read (files with a unix stamp that no
    // known source vouches for), read ahead on a few threads, each followed
    // by a look at its file that replaces the one taken before: hashing
    // every new photo one after another is the longest serial step of a
    // first scan. Each digest's look follows it, so a file that changes
    // after it was read is caught as before.
    static void read_ahead(const std::vector<FoundFile*>& order, const KeepGoing& keep_going) {
        std::vector<FoundFile*> wanted;
        for (FoundFile* f : order) {
            const Candidate& candidate = f->candidate;
            if (!candidate.stamp || std::holds_alternative<FileStamp::Content>(candidate.stamp->value)) continue;
            if (vouched(*f)) continue;
            wanted.push_back(f);
        }
        OnThreads reads(
            wanted.size(), [&](std::size_t i) -> FoundFile& { return *wanted[i]; }, keep_going,
            [&](FoundFile& f, sources::DirectPaths& direct) {
                f.read_began = ledger::read_begins();
                if (auto d = sources::digest(f.candidate.path, keep_going)) f.ahead = std::move(*d);
                f.look = direct.look(f.candidate.path);
            });
    }

    // The content digest of a file with a stamp: the known one while its
    // stamp holds, its content stamp, read ahead, or read now (`read_now`
    // tells which); none when it will not read. A digest not known is kept
    // in `f.ahead`, which the answer then points at.
    static const std::string* digest_of(FoundFile& f, const KeepGoing& keep_going, bool& read_now) {
        read_now = false;
        const Candidate& candidate = f.candidate;
        // A content stamp is the SHA-256 of the bytes the walk just read:
        // it is the digest, and the file is not read again.
        const auto* content = std::get_if<FileStamp::Content>(&candidate.stamp->value);
        if (vouched(f)) return &f.source->digest;
        if (content) {
            f.ahead = text::hex::encode(content->sha256);
        } else if (!f.ahead) {
            read_now = true;
            f.read_began = ledger::read_begins();
            if (auto read = sources::digest(candidate.path, keep_going)) f.ahead = std::move(*read);
        }
        return f.ahead ? &*f.ahead : nullptr;
    }

    // Whether the digest `digest_of` gave may be kept beside the walk's
    // stamp, so that a later walk, and the write pass, take it while the
    // file keeps that stamp. A file changed moments before its read may be
    // changed again within the same tick of its file system's clock (one
    // second on ext4 with small inodes) and keep the stamp with other bytes:
    // its digest holds only for this walk, and the file is read again the
    // next time. So does a file whose change time lies ahead of the clock.
    // The rule is the ledger's (`ledger::stamp_holds`). A vouched digest was
    // kept under that rule when it was read; a content stamp is the digest
    // of the bytes the walk read.
    static bool stamp_holds(const FoundFile& f) {
        const Candidate& candidate = f.candidate;
        if (!std::holds_alternative<FileStamp::Unix>(candidate.stamp->value) || vouched(f)) return true;
        if (!f.read_began) return false;
        return ledger::stamp_holds(*candidate.stamp, *f.read_began);
    }

    // Whether the catalog's source at the path holds a digest taken when
    // the file had the stamp the walk found, and nothing shows that stamp
    // failed to follow a change: that digest stands for it.
    static bool vouched(const FoundFile& f) {
        const Source* known = f.source;
        return known && known->stamp && known->stamp->matches(f.candidate.stamp) && !known->digest.empty() &&
               !f.stamp_betrayed;
    }

    // Marks the files whose photo row shows the walk's stamp beside another
    // size or modification time (`FoundFile::stamp_betrayed`).
    static void betrayed_stamps(std::vector<FoundFile>& found, const Index& rows) {
        for (FoundFile& f : found) {
            if (!f.name || !f.candidate.stamp) continue;
            const auto row = rows.find(*f.name);
            if (row == rows.end() || !row->second.stamp || !row->second.stamp->matches(f.candidate.stamp)) continue;
            f.stamp_betrayed = row->second.size != f.candidate.size || row->second.mtime_ms != f.candidate.mtime_ms;
        }
    }

    // A digest holds only while the file's stamp still matches the walk's,
    // by a look at the file taken after the digest was had: `seen` when no
    // reading came between it and now, else a fresh one.
    static bool steady(const Candidate& candidate, const std::optional<PathStatus>& seen, bool read_now) {
        if (std::holds_alternative<FileStamp::Content>(candidate.stamp->value)) return true;
        std::optional<PathStatus> now = seen;
        if (read_now) {
            auto fresh = path_status(candidate.path);
            now = fresh ? std::optional<PathStatus>(*fresh) : std::nullopt;
        }
        return now && candidate.stamp->matches(stamp_at(candidate.path, *now));
    }

    // Names one file found and binds it to a photo; its candidate's id
    // becomes its source name.
    void name(FoundFile& f, const std::string* digest, bool stamped) {
        const std::filesystem::path& p = f.candidate.path;
        std::string& name = f.candidate.id;
        if (f.name)
            name = *f.name;
        else
            name = source_name(p, catalog_.first_folder);
        // A known source holds the name: it is not taken.
        const bool taken = !f.source && !catalog_.sources.contains(name) &&
                           (photo_count().contains(name) || referenced_.hidden.contains(name));
        if (!digest)
            bind_unread(name, f.source, p, taken);
        else
            bind_digested(name, f.source, f.candidate, *digest, stamped, taken);
    }

    // Whether anything the catalog holds was changed by the naming so far (a
    // change undone later still counts).
    bool changed() const { return changed_; }

    // A split is released only when every file of the photo changed alike.
    void release_splits() {
        auto& sources = catalog_.sources;
        for (const auto& [photo, names] : splits_) {
            const auto holders = photo_count().find(photo);
            if (holders == photo_count().end() || holders->second != names.size()) continue;
            const std::string& first = sources.at(names.front()).digest;
            bool alike = std::all_of(names.begin(), names.end(),
                                     [&](const std::string& n) { return sources.at(n).digest == first; });
            if (!alike) continue;
            for (const auto& n : names) set(sources.at(n).held, false);
            forget_photo_digests(photo);
            add_equivalent(photo, first);
        }
    }

private:
    // The source of the name: the known one, or the one made (or found) now.
    std::pair<Source*, bool> source_of(const std::string& name, Source* known) {
        if (known) return {known, false};
        auto [it, made] = catalog_.sources.try_emplace(name);
        if (made) changed_ = true;
        return {&it->second, made};
    }

    void bind_unread(const std::string& name, Source* known, const std::filesystem::path& p, bool taken) {
        auto [at, made] = source_of(name, known);
        Source& s = *at;
        if (made) {
            s = Source{p, taken ? "@unsettled/" + name : name, "", false, true, std::nullopt};
            count(s.photo, +1);
        }
        set(s.available, true);
        if (s.stamp) {
            s.stamp.reset();
            changed_ = true;
        }
    }

    void bind_digested(const std::string& name, Source* known, const Candidate& candidate, const std::string& d,
                       bool stamped, bool taken) {
        const std::filesystem::path& p = candidate.path;
        auto [at, made] = source_of(name, known);
        Source& s = *at;
        if (made) {
            std::string photo;
            if (auto holders = by_digest().find(d); holders != by_digest().end() && !holders->second.empty())
                photo = *holders->second.begin();
            else if (taken)
                photo = "@" + d + "/" + name;
            else
                photo = name;
            s = Source{p, photo, "", false, true, std::nullopt};
            count(s.photo, +1);
        }
        if (s.digest.empty()) {
            if (auto holders = by_digest().find(d); holders != by_digest().end()) {
                auto other = std::find_if(holders->second.begin(), holders->second.end(),
                                          [&](const std::string& photo) { return photo != s.photo; });
                if (other != holders->second.end()) {
                    if (referenced_.photos.contains(s.photo))
                        set(s.held, true);
                    else
                        set_photo(s, *other);
                }
            }
        }
        const LedgerDigests* row = nullptr;
        if (auto r = ledger_rows_.find(p.native()); r != ledger_rows_.end()) row = &r->second;
        bool ledger_matches = row && (d == row->before || d == row->after);
        bool changed = !s.digest.empty() && s.digest != d && !ledger_matches;
        if (changed) {
            if (!shared_.contains(s.photo)) {
                forget_photo_digests(s.photo);
            } else {
                set(s.held, true);
                splits_[s.photo].push_back(name);
            }
        }
        if (s.digest != d) {
            s.digest = d;
            changed_ = true;
        }
        set(s.available, true);
        const std::optional<FileStamp> kept = stamped ? candidate.stamp : std::nullopt;
        if (s.stamp != kept) {
            s.stamp = kept;
            changed_ = true;
        }
        if (!s.held) {
            add_equivalent(s.photo, d);
            if (ledger_matches) {
                add_equivalent(s.photo, row->before);
                add_equivalent(s.photo, row->after);
            }
        }
    }

    void set_photo(Source& s, std::string photo) {
        count(s.photo, -1);
        s.photo = std::move(photo);
        changed_ = true;
        count(s.photo, +1);
    }

    // Sets a field of the catalog, noting whether that changed it.
    void set(bool& field, bool value) {
        if (field == value) return;
        field = value;
        changed_ = true;
    }

    // The sources per photo, counted when first asked for (a rescan that
    // finds every file as it was never asks) and kept in step after.
    const std::map<std::string, std::size_t>& photo_count() {
        if (!photo_count_) {
            photo_count_.emplace();
            for (const auto& [name, s] : catalog_.sources) ++(*photo_count_)[s.photo];
        }
        return *photo_count_;
    }

    void count(const std::string& photo, int by) {
        if (!photo_count_) return;
        if (by > 0) {
            ++(*photo_count_)[photo];
        } else if (auto it = photo_count_->find(photo); it != photo_count_->end() && --it->second == 0) {
            photo_count_->erase(it);
        }
    }

    void forget_photo_digests(const std::string& photo) {
        auto eq = catalog_.equivalents.find(photo);
        if (eq == catalog_.equivalents.end()) return;
        for (const auto& d : eq->second) {
            if (!by_digest_) break;
            auto holders = by_digest_->find(d);
            if (holders == by_digest_->end()) continue;
            holders->second.erase(photo);
            if (holders->second.empty()) by_digest_->erase(holders);
        }
        if (last_equivalent_ == eq) last_equivalent_ = catalog_.equivalents.end();
        catalog_.equivalents.erase(eq);
        changed_ = true;
    }

    // Photos by digest mirrors the equivalents: a digest the photo already
    // had is there already.
    void add_equivalent(const std::string& photo, const std::string& d) {
        if (d.empty()) return;
        // Files come in path order, and so mostly in their photos' order:
        // the photo after the last one is tried before a search.
        auto& equivalents = catalog_.equivalents;
        auto at = equivalents.end();
        if (last_equivalent_ != equivalents.end()) {
            if (last_equivalent_->first == photo) {
                at = last_equivalent_;
            } else if (auto next = std::next(last_equivalent_); next != equivalents.end() && next->first == photo) {
                at = next;
            }
        }
        if (at == equivalents.end()) at = equivalents.try_emplace(photo).first;
        last_equivalent_ = at;
        if (!at->second.insert(d).second) return;
        changed_ = true;
        if (by_digest_) (*by_digest_)[d].insert(photo);
    }

    // The inverse of the equivalents, made when first asked for (a rescan
    // that finds every file as it was never asks) and kept in step after.
    std::map<std::string, std::set<std::string>>& by_digest() {
        if (!by_digest_) {
            by_digest_.emplace();
            for (const auto& [photo, digests] : catalog_.equivalents)
                for (const auto& d : digests) (*by_digest_)[d].insert(photo);
        }
        return *by_digest_;
    }

    Catalog& catalog_;
    const LedgerRows& ledger_rows_;
    Referenced referenced_;
    std::map<std::string, std::set<std::string>>::iterator last_equivalent_ = catalog_.equivalents.end();
    std::optional<std::map<std::string, std::size_t>> photo_count_;
    std::set<std::string, std::less<>> shared_;  // photos with two or more sources when the walk began
    std::optional<std::map<std::string, std::set<std::string>>> by_digest_;
    std::map<std::string, std::vector<std::string>> splits_;
    bool changed_ = false;
};

}  // namespace

DiskResult<std::optional<Walked>> Catalog::walk(const ScanDir& dir, const FolderWalk& folder_walk,
                                                const KeepGoing& keep_going, const WriteLedger& ledger,
                                                const UploadRecord& upload, StoredCatalog* stored) {
    if (stored) {
        stored->left.reset();
        stored->kept_known = false;
    }
    using Stopped = std::optional<Walked>;
    WalkGiven* given = stored ? stored->given : nullptr;
    std::optional<ScanFile> file_read;
    const ScanFile* file = given ? given->scan_file : nullptr;
    if (!file) {
        auto read = disk::read_scan_file(dir);
        if (!read) return std::unexpected(DiskError::other("no scan"));
        file = &file_read.emplace(std::move(*read));
    }
    auto ledger_rows = ledger.latest_rows(dir);
    if (!ledger_rows) return std::unexpected(DiskError::other(ledger_rows.error()));

    auto walked = walk_roots(roots, folder_walk, keep_going);
    if (!walked) return Stopped{};
    if (stored && stored->rest) ZEV_TRY(stored->rest(*this));
    Naming naming(*this, *ledger_rows);
    std::optional<DiskResult<Index>> index_read;
    const DiskResult<Index>* index = given && given->index ? &given->index() : nullptr;
    if (!index) index = &index_read.emplace(disk::read_physical_index(dir));
    if (!*index) return std::unexpected(index->error());
    if (sources.empty()) naming.adopt_index(*file, **index);
    if (!walked->any_walked) return Stopped{};

    // Every file's look begins now on a few threads, beside the naming's
    // preparation: the looks one after another were the longest step of a
    // rescan. A file that changes after its look is caught by the check at
    // the end of the scan.
    OnThreads looks(
        walked->found.size(), [&](std::size_t i) -> FoundFile& { return walked->found[i]; }, keep_going,
        [](FoundFile& f, sources::DirectPaths& direct) { f.look = direct.look(f.candidate.path); });
    naming.drop_missing(*walked);
    Naming::betrayed_stamps(walked->found, **index);
    auto referenced = ZEV_TRY(referenced_photos(dir, upload));
    if (given) given->hidden = referenced.hidden;
    naming.refer(std::move(referenced));

    std::vector<Candidate> result;
    result.reserve(walked->found.size());
    const auto ordered = naming.order(walked->found);
    looks.wait();
    Naming::read_ahead(ordered, keep_going);
    // The look at a file that tells whether its path is direct also serves
    // as the look after a digest that was not read now.
    sources::DirectPaths direct;
    for (FoundFile* f : ordered) {
        if (!keep_going()) return Stopped{};
        Candidate& candidate = f->candidate;
        const auto look = f->look ? std::move(*f->look) : direct.look(candidate.path);
        if (!look.direct) return std::unexpected(DiskError::other("A source path changed during the scan."));
        const std::string* digest = nullptr;
        bool stamped = false;
        if (candidate.stamp) {
            bool read_now = false;
            digest = Naming::digest_of(*f, keep_going, read_now);
            if (!keep_going()) return Stopped{};
            if (digest && !Naming::steady(candidate, look.status, read_now)) digest = nullptr;
            stamped = digest && Naming::stamp_holds(*f);
        }
        naming.name(*f, digest, stamped);
        // Each file is named once: its candidate moves to the result.
        result.push_back(std::move(candidate));
    }
    naming.release_splits();

    // A walk that found nothing new leaves the kept catalog as it stands:
    // the same bytes and revision, nothing written.
    // Compared with the text the caller knows the file holds, when it knows
    // one, without making a second; otherwise with the file read now.
    std::optional<json::Result<std::string>> text;
    bool unchanged = false;
    if (file->version == 2) {
        if (const std::string* known = stored && stored->known ? stored->known() : nullptr) {
            // The known text is this catalog's own and nothing changed it;
            // otherwise the catalog is compared with it.
            if (stored->known_is_own && !naming.changed()) {
                unchanged = true;
            } else {
                auto same = catalog::same_text(*this, *known);
                unchanged = same && *same;
            }
            if (unchanged) stored->kept_known = true;
        } else {
            text = catalog::to_text(*this);
            auto on_disk = dir.read(scan_dir::sources_json);
            unchanged = *text && on_disk && *on_disk == **text;
            if (unchanged && stored) stored->left = std::move(**text);
        }
    }
    if (!unchanged) {
        if (!text) text = catalog::to_text(*this);
        revision += 1;
        if (*text) {
            constexpr std::string_view last_member = ",\"revision\":";
            (*text)->resize((*text)->rfind(last_member));
            **text += last_member;
            **text += std::to_string(revision);
            (*text)->push_back('}');
        }
        ZEV_TRY(catalog::keep_text(dir, *text, given ? given->scan_file : nullptr));
        if (stored) stored->left = std::move(**text);
    }
    Walked out;
    out.candidates = std::move(result);
    out.skipped_backups = walked->totals.skipped_backups;
    out.skipped_other = walked->totals.skipped_other;
    out.unreadable_dirs = walked->totals.unreadable_dirs;
    out.staged = std::move(walked->totals.staged);
    return Stopped{std::move(out)};
}

}  // namespace zev::scan
