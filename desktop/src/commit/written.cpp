#include "desktop/src/commit/written.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/src/ledger/ledger.hpp"

namespace zev::commit {

namespace {

std::optional<scan::Catalog> catalog_of(const scan::ScanDir& dir) {
    auto read = scan::Catalog::read(dir);
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
}

// With a catalog: the path is a listed source's.
bool passes_catalog(const scan::Catalog& catalog, const std::filesystem::path& path) {
    return std::ranges::any_of(
        catalog.sources, [&](const auto& entry) { return entry.second.path == path && listed(catalog, entry.second); });
}

std::optional<std::set<SubjectId>> subject_set(const std::optional<std::vector<std::int64_t>>& subjects) {
    if (!subjects) return std::nullopt;
    std::set<SubjectId> out;
    for (auto s : *subjects) out.insert(SubjectId{s});
    return out;
}

bool took_codes_out(const ledger::LedgerRow& row) {
    return row.kind == ledger::RowKind::committed && row.backup_key && row.written_codes_sha256 &&
           row.written_codes_sha256->empty() && row.subjects && row.subjects->empty();
}

}  // namespace

bool listed(const scan::Catalog& catalog, const scan::Source& source) {
    if (source.held) return false;
    return std::ranges::any_of(catalog.roots, [&](const auto& root) { return lies_under(source.path, root); });
}

WrittenState written_under(const scan::ScanDir& dir, const std::filesystem::path& folder,
                           const std::set<std::string>& hidden) {
    const auto ledger = ledger::Ledger::of(dir);
    const auto rebased = ledger.rebased_generations().value_or(std::set<std::pair<std::string, std::string>>{});
    const auto catalog = catalog_of(dir);
    const scan::Catalog* cat = catalog ? &*catalog : nullptr;

    std::vector<std::pair<std::string, Written>> entries;
    const auto latest = ledger.latest_rows();
    if (latest) {
        for (const auto& [path, row] : *latest) {
            if (cat != nullptr && !passes_catalog(*cat, path)) continue;
            if (hidden_at(cat, hidden, folder, path)) continue;
            const bool clears = ledger::Ledger::clears(rebased, row);
            bool exception = false;
            if (ledger.carries_write(path, row)) {
                exception = clears;
            } else {
                if (!(clears && ledger.baseline_carries_codes(row, code_prefix))) continue;
                exception = true;
            }
            if (exception && took_codes_out(row)) {
                const auto digest = ledger.current_digest(path);
                if (digest && *digest == row.after.sha256) continue;
            }
            Written w;
            if (row.kind == ledger::RowKind::restored || row.kind == ledger::RowKind::rebased) {
                w.subjects = std::set<SubjectId>{};
            } else {
                w.subjects = subject_set(row.subjects);
            }
            w.at_ms = row.at_ms;
            entries.emplace_back(relative_text(path, folder), std::move(w));
        }
    }
    std::ranges::stable_sort(entries, {}, &std::pair<std::string, Written>::first);
    WrittenState out;
    for (auto& [name, w] : entries) out.insert_or_assign(name, std::move(w));

    if (cat != nullptr && !cat->sources.empty() && latest) {
        if (const auto coded = ledger.coded_writes()) {
            for (const auto& [key, source] : cat->sources) {
                if (!listed(*cat, source)) continue;
                if (latest->contains(source.path)) continue;
                if (hidden.contains(source.photo)) continue;
                const auto write = coded->find(source.digest);
                if (write == coded->end()) continue;
                const auto digest = ledger.current_digest(source.path);
                if (!digest || *digest != source.digest) continue;
                out.insert_or_assign(relative_text(source.path, folder),
                                     Written{subject_set(write->second.subjects), write->second.at_ms});
            }
        }
    }
    (void)ledger.keep_versions();
    return out;
}

std::uint64_t committed_under(const scan::ScanDir& dir) {
    const auto ledger = ledger::Ledger::of(dir);
    const auto catalog = catalog_of(dir);
    std::uint64_t count = 0;
    if (const auto latest = ledger.latest_rows()) {
        for (const auto& [path, row] : *latest) {
            if (catalog && !passes_catalog(*catalog, path)) continue;
            if (row.kind == ledger::RowKind::rebased) continue;
            if (!ledger.carries_write(path, row)) continue;
            ++count;
        }
    }
    (void)ledger.keep_versions();
    return count;
}

}  // namespace zev::commit
