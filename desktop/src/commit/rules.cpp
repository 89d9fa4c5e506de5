/*
 * Holds the rules that decide which planned codes reach a photo, which written ones are out of
 * date, and how a photo's path is shown and matched. A plan is grouped by photo, photos over the
 * code limit are taken out whole, and that list later becomes the record the page shows. The raw
 * checks walk names and index rows side by side and so depend on both being in the same order. The
 * path helpers try a quick text comparison first and fall back to `std::filesystem` for unusual
 * paths.
 */
#include "desktop/src/commit/rules.hpp"

#include <algorithm>
#include <optional>

#include "core/text/utf8.hpp"
#include "store/fs/paths.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::commit {

// Recorded subjects settle the matter, whatever the times say. Without them only a decision
// strictly later than the write counts: for a write at 1000, one at 1001 makes it stale and one at
// 1000 does not, nor does a missing time.
bool Written::stale(const std::set<SubjectId>& now, std::optional<std::int64_t> decided_at_ms) const {
    if (subjects) return *subjects != now;
    return decided_at_ms && *decided_at_ms > at_ms;
}

// The set drops repeats, so two deliveries of one subject to the same photo count once against the
// code limit.
DeliveredTo delivered_to(const matching::AssignmentPlan& plan) {
    DeliveredTo out;
    for (const auto& d : plan.deliveries) out[d.frame].insert(d.subject);
    return out;
}

