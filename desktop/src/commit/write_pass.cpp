#include "desktop/src/commit/write_pass.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "desktop/src/commit/rules.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/ledger/leftovers.hpp"
#include "desktop/src/scan/file_stamp.hpp"
#include "desktop/src/scan/sources.hpp"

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

std::optional<scan::FileStamp> stamp_of(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return scan::FileStamp::read(path, status);
}

Outcome refused(std::string frame, FrameWhyDto why) { return Outcome{Outcome::Refused{std::move(frame), why}}; }

const std::string& photo_name(const scan::Catalog* catalog, const std::filesystem::path& path,
                              const std::string& fallback) {
    if (catalog != nullptr) {
        for (const auto& [key, source] : catalog->sources) {
            if (source.path == path) return source.photo;
        }
    }
    return fallback;
}

bool changed_since(const ledger::Ledger& ledger, const scan::Source* source,
                   const std::map<std::filesystem::path, ledger::LedgerRow>& latest,
                   const std::filesystem::path& path) {
    if (source == nullptr) return false;
    const auto now = stamp_of(path);
    if (const auto row = latest.find(path); row != latest.end()) {
        if (ledger.carries_write(path, row->second)) return false;
        const auto digest = ledger.current_digest(path);
        if (digest && *digest == row->second.after.sha256) return false;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    if (!source->stamp || !now) return true;
    return *source->stamp != *now;
}

}  // namespace

bool changed_since_its_reading(const ledger::Ledger& ledger, const scan::Catalog& catalog,
                               const std::map<std::filesystem::path, ledger::LedgerRow>& latest,
                               const std::filesystem::path& path) {
    for (const auto& [key, s] : catalog.sources)
        if (s.path == path) return changed_since(ledger, &s, latest, path);
    return false;
}

