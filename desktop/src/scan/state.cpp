#include "desktop/src/scan/state.hpp"

#include <algorithm>
#include <limits>

#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/scan/walk.hpp"

namespace zev::scan {

namespace {

std::uint32_t saturate(std::size_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

// `of` where it is known: not 0 and not below `done`.
std::optional<std::uint32_t> known_total(std::uint32_t done, std::uint32_t of) {
    if (of == 0 || of < done) return std::nullopt;
    return of;
}

std::uint32_t full_decode_tiles(const Index& rows) {
    return saturate(static_cast<std::size_t>(std::ranges::count_if(rows, [](const auto& entry) {
        const auto* made = std::get_if<ThumbState::Made>(&entry.second.thumb.value);
        return made && made->from == TileSource::full_decode;
    })));
}

}  // namespace

json::Out write_json(const ScanStateDto& state) {
    json::Out out = json::Out::object();
    out["folder"] = state.folder ? json::Out(*state.folder) : json::Out(nullptr);
    out["state"] = write_json(state.state);
    out["bodies"] = json::Out::array();
    for (const auto& body : state.bodies) out["bodies"].push_back(write_json(body));
    out["unreadable"] = json::Out::array();
    for (const auto& entry : state.unreadable) out["unreadable"].push_back(write_json(entry));
    out["skippedBackups"] = state.skipped_backups;
    out["skippedOther"] = state.skipped_other;
    out["unreadableDirs"] = state.unreadable_dirs;
    out["tilesFromFullDecode"] = state.tiles_from_full_decode;
    out["kept"] = state.kept;
    out["cancelable"] = state.cancelable;
    out["cancelTakesOff"] = state.cancel_takes_off;
    return out;
}

ScanStateDto state_of(const ScanDir& dir, bool scanning) {
    ScanStateDto out;
    out.state = ScanPhaseDto{ScanPhaseDto::NoFolder{}};
    const auto file = disk::read_scan_file(dir);
    if (!file) return out;

    Index indexed;
    std::set<std::string> hidden;
    if (auto physical = disk::read_physical_index(dir)) {
        if (auto projected = sources::project(dir, std::move(*physical))) {
            if (auto logical = disk::logical_of(dir, std::move(*projected))) {
                indexed = std::move(logical->index);
                hidden = std::move(logical->hidden_ids);
            }
        }
    }
    Index shown;
    for (const auto& [id, row] : indexed)
        if (!hidden.contains(id)) shown.emplace(id, row);

    out.bodies = bodies_of(indexed);

    bool restorable = true;
    std::uint32_t takes_off = 0;
    if (!file->state.scanned()) {
        auto plan = last_scan::restore(dir, *file);
        restorable = plan.has_value();
        if (plan) takes_off = plan->folders_added;
    }

    const std::uint32_t rows = saturate(indexed.size());
    if (scanning) {
        out.state = ScanPhaseDto{ScanPhaseDto::Scanning{rows, known_total(rows, file->counts.photos)}};
    } else {
        std::visit(
            [&](const auto& arm) {
                using T = std::decay_t<decltype(arm)>;
                if constexpr (std::is_same_v<T, Persisted::Bound>) {
                    out.state = ScanPhaseDto{ScanPhaseDto::Bound{}};
                } else if constexpr (std::is_same_v<T, Persisted::Scanning>) {
                    out.state = ScanPhaseDto{ScanPhaseDto::Interrupted{rows, known_total(rows, file->counts.photos)}};
                } else if constexpr (std::is_same_v<T, Persisted::Paused>) {
                    out.state = ScanPhaseDto{ScanPhaseDto::Paused{arm.done, known_total(arm.done, arm.of)}};
                } else {
                    out.state = ScanPhaseDto{ScanPhaseDto::Scanned{saturate(shown.size()),
                                                                   saturate(bodies_of(shown).size()),
                                                                   arm.finished_at_ms}};
                }
            },
            file->state.value);
    }

    out.folder = walk::lossy_text(file->folder.native());
    out.unreadable = unreadable_of(shown);
    out.skipped_backups = file->counts.skipped_backups;
    out.skipped_other = file->counts.skipped_other;
    out.unreadable_dirs = file->counts.unreadable_dirs;
    out.tiles_from_full_decode = full_decode_tiles(shown);
    out.kept = file->first_scanned_at_ms.has_value();
    out.cancelable = file->first_scan || (out.kept && restorable);
    out.cancel_takes_off = restorable ? takes_off : 0;
    return out;
}

}  // namespace zev::scan
