// The catalog walk at the start of a scan, in its steps: walk the roots,
// take the index's photos when the catalog names no file yet, forget files
// gone from fully walked roots, rank the files found, name and digest each
// one, release splits that settled, keep the catalog.

#include <botan/hex.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "desktop/src/scan/sources.hpp"
#include "store/fs/jsonl.hpp"
#include "store/fs/paths.hpp"

namespace zev::scan {

namespace {

using catalog::key_of;
using catalog::under_any;

std::uint32_t bump(std::uint32_t n, std::uint32_t by = 1) { return saturated_u32(std::uint64_t{n} + by); }

// The digests of many files by key, read on up to six threads (two where the
// processor count is unknown); a file that could not be read is left out.
std::map<std::string, std::string> digests_of(const std::vector<std::pair<const std::string*, const Candidate*>>& files,
                                              const KeepGoing& keep_going) {
    std::vector<std::optional<std::string>> read(files.size());
    if (files.size() == 1) {
        if (auto d = sources::digest(files.front().second->path, keep_going)) read.front() = std::move(*d);
    } else if (!files.empty()) {
        const unsigned processors = std::thread::hardware_concurrency();
        const auto threads = static_cast<std::size_t>(processors == 0 ? 2 : std::clamp(processors, 2u, 6u));
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < std::min(threads, files.size()); ++t) {
            workers.emplace_back([&] {
                for (std::size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
                    if (!keep_going()) return;
                    if (auto d = sources::digest(files[i].second->path, keep_going)) read[i] = std::move(*d);
                }
            });
        }
    }
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (read[i]) out.emplace(*files[i].first, std::move(*read[i]));
    return out;
}

// What walking every root found: the files by path key (a path met twice
// keeps its first root), the roots walked without an unreadable folder, and
// the skipped and unreadable counts.
struct RootsWalked {
    Walked totals;
    std::vector<std::filesystem::path> complete;
    std::map<std::string, Candidate> found;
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
        for (Candidate& c : w.candidates) out.found.emplace(key_of(c.path), std::move(c));
    }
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
    auto decisions = disk::read_decisions(dir);
    if (!decisions) return std::unexpected(decisions.error());
    for (const Decision& d : *decisions) out.photos.insert(d.photo);
    auto inputs = disk::read_inputs(dir);
    if (!inputs) return std::unexpected(inputs.error());
    for (const OperatorInput& i : *inputs) out.photos.insert(i.photo());
    auto hidden = disk::read_hidden(dir);
    if (!hidden) return std::unexpected(hidden.error());
    out.hidden = std::move(*hidden);
    out.photos.insert(out.hidden.begin(), out.hidden.end());
    auto frames = upload.frame_ids(dir);
    if (!frames) return std::unexpected(frames.error());
    out.photos.insert(frames->begin(), frames->end());
    return out;
}

// The catalog's sources and equivalents as the files are named one by one,
// with the counts and indexes the naming keeps beside them.
class Naming {
public:
    // What the catalog knows of a path key: its entry in path to name, and
    // the source of that name; looked up once per file.
    struct Known {
        std::map<std::string, std::string>::iterator named;
        Source* source = nullptr;
    };

    Naming(Catalog& catalog, const LedgerRows& ledger_rows) : catalog_(catalog), ledger_rows_(ledger_rows) {
        for (const auto& [name, s] : catalog_.sources) ++photo_count_[s.photo];
        for (const auto& [photo, n] : photo_count_)
            if (n >= 2) shared_.insert(photo);
    }

    // Without sources, the index's photos become sources at their planned
    // paths (an id that would leave the folder is passed over).
    void adopt_index(const ScanFile& file, const Index& index) {
        for (const auto& [id, row] : index) {
            if (catalog_.sources.contains(id)) continue;
            const auto joined = fs::join_within(file.folder, id);
            if (!joined) continue;
            catalog_.sources.emplace(id, Source{*joined, id, "", false, true, std::nullopt});
            ++photo_count_[id];
        }
    }

    void refer(Referenced referenced) { referenced_ = std::move(referenced); }