std::expected<WrittenDto, CommitRefusal> write_pass(const ledger::Ledger& ledger, const PassInputs& in,
                                                    Telling& telling) {
    const auto could_not = std::unexpected(CommitRefusal{CommitRefusal::CouldNotBeRead{}});
    // 1. Planned paths.
    std::set<std::filesystem::path> planned;
    for (const auto& f : in.frames) planned.insert(in.folder / f.photo);
    // 2-3. Latest rows, rebased generations, the cut set.
    // One read of the ledger serves steps 2, 3 and 5.
    auto rows = ledger.rows();
    if (!rows) return could_not;
    const auto rebased = std::optional(ledger::Ledger::rebased_of(*rows));
    const auto coded_writes = std::optional(ledger::Ledger::coded_of(*rows));
    const auto latest = std::optional(ledger::Ledger::latest_of(std::move(*rows)));
    std::set<std::filesystem::path> cut;
    for (const auto& [path, row] : *latest) {
        if (ledger::Ledger::clears(*rebased, row)) cut.insert(path);
    }
    // 4. The catalog.
    auto read_catalog = scan::Catalog::read(scan::ScanDir::at(ledger.dir()));
    if (!read_catalog) return could_not;
    const std::optional<scan::Catalog> catalog = std::move(*read_catalog);
    const scan::Catalog* cat = catalog ? &*catalog : nullptr;
    // What a write killed part-way left in the photo folders and the scan
    // directory goes before anything is written.
    if (cat != nullptr) {
        (void)ledger::remove_leftovers(ledger.dir(), cat->roots);
    } else {
        (void)ledger::remove_leftovers(ledger.dir(), std::span(&in.folder, 1));
    }
    // The catalog's listed paths, looked up once each.
    std::set<std::filesystem::path> listed_paths;
    std::map<std::filesystem::path, const scan::Source*> source_at;  // the first source of each path
    if (cat != nullptr) {
        for (const auto& [key, source] : cat->sources) {
            if (listed(*cat, source)) listed_paths.insert(source.path);
            source_at.try_emplace(source.path, &source);
        }
    }
    const auto source_of = [&](const std::filesystem::path& path) -> const scan::Source* {
        const auto it = source_at.find(path);
        return it == source_at.end() ? nullptr : it->second;
    };
    // 6. Coded copies.
    std::vector<std::filesystem::path> copies;
    if (cat != nullptr) {
        for (const auto& [key, source] : cat->sources) {
            if (!listed(*cat, source) || latest->contains(source.path) || planned.contains(source.path)) continue;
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
    for (const auto& [path, row] : *latest) {
        if (cat != nullptr && !listed_paths.contains(path)) continue;
        if (planned.contains(path)) continue;
        if (hidden_at(cat, in.hidden, in.folder, path)) continue;
        const bool carries = ledger.carries_write(path, row) ||
                             (cut.contains(path) && ledger.baseline_carries_codes(row, in.embed.prefix));
        if (!carries) continue;
        if (cleared(ledger, cut, path, row)) continue;
        take_outs.push_back(path);
    }
    take_outs.insert(take_outs.end(), copies.begin(), copies.end());
    // 10-11. Progress and the first snapshot.
    Progress progress(telling, sat32(in.frames.size() + take_outs.size()));
    const auto first = ledger.snapshot();
    if (!first) return could_not;
    const ledger::EmbedWriter writer;

    // The write run.
    const auto writes = over_pool(
        std::span<const FrameCodes>(in.frames),
        [&](const FrameCodes& frame) {
            Outcome outcome;
            try {
                outcome = [&] {
                    const std::filesystem::path path = in.folder / frame.photo;
                    Outcome outcome;
                    std::vector<std::string> codes;
                    for (const auto& c : frame.codes) codes.push_back(c.text());
                    const std::string value = in.embed.value(codes);
                    if (cat != nullptr &&
                        (changed_since(ledger, source_of(path), *latest, path) || !scan::sources::direct_path(path))) {
                        outcome = refused(frame.photo, FrameWhyDto::changed_since);
                    } else {
                        const auto subjects = in.subjects.find(frame.photo);
                        std::expected<ledger::Committed, ledger::FrameRefusal> done =
                            std::unexpected(ledger::FrameRefusal::io("not tried"));
                        if (subjects != in.subjects.end()) {
                            std::vector<std::int64_t> ids;
                            for (SubjectId s : subjects->second) ids.push_back(s.value);
                            done = ledger.commit_frame_for_in(*first, writer, path, in.embed.prefix, value,
                                                              std::move(ids), in.at_ms);
                        } else {
                            done =
                                ledger.commit_in(*first, writer, path, in.embed.prefix, value, std::nullopt, in.at_ms);
                        }
                        outcome = done ? Outcome{Outcome::Done{}} : refused(frame.photo, why_of(done.error()));
                    }
                    return outcome;
                }();
            } catch (const std::exception&) {
                // A failure on one item leaves the others, and what was written, standing.
                outcome = refused(frame.photo, FrameWhyDto::could_not_be_written);
            }
            progress.one_more();
            return outcome;
        },
        in.processors);

    WrittenDto out;
    out.codes_as_of_ms = in.codes_as_of_ms;
    out.over_code_limit = in.over;
    std::vector<FrameRefusalDto> refusals;
    std::uint64_t written = 0;
    for (const auto& o : writes) {
        if (std::holds_alternative<Outcome::Done>(o.value)) ++written;
        if (const auto* r = std::get_if<Outcome::Refused>(&o.value)) refusals.push_back({r->frame, r->why});
    }
    out.written = sat32(written);

    // The take-out run, from a second snapshot. When it will not read, the
    // writes made stand and are answered as they are.
    std::uint64_t put_back = 0;
    std::uint64_t earlier = 0;
    if (const auto second = ledger.snapshot()) {
        std::set<std::string> over_names;
        if (in.over) {
            for (const auto& p : in.over->photos) over_names.insert(p.frame);
        }
        const auto outs = over_pool(
            std::span<const std::filesystem::path>(take_outs),
            [&](const std::filesystem::path& path) {
                Outcome outcome;
                try {
                    outcome = [&] {
                        const std::string name = relative_text(path, in.folder);
                        std::expected<void, ledger::FrameRefusal> done;
                        if (cat != nullptr && !scan::sources::direct_path(path)) {
                            done = std::unexpected(ledger::FrameRefusal::of(ledger::FrameRefusal::Arm::ChangedSince));
                        } else {
                            const auto row = latest->find(path);
                            const bool restore =
                                !cut.contains(path) ||
                                (row != latest->end() && !ledger.baseline_carries_codes(row->second, in.embed.prefix));
                            if (restore) {
                                auto r = ledger.restore_frame_in(*second, path, in.at_ms);
                                if (!r) done = std::unexpected(r.error());
                            } else {
                                auto r = ledger.commit_in(*second, writer, path, in.embed.prefix, "", std::nullopt,
                                                          in.at_ms);
                                if (!r) done = std::unexpected(r.error());
                            }
                        }
                        Outcome outcome;
                        if (done) {
                            if (over_names.contains(photo_name(cat, path, name))) {
                                outcome.value = Outcome::DoneOverLimit{};
                            } else {
                                outcome.value = Outcome::Done{};
                            }
                        } else if (done.error().arm() == ledger::FrameRefusal::Arm::NothingToRestore) {
                            outcome.value = Outcome::NothingToPutBack{};
                        } else {
                            outcome = refused(name, why_of(done.error()));
                        }
                        return outcome;
                    }();
                } catch (const std::exception&) {
                    // A failure on one item leaves the others, and what was written, standing.
                    outcome = refused(relative_text(path, in.folder), FrameWhyDto::could_not_be_written);
                }
                progress.one_more();
                return outcome;
            },
            in.processors);
        for (const auto& o : outs) {
            if (std::holds_alternative<Outcome::Done>(o.value)) ++put_back;
            if (std::holds_alternative<Outcome::DoneOverLimit>(o.value)) ++earlier;
            if (const auto* r = std::get_if<Outcome::Refused>(&o.value)) refusals.push_back({r->frame, r->why});
        }
    }
    (void)ledger.keep_versions();
    out.put_back = sat32(put_back);
    if (out.over_code_limit) out.over_code_limit->earlier = sat32(earlier);
    std::ranges::stable_sort(refusals, {}, &FrameRefusalDto::frame);
    out.refused = std::move(refusals);
    return out;
}

}  // namespace zev::commit