// Changes the caller's map: what remains is within the limit. The limit itself is allowed, so with
// 12 a photo with 12 names stays and one with 13 is moved to the result.
OverLimit take_over_limit(DeliveredTo& delivered, std::optional<std::uint32_t> code_limit) {
    OverLimit out;
    if (!code_limit) return out;
    for (auto it = delivered.begin(); it != delivered.end();) {
        if (it->second.size() > *code_limit) {
            out.emplace_back(it->first, sat::u32(it->second.size()));
            // `erase` returns the next entry; advancing the erased iterator would be undefined.
            it = delivered.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// Works on a copy of the plan. A photo over the limit loses all its deliveries rather than being
// cut down to the limit, and the other parts of the plan stay as they were.
Coded coded(const matching::AssignmentPlan& plan, std::optional<std::uint32_t> code_limit) {
    Coded out{plan, {}};
    if (!code_limit) return out;
    DeliveredTo kept = delivered_to(plan);
    out.over = take_over_limit(kept, code_limit);
    if (out.over.empty()) return out;
    std::erase_if(out.plan.deliveries, [&](const matching::Delivery& d) { return !kept.contains(d.frame); });
    return out;
}

namespace {

bool is_raw(photo::Container c) { return c == photo::Container::tiff || c == photo::Container::cr3; }

// The names of `names` (ascending, each once) whose row is a raw: one walk
// beside the rows, which are in the same order.
template <class Names, class NameOf>
std::vector<std::string> raw_among(const Names& names, NameOf name_of, const scan::Index& rows) {
    // Neither side ever steps back. For names b and d beside rows a, b, c and d, the row moves to
    // b, then on to d. A name without a row is passed over, and the walk stops when the rows run
    // out.
    std::vector<std::string> out;
    auto row = rows.begin();
    for (const auto& item : names) {
        const std::string_view name = name_of(item);
        while (row != rows.end() && std::string_view(row->first) < name) ++row;
        if (row == rows.end()) break;
        if (row->first == name && is_raw(row->second.container)) out.emplace_back(name);
    }
    return out;
}

}  // namespace

std::vector<std::string> not_jpeg(const matching::AssignmentPlan& plan, const scan::Index& rows) {
    std::vector<std::string_view> names;
    names.reserve(plan.deliveries.size());
    for (const auto& d : plan.deliveries) names.emplace_back(d.frame);
    // `raw_among` needs ascending names without repeats, while deliveries come in plan order and
    // can name a photo several times. The views point into the plan, so no name is copied until it
    // is found to be a raw.
    std::ranges::sort(names);
    const auto [end, last] = std::ranges::unique(names);
    names.erase(end, last);
    return raw_among(names, [](std::string_view name) { return name; }, rows);
}

// The map is already ordered by photo with each key once, so no sorting is needed.
std::vector<std::string> not_jpeg(const DeliveredTo& delivered, const scan::Index& rows) {
    return raw_among(delivered, [](const auto& entry) -> std::string_view { return entry.first; }, rows);
}

std::set<std::string> raws(const scan::Index& rows) {
    std::set<std::string> out;
    for (const auto& [id, row] : rows) {
        // A row without `meta` is left out even when its container is a raw one.
        if (row.meta && is_raw(row.container)) out.insert(id);
    }
    return out;
}

std::optional<OverCodeLimitDto> over_code_limit(const OverLimit& over, const Limits& limits,
                                                const WrittenState& written) {
    if (!limits.code_limit || over.empty()) return std::nullopt;
    OverCodeLimitDto out;
    out.limit = *limits.code_limit;
    std::uint64_t earlier = 0;
    // True only if a ceiling is set and no photo exceeds it. With a ceiling of 50, photos naming
    // 13 and 40 leave it true, and one naming 51 makes it false.
    bool covers = limits.subject_ceiling.has_value();
    for (const auto& [frame, named] : over) {
        out.photos.push_back({frame, named});
        if (written.contains(frame)) ++earlier;
        if (limits.subject_ceiling && named > *limits.subject_ceiling) covers = false;
    }
    out.earlier = sat::u32(earlier);
    out.uploadCovers = covers;
    return out;
}

// Tells whether the last write took the codes out and the file is still as that write left it.
// Codes and subjects must be recorded as empty; a row that lacks either does not count. The digest
// is asked for last, once the row alone has passed.
bool cleared(const ledger::Ledger& ledger, const std::filesystem::path& path, const ledger::LedgerRow& latest) {
    if (latest.kind != ledger::RowKind::committed) return false;
    if (!latest.backup_key) return false;
    if (!latest.written_codes_sha256 || !latest.written_codes_sha256->empty()) return false;
    if (!latest.subjects || !latest.subjects->empty()) return false;
    const auto digest = ledger.current_digest(path);
    return digest && *digest == latest.after.sha256;
}

// Accepts text whose components can be compared as they stand: "/a/b" and "a/b" pass, while
// "a//b", "a/../b", "a/" and "/" do not.
bool plain_path(std::string_view text) {
    if (text.empty() || text.back() == '/') return false;
    if (text.front() == '/') text.remove_prefix(1);
    while (true) {
        const std::size_t cut = text.find('/');
        const std::string_view part = text.substr(0, cut);
        if (part.empty() || part == "." || part == "..") return false;
        if (cut == std::string_view::npos) return true;
        text.remove_prefix(cut + 1);
    }
}

// Orders plain paths by component without building path objects; both arguments must satisfy
// `plain_path`. Relative paths come before rooted ones, and equal paths give false, as a sort
// requires.
bool plain_path_less(std::string_view a, std::string_view b) {
    const bool a_rooted = a.starts_with('/');
    if (a_rooted != b.starts_with('/')) return !a_rooted;
    const auto [at_a, at_b] = std::ranges::mismatch(a, b);
    // One a leading part of the other: it has fewer components, or a shorter last one.
    if (at_a == a.end() || at_b == b.end()) return at_a == a.end() && at_b != b.end();
    // A separator ends a component, which comes before any longer one.
    if (*at_a == '/') return true;
    // Plain byte order would put "a-b" before "a/b", because '-' is below '/'. By component "a"
    // comes before "a-b", so the side that has reached its separator is the lesser.
    if (*at_b == '/') return false;
    // Compared as unsigned so that bytes above 127 sort after ASCII even where `char` is signed.
    return static_cast<unsigned char>(*at_a) < static_cast<unsigned char>(*at_b);
}

namespace {

// Plain paths, one beginning with the other and a separator: the rest is
// the relative path, as the component-wise walk would find it.
std::optional<std::string> plain_rest(std::string_view whole, std::string_view base) {
    // The separator test keeps "/p/job2/x" from counting as inside "/p/job", and the size test
    // demands something after the separator.
    if (whole.size() > base.size() + 1 && whole.starts_with(base) && whole[base.size()] == '/' && plain_path(base) &&
        plain_path(whole.substr(base.size() + 1))) {
        return text::utf8::lossy(whole.substr(base.size() + 1));
    }
    return std::nullopt;
}

}  // namespace

std::string relative_text_of(std::string_view path, const std::filesystem::path& folder) {
    if (auto rest = plain_rest(path, folder.native())) return std::move(*rest);
    return relative_text(std::filesystem::path(path), folder);
}

// A path outside the folder, or any path when the folder is empty, comes back whole. Bytes that
// are not valid UTF-8 are replaced, so the text is for showing and matching, not for opening the
// file.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (auto rest = plain_rest(path.native(), folder.native())) return std::move(*rest);
    if (!folder.empty() && fs::lies_within(path, folder)) {
        return text::utf8::lossy(path.lexically_relative(folder).native());
    }
    return text::utf8::lossy(path.native());
}

HiddenFiles::HiddenFiles(const scan::Catalog* catalog, const std::set<std::string>& hidden,
                         std::filesystem::path folder)
    : hidden_(hidden), folder_(std::move(folder)), by_catalog_(catalog != nullptr && !catalog->sources.empty()) {
    // With nothing hidden the path set stays empty, and `at` then answers false in either mode.
    if (!by_catalog_ || hidden.empty()) return;
    for (const auto& [key, source] : catalog->sources)
        if (hidden.contains(source.photo)) paths_.insert(source.path);
}

bool HiddenFiles::at(const std::filesystem::path& path) const {
    if (by_catalog_) return paths_.contains(path);
    // Without catalog sources, the hidden names are matched against the path's text relative to
    // the folder.
    return hidden_.contains(relative_text(path, folder_));
}

// Builds the whole set for a single question; for many paths, keep one `HiddenFiles` and ask it
// repeatedly.
bool hidden_at(const scan::Catalog* catalog, const std::set<std::string>& hidden, const std::filesystem::path& folder,
               const std::filesystem::path& path) {
    return HiddenFiles(catalog, hidden, folder).at(path);
}

}  // namespace zev::commit