    // Marks which sources were found; forgets those missing from a root walked
    // whole.
    void drop_missing(const RootsWalked& roots) {
        auto& sources = catalog_.sources;
        for (auto& [name, s] : sources) s.available = roots.found.contains(key_of(s.path));
        for (auto it = sources.begin(); it != sources.end();) {
            if (!it->second.available && under_any(it->second.path, roots.complete)) {
                if (--photo_count_[it->second.photo] == 0) photo_count_.erase(it->second.photo);
                it = sources.erase(it);
            } else {
                ++it;
            }
        }
        // Sources come in name order, which is mostly their paths' order:
        // each goes in at the end without a search.
        for (const auto& [name, s] : sources) path_to_name_.emplace_hint(path_to_name_.end(), key_of(s.path), name);
    }

    // Known files before new ones, those of referenced photos first, each
    // group in path order.
    std::vector<std::pair<std::string, Candidate*>> order(std::map<std::string, Candidate>& found) const {
        auto rank = [&](const std::string& key) {
            auto named = path_to_name_.find(key);
            if (named == path_to_name_.end()) return 2;
            auto s = catalog_.sources.find(named->second);
            if (s != catalog_.sources.end() && referenced_.photos.contains(s->second.photo)) return 0;
            return 1;
        };
        // Each file's rank is worked out once; equal ones keep the order of
        // their keys. Normal paths of one kind (both absolute or both not)
        // order by components as their text does with "/" below every other
        // byte, without splitting them.
        struct Ranked {
            int rank;
            bool plain;
            std::pair<std::string, Candidate*> file;
        };
        std::vector<Ranked> ranked;
        ranked.reserve(found.size());
        for (auto& [key, c] : found) {
            const std::string& text = c.path.native();
            ranked.push_back(Ranked{rank(key), fs::is_plain_path(text), {key, &c}});
        }
        const auto before = [](const Ranked& a, const Ranked& b) {
            if (a.rank != b.rank) return a.rank < b.rank;
            const std::string& x = a.file.second->path.native();
            const std::string& y = b.file.second->path.native();
            if (!a.plain || !b.plain || x.starts_with('/') != y.starts_with('/'))
                return path_key(a.file.second->path) < path_key(b.file.second->path);
            const auto [i, j] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
            if (j == y.end()) return false;
            if (i == x.end()) return true;
            const auto byte = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
            return byte(*i) < byte(*j);
        };
        // Mostly in order already: the keys' order is the paths' order unless
        // a name holds a byte that sorts below "/".
        if (!std::is_sorted(ranked.begin(), ranked.end(), before))
            std::stable_sort(ranked.begin(), ranked.end(), before);
        std::vector<std::pair<std::string, Candidate*>> out;
        out.reserve(ranked.size());
        for (Ranked& r : ranked) out.push_back(std::move(r.file));
        return out;
    }

    // The digests `digest_of` will read (files with a unix stamp that no
    // known source vouches for), read ahead on a few threads: hashing every
    // new photo one after another is the longest serial step of a first
    // scan. The walk still compares each file's stamp after taking its
    // digest, so a file that changes after it was read is caught as before.
    std::map<std::string, std::string> read_ahead(const std::vector<std::pair<std::string, Candidate*>>& order,
                                                  const KeepGoing& keep_going) {
        std::vector<std::pair<const std::string*, const Candidate*>> wanted;
        for (const auto& [key, candidate] : order) {
            if (!candidate->stamp || std::holds_alternative<FileStamp::Content>(candidate->stamp->value)) continue;
            if (vouched(known(key).source, *candidate)) continue;
            wanted.emplace_back(&key, candidate);
        }
        return digests_of(wanted, keep_going);
    }

    // The content digest of a file with a stamp: the known one while its
    // stamp holds, its content stamp, read ahead, or read now (`read_now`
    // tells which); none when it will not read.
    std::optional<std::string> digest_of(const std::string& key, const Known& known, const Candidate& candidate,
                                         const std::map<std::string, std::string>& ahead, const KeepGoing& keep_going,
                                         bool& read_now) const {
        read_now = false;
        const std::filesystem::path& p = candidate.path;
        std::optional<std::string> digest;
        // A content stamp is the SHA-256 of the bytes the walk just read:
        // it is the digest, and the file is not read again.
        const auto* content = std::get_if<FileStamp::Content>(&candidate.stamp->value);
        if (vouched(known.source, candidate)) {
            digest = known.source->digest;
        } else if (content) {
            digest = Botan::hex_encode(content->sha256.data(), content->sha256.size(), false);
        } else if (auto read_before = ahead.find(key); read_before != ahead.end()) {
            digest = read_before->second;
        } else {
            read_now = true;
            if (auto read = sources::digest(p, keep_going)) digest = std::move(*read);
        }
        return digest;
    }

