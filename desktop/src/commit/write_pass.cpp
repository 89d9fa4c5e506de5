#include "desktop/src/commit/write_pass.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "desktop/src/commit/rules.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/ledger/leftovers.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/src/scan/sources.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::commit {

std::size_t worker_count(std::size_t items, std::optional<unsigned> processors) {
    const std::size_t p = processors.value_or(2);
    return std::min(std::max<std::size_t>(items, 1), std::min<std::size_t>(std::max<std::size_t>(p, 2), 6));
}

std::optional<unsigned> processors_here() {
    const unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return std::nullopt;
    return n;
}

namespace {

Outcome refused(std::string frame, FrameWhyDto why) { return Outcome{Outcome::Refused{std::move(frame), why}}; }

// Whether a planned photo is still the file its scan read.
enum class Since : std::uint8_t {
    unchanged,
    changed,
    // The scan read the file before it had settled and kept no stamp beside
    // its digest: only the bytes tell, and the ledger checks those it reads
    // against the scan's digest.
    by_its_bytes,
};

// One status read of the photo serves its stamp and whether it is there.
Since changed_since(const ledger::Ledger& ledger, const scan::Source* source, const ledger::LedgerRow* latest,
                    const std::filesystem::path& path) {
    if (source == nullptr) return Since::unchanged;
    struct stat status{};
    const bool there = ::stat(path.c_str(), &status) == 0;
    if (latest != nullptr) {
        if (ledger.carries_write(path, *latest)) return Since::unchanged;
        const auto digest = ledger.current_digest(path);
        if (digest && *digest == latest->after.sha256) return Since::unchanged;
    }
    if (!there) return Since::unchanged;
    if (!source->stamp) return source->digest.empty() ? Since::changed : Since::by_its_bytes;
    const auto now = scan_dir::FileStamp::read(path, status);
    if (!now || *source->stamp != *now) return Since::changed;
    return Since::unchanged;
}

// The latest row of each path, as a map from path to row filled in file
// order would hold them (equal paths are one entry, under the spelling that
// came first), pointing into `rows`, with the entries in path order. When
// every text the pass looks up is a plain path (`plain`), equal texts are
// equal paths: the rows are found and ordered by their texts alone, and each
// entry's path is made once. Otherwise by paths.
class LatestRows {
public:
    LatestRows(const std::vector<ledger::LedgerRow>& rows, bool plain) : plain_(plain) {
        // The last row of each text, and the texts in the order they first come.
        by_text_.reserve(rows.size());
        std::vector<std::string_view> texts;
        for (const ledger::LedgerRow& row : rows) {
            const auto [it, fresh] = by_text_.insert_or_assign(row.photo, &row);
            if (fresh) texts.push_back(it->first);
        }
        std::vector<std::pair<std::filesystem::path, const ledger::LedgerRow*>> entries;
        entries.reserve(texts.size());
        if (plain_) {
            std::ranges::sort(texts, plain_path_less);
            for (const std::string_view text : texts)
                entries.emplace_back(std::filesystem::path(text), by_text_.at(text));
        } else {
            by_path_.reserve(texts.size());
            for (const std::string_view text : texts) {
                const ledger::LedgerRow* row = by_text_.at(text);
                const auto [it, fresh] = by_path_.try_emplace(std::filesystem::path(text), row);
                // Two spellings of one path: the later row stands.
                if (!fresh && row > it->second) it->second = row;
            }
            for (const auto& [path, row] : by_path_) entries.emplace_back(path, row);
            std::ranges::sort(entries, [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        in_order = std::move(entries);
    }

    const ledger::LedgerRow* of(const std::filesystem::path& path) const {
        if (plain_) {
            const auto it = by_text_.find(path.native());
            return it == by_text_.end() ? nullptr : it->second;
        }
        const auto it = by_path_.find(path);
        return it == by_path_.end() ? nullptr : it->second;
    }

    std::vector<std::pair<std::filesystem::path, const ledger::LedgerRow*>> in_order;

private:
    bool plain_;
    std::unordered_map<std::string_view, const ledger::LedgerRow*> by_text_;
    std::unordered_map<std::filesystem::path, const ledger::LedgerRow*> by_path_;
};

// Each item prepared on the workers (`prepare(index, worker, scratch)`, with
// the worker's own buffers) and put in place in batches (`Ledger::finish`): the
// worker whose photo fills a batch, or prepares the last item, puts the
// batch in place while the others go on preparing. `settle(index, answer)`
// takes every item's answer once, on a worker. A step that throws is an item
// that could not be written; what was put in place stands.
template <class Prepare, class Settle>
void in_batches(const ledger::Ledger& ledger, std::size_t count, std::vector<ledger::Scratch>& scratches,
                Prepare&& prepare, Settle&& settle) {
    using Answer = std::expected<ledger::Committed, ledger::FrameRefusal>;
    const auto thrown = [] { return Answer(std::unexpected(ledger::FrameRefusal::io("the write failed"))); };
    std::mutex lock;
    std::vector<std::pair<std::size_t, ledger::Prepared>> pending;  // under the lock
    std::size_t prepared_so_far = 0;                                // under the lock
    on_workers(count, scratches.size(), [&](std::size_t i, std::size_t worker) {
        ledger::Scratch& scratch = scratches[worker];
        std::optional<ledger::Prepared> ready;
        try {
            auto prepared = prepare(i, worker, scratch);
            if (prepared)
                ready.emplace(std::move(*prepared));
            else
                settle(i, Answer(std::unexpected(prepared.error())));
        } catch (const std::exception&) {
            settle(i, thrown());
        }
        std::vector<std::pair<std::size_t, ledger::Prepared>> taken;
        {
            const std::lock_guard hold(lock);
            if (ready) pending.emplace_back(i, std::move(*ready));
            ++prepared_so_far;
            if (pending.size() >= ledger::batch_size || prepared_so_far == count) taken.swap(pending);
        }
        if (taken.empty()) return;
        std::vector<ledger::Prepared> batch;
        batch.reserve(taken.size());
        for (auto& [at, p] : taken) batch.push_back(std::move(p));
        std::vector<Answer> done;
        try {
            done = ledger.finish(batch, scratch);
        } catch (const std::exception&) {
            done.assign(batch.size(), thrown());
        }
        for (std::size_t k = 0; k < batch.size(); ++k) settle(taken[k].first, std::move(done[k]));
    });
}

}  // namespace

std::expected<WrittenDto, CommitRefusal> write_pass(const ledger::Ledger& ledger, const PassInputs& in,
                                                    Telling& telling) {
    const auto could_not = std::unexpected(CommitRefusal{CommitRefusal::CouldNotBeRead{}});
    // 1. Planned paths. Only looked up: a hash set of paths (equal paths hash
    // alike, component by component, as they compare).
    std::unordered_set<std::filesystem::path> planned;
    planned.reserve(in.frames.size());
    for (const auto& f : in.frames) planned.insert(in.folder / f.photo);
    // 4. The catalog, read first so that the snapshots need not look for it.
    auto read_catalog = scan::Catalog::read(scan_dir::ScanDir::at(ledger.dir()));
    if (!read_catalog) return could_not;
    const std::optional<scan::Catalog> catalog = std::move(*read_catalog);
    const scan::Catalog* cat = catalog ? &*catalog : nullptr;
    // 2-3, 5 and 11. Latest rows, rebased generations, the cut set, the coded
    // writes and the first snapshot, from one read of the ledger: nothing is
    // appended to it before the write run.
    const auto first = ledger.snapshot(cat != nullptr);
    if (!first) return could_not;
    const auto rebased = std::optional(ledger::Ledger::rebased_of(first->rows));
    const auto coded_writes = std::optional(ledger::Ledger::coded_digests_of(first->rows));
    // Every path the pass looks up is a planned frame's, a catalogued
    // source's or a row's.
    const bool plain =
        std::ranges::all_of(first->rows, [](const ledger::LedgerRow& row) { return plain_path(row.photo); }) &&
        (in.frames.empty() || plain_path(in.folder.native())) &&
        std::ranges::all_of(in.frames, [](const FrameCodes& frame) { return plain_path(frame.photo); }) &&
        (cat == nullptr ||
         std::ranges::all_of(cat->sources, [](const auto& entry) { return plain_path(entry.second.path.native()); }));
    const LatestRows latest(first->rows, plain);
    std::unordered_set<std::filesystem::path> cut;
    for (const auto& [path, row] : latest.in_order) {
        if (ledger::Ledger::clears(*rebased, *row)) cut.insert(path);
    }
    // What a write killed part-way left in the photo folders and the scan
    // directory goes before anything is written.
    if (cat != nullptr) {
        (void)ledger::remove_leftovers(ledger.dir(), cat->roots);
    } else {
        (void)ledger::remove_leftovers(ledger.dir(), std::span(&in.folder, 1));
    }
    // The catalog's listed paths, looked up once each.
    std::unordered_set<std::filesystem::path> listed_paths;
    std::unordered_map<std::filesystem::path, const scan::Source*> source_at;  // the first source of each path
    if (cat != nullptr) {
        listed_paths.reserve(cat->sources.size());
        source_at.reserve(cat->sources.size());
        for (const auto& [key, source] : cat->sources) {
            if (listed(*cat, source)) listed_paths.insert(source.path);
            source_at.try_emplace(source.path, &source);
        }
    }
    const auto source_of = [&](const std::filesystem::path& path) -> const scan::Source* {
        const auto it = source_at.find(path);
        return it == source_at.end() ? nullptr : it->second;
    };
    // The whole-file digest the scan took of the file, with the stamp it had
    // then: the ledger takes it for the bytes it reads while they keep that
    // stamp, and digests them itself otherwise.
    const auto scanned_by = [](const scan::Source* source) -> std::optional<ledger::ScannedDigest> {
        if (source == nullptr || !source->stamp || source->digest.empty()) return std::nullopt;
        return ledger::ScannedDigest{source->stamp, source->digest};
    };

    // 6. Coded copies.
    std::vector<std::filesystem::path> copies;
    if (cat != nullptr) {
        for (const auto& [key, source] : cat->sources) {
            if (!listed(*cat, source) || latest.of(source.path) != nullptr || planned.contains(source.path)) continue;
            if (!coded_writes->contains(source.digest)) continue;
            const auto digest = ledger.current_digest(source.path);
            if (!digest || *digest != source.digest) continue;
            if (in.hidden.contains(source.photo)) continue;
            copies.push_back(source.path);
            cut.insert(source.path);
        }
    }
    // 8-9. The take-out list.
    std::vector<std::filesystem::path> take_outs;
    const HiddenFiles hidden_files(cat, in.hidden, in.folder);
    for (const auto& [path, latest_row] : latest.in_order) {
        const ledger::LedgerRow& row = *latest_row;
        if (cat != nullptr && !listed_paths.contains(path)) continue;
        if (planned.contains(path)) continue;
        if (hidden_files.at(path)) continue;
        const bool in_cut = cut.contains(path);
        const bool carries =
            ledger.carries_write(path, row) || (in_cut && ledger.baseline_carries_codes(row, in.embed.prefix));
        if (!carries) continue;
        if (in_cut && cleared(ledger, path, row)) continue;
        take_outs.push_back(path);
    }
    take_outs.insert(take_outs.end(), copies.begin(), copies.end());
    // 10. Progress.
    Progress progress(telling, sat::u32(in.frames.size() + take_outs.size()));
    const ledger::EmbedWriter writer;

    // The write run, in batches: the workers read, write and stage each
    // photo of a batch side by side, each into buffers it keeps from photo
    // to photo; then the batch is put in place with one sync of headers/,
    // of the ledger and of each folder.
    const std::size_t workers = worker_count(std::max(in.frames.size(), take_outs.size()), in.processors);
    std::vector<ledger::Scratch> scratches(workers);
    // Whether each photo is reached by its own path, worker by worker: each
    // folder resolved once per run, then one status read of each photo.
    std::vector<scan::sources::DirectPaths> direct(workers);
    std::vector<Outcome> writes(in.frames.size());
    in_batches(
        ledger, in.frames.size(), scratches,
        [&](std::size_t i, std::size_t worker,
            ledger::Scratch& scratch) -> std::expected<ledger::Prepared, ledger::FrameRefusal> {
            const FrameCodes& frame = in.frames[i];
            const std::filesystem::path path = in.folder / frame.photo;
            const scan::Source* source = source_of(path);
            const Since since =
                cat != nullptr ? changed_since(ledger, source, latest.of(path), path) : Since::unchanged;
            if (since == Since::changed || (cat != nullptr && !direct[worker].look(path).direct))
                return std::unexpected(ledger::FrameRefusal::of(ledger::FrameRefusal::Arm::ChangedSince));
            std::vector<std::string> codes;
            codes.reserve(frame.codes.size());
            for (const auto& c : frame.codes) codes.push_back(c.text());
            const std::string value = in.embed.value(codes);
            std::optional<std::vector<std::int64_t>> ids;
            if (const auto subjects = in.subjects.find(frame.photo); subjects != in.subjects.end()) {
                ids.emplace();
                for (SubjectId s : subjects->second) ids->push_back(s.value);
                std::ranges::sort(*ids);
                ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
            }
            // The bytes of a photo its scan kept no stamp for are held to
            // the scan's digest.
            const auto scanned = since == Since::by_its_bytes
                                     ? std::optional(ledger::ScannedDigest{std::nullopt, source->digest})
                                     : scanned_by(source);
            return ledger.prepare_commit(*first, writer, path, in.embed.prefix, value, std::move(ids), in.at_ms,
                                         scratch, scanned ? &*scanned : nullptr);
        },
        [&](std::size_t i, std::expected<ledger::Committed, ledger::FrameRefusal> done) {
            writes[i] = done ? Outcome{Outcome::Done{}} : refused(in.frames[i].photo, why_of(done.error()));
            progress.one_more();
        });

    WrittenDto out;
    out.codesAsOfMs = in.codes_as_of_ms;
    out.overCodeLimit = in.over;
    std::vector<FrameRefusalDto> refusals;
    std::uint64_t written = 0;
    for (const auto& o : writes) {
        if (std::holds_alternative<Outcome::Done>(o.value)) ++written;
        if (const auto* r = std::get_if<Outcome::Refused>(&o.value)) refusals.push_back({r->frame, {r->why}});
    }
    out.written = sat::u32(written);

    // The take-out run, from a second snapshot. When it will not read, the
    // pass ends unread: the writes made stay in the files and in the ledger,
    // and the photos that left the plan keep their codes until a pass that
    // reads the ledger takes them out.
    // With no frames the write run appended nothing: the ledger is as the
    // first snapshot read it.
    std::optional<std::expected<ledger::Snapshot, ledger::FrameRefusal>> reread;
    if (!in.frames.empty()) reread.emplace(ledger.snapshot(cat != nullptr));
    const ledger::Snapshot* second = !reread ? &*first : *reread ? &**reread : nullptr;
    if (second == nullptr) {
        (void)ledger.keep_versions();
        return could_not;
    }
    std::uint64_t put_back = 0;
    std::uint64_t earlier = 0;
    {
        std::set<std::string, std::less<>> over_names;
        if (in.over) {
            for (const auto& p : in.over->photos) over_names.insert(p.frame);
        }
        std::vector<Outcome> outs(take_outs.size());
        std::vector<scan::sources::DirectPaths> direct_now(workers);  // the folders resolved again
        in_batches(
            ledger, take_outs.size(), scratches,
            [&](std::size_t i, std::size_t worker,
                ledger::Scratch& scratch) -> std::expected<ledger::Prepared, ledger::FrameRefusal> {
                const std::filesystem::path& path = take_outs[i];
                if (cat != nullptr && !direct_now[worker].look(path).direct)
                    return std::unexpected(ledger::FrameRefusal::of(ledger::FrameRefusal::Arm::ChangedSince));
                const ledger::LedgerRow* row = latest.of(path);
                const bool restore =
                    !cut.contains(path) || (row != nullptr && !ledger.baseline_carries_codes(*row, in.embed.prefix));
                const auto scanned = scanned_by(source_of(path));
                const ledger::ScannedDigest* known = scanned ? &*scanned : nullptr;
                if (restore) return ledger.prepare_restore(*second, path, in.at_ms, scratch, known);
                return ledger.prepare_commit(*second, writer, path, in.embed.prefix, "", std::nullopt, in.at_ms,
                                             scratch, known);
            },
            [&](std::size_t i, std::expected<ledger::Committed, ledger::FrameRefusal> done) {
                const std::filesystem::path& path = take_outs[i];
                const std::string name = relative_text(path, in.folder);
                Outcome& outcome = outs[i];
                if (done) {
                    // The photo of the first source at the path, else the path's own name.
                    const scan::Source* source = source_of(path);
                    if (over_names.contains(source != nullptr ? std::string_view(source->photo) : name)) {
                        outcome.value = Outcome::DoneOverLimit{};
                    } else {
                        outcome.value = Outcome::Done{};
                    }
                } else if (done.error().arm() == ledger::FrameRefusal::Arm::NothingToRestore) {
                    outcome.value = Outcome::NothingToPutBack{};
                } else {
                    outcome = refused(name, why_of(done.error()));
                }
                progress.one_more();
            });
        for (const auto& o : outs) {
            if (std::holds_alternative<Outcome::Done>(o.value)) ++put_back;
            if (std::holds_alternative<Outcome::DoneOverLimit>(o.value)) ++earlier;
            if (const auto* r = std::get_if<Outcome::Refused>(&o.value)) refusals.push_back({r->frame, {r->why}});
        }
    }
    (void)ledger.keep_versions();
    out.putBack = sat::u32(put_back);
    if (out.overCodeLimit) out.overCodeLimit->earlier = sat::u32(earlier);
    std::ranges::stable_sort(refusals, {}, &FrameRefusalDto::frame);
    out.refused = std::move(refusals);
    return out;
}

}  // namespace zev::commit