    // Whether the catalog's source at the path holds a digest taken when
    // the file had the stamp the walk found: that digest stands for it.
    static bool vouched(const Source* known, const Candidate& candidate) {
        return known && known->stamp && known->stamp->matches(candidate.stamp) && !known->digest.empty();
    }

    Known known(const std::string& key) {
        Known out{path_to_name_.find(key)};
        if (out.named == path_to_name_.end()) return out;
        auto it = catalog_.sources.find(out.named->second);
        if (it != catalog_.sources.end()) out.source = &it->second;
        return out;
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

    // Names one file found and binds it to a photo; answers its source name.
    std::string name(const std::string& key, const Known& known, const Candidate& candidate,
                     const std::optional<std::string>& digest) {
        const std::filesystem::path& p = candidate.path;
        const bool was_named = known.named != path_to_name_.end();
        std::string name = was_named ? known.named->second : source_name(p, catalog_.first_folder);
        // A known source holds the name: it is not taken.
        const bool taken = !known.source && !catalog_.sources.contains(name) &&
                           (photo_count_.contains(name) || referenced_.hidden.contains(name));
        if (!digest)
            bind_unread(name, known.source, p, taken);
        else
            bind_digested(name, known.source, candidate, *digest, taken);
        if (!was_named) path_to_name_.emplace(key, name);
        return name;
    }

    // A split is released only when every file of the photo changed alike.
    void release_splits() {
        auto& sources = catalog_.sources;
        for (const auto& [photo, names] : splits_) {
            std::size_t holders = 0;
            for (const auto& [name, s] : sources)
                if (s.photo == photo) ++holders;
            if (holders != names.size()) continue;
            const std::string& first = sources.at(names.front()).digest;
            bool alike = std::all_of(names.begin(), names.end(),
                                     [&](const std::string& n) { return sources.at(n).digest == first; });
            if (!alike) continue;
            for (const auto& n : names) sources.at(n).held = false;
            forget_photo_digests(photo);
            add_equivalent(photo, first);
        }
    }

private:
    // The source of the name: the known one, or the one made (or found) now.
    std::pair<Source*, bool> source_of(const std::string& name, Source* known) {
        if (known) return {known, false};
        auto [it, made] = catalog_.sources.try_emplace(name);
        return {&it->second, made};
    }

    void bind_unread(const std::string& name, Source* known, const std::filesystem::path& p, bool taken) {
        auto [at, made] = source_of(name, known);
        Source& s = *at;
        if (made) {
            s = Source{p, taken ? "@unsettled/" + name : name, "", false, true, std::nullopt};
            ++photo_count_[s.photo];
        }
        s.available = true;
        s.stamp.reset();
    }

    void bind_digested(const std::string& name, Source* known, const Candidate& candidate, const std::string& d,
                       bool taken) {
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
            ++photo_count_[s.photo];
        }
        if (s.digest.empty()) {
            if (auto holders = by_digest().find(d); holders != by_digest().end()) {
                auto other = std::find_if(holders->second.begin(), holders->second.end(),
                                          [&](const std::string& photo) { return photo != s.photo; });
                if (other != holders->second.end()) {
                    if (referenced_.photos.contains(s.photo))
                        s.held = true;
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
                s.held = true;
                splits_[s.photo].push_back(name);
            }
        }
        s.digest = d;
        s.available = true;
        s.stamp = candidate.stamp;
        if (!s.held) {
            add_equivalent(s.photo, d);
            if (ledger_matches) {
                add_equivalent(s.photo, row->before);
                add_equivalent(s.photo, row->after);
            }
        }
    }

    void set_photo(Source& s, std::string photo) {
        if (--photo_count_[s.photo] == 0) photo_count_.erase(s.photo);
        s.photo = std::move(photo);
        ++photo_count_[s.photo];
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
        catalog_.equivalents.erase(eq);
    }

    // Photos by digest mirrors the equivalents: a digest the photo already
    // had is there already.
    void add_equivalent(const std::string& photo, const std::string& d) {
        if (d.empty()) return;
        if (catalog_.equivalents[photo].insert(d).second && by_digest_) (*by_digest_)[d].insert(photo);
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
    std::map<std::string, std::size_t> photo_count_;
    std::set<std::string> shared_;  // photos with two or more sources when the walk began
    std::map<std::string, std::string> path_to_name_;
    std::optional<std::map<std::string, std::set<std::string>>> by_digest_;
    std::map<std::string, std::vector<std::string>> splits_;
};

}  // namespace

DiskResult<std::optional<Walked>> Catalog::walk(const ScanDir& dir, const FolderWalk& folder_walk,
                                                const KeepGoing& keep_going, const WriteLedger& ledger,
                                                const UploadRecord& upload) {
    using Stopped = std::optional<Walked>;
    auto file = disk::read_scan_file(dir);
    if (!file) return std::unexpected(DiskError::other("no scan"));
    auto ledger_rows = ledger.latest_rows(dir);
    if (!ledger_rows) return std::unexpected(DiskError::other(ledger_rows.error()));

    Naming naming(*this, *ledger_rows);

    auto walked = walk_roots(roots, folder_walk, keep_going);
    if (!walked) return Stopped{};
    auto index = disk::read_physical_index(dir);
    if (!index) return std::unexpected(index.error());
    if (sources.empty()) naming.adopt_index(*file, *index);
    if (!walked->any_walked) return Stopped{};

    naming.drop_missing(*walked);
    auto referenced = referenced_photos(dir, upload);
    if (!referenced) return std::unexpected(referenced.error());
    naming.refer(std::move(*referenced));

    std::vector<Candidate> result;
    const auto ordered = naming.order(walked->found);
    const auto ahead = naming.read_ahead(ordered, keep_going);
    // Each folder is resolved once; the look at a file that tells whether
    // its path is direct also serves as the look after a digest that was
    // not read now.
    sources::DirectPaths direct;
    for (const auto& [key, candidate] : ordered) {
        if (!keep_going()) return Stopped{};
        const auto look = direct.look(candidate->path);
        if (!look.direct) return std::unexpected(DiskError::other("A source path changed during the scan."));
        const auto known = naming.known(key);
        std::optional<std::string> digest;
        if (candidate->stamp) {
            bool read_now = false;
            digest = naming.digest_of(key, known, *candidate, ahead, keep_going, read_now);
            if (!keep_going()) return Stopped{};
            if (digest && !Naming::steady(*candidate, look.status, read_now)) digest.reset();
        }
        std::string name = naming.name(key, known, *candidate, digest);
        // Each file is named once: its candidate moves to the result.
        result.push_back(std::move(*candidate));
        result.back().id = std::move(name);
    }
    naming.release_splits();

    // A walk that found nothing new leaves the kept catalog as it stands:
    // the same bytes and revision, nothing written.
    auto text = catalog::to_text(*this);
    bool unchanged = false;
    if (text && file->version == 2) {
        auto stored = fs::read_all_or_empty(dir.file(disk::sources_json));
        unchanged = stored && *stored == *text;
    }
    if (!unchanged) {
        revision += 1;
        if (text) {
            constexpr std::string_view last_member = ",\"revision\":";
            text->resize(text->rfind(last_member));
            *text += last_member;
            *text += std::to_string(revision);
            text->push_back('}');
        }
        if (auto kept = catalog::keep_text(dir, text); !kept) return std::unexpected(kept.error());
    }
    Walked out;
    out.candidates = std::move(result);
    out.skipped_backups = walked->totals.skipped_backups;
    out.skipped_other = walked->totals.skipped_other;
    out.unreadable_dirs = walked->totals.unreadable_dirs;
    return Stopped{std::move(out)};
}

}  // namespace zev::scan
