#include "desktop/src/scan/steps.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/walk.hpp"

namespace zev::scan {

namespace {

json::Out optional_u32(const std::optional<std::uint32_t>& n) { return n ? json::Out(*n) : json::Out(nullptr); }

json::Out tagged(std::string_view key, std::string_view word) {
    json::Out out = json::Out::object();
    out[std::string(key)] = word;
    return out;
}

json::Out tagged(std::string_view key, std::string_view word, json::Out detail) {
    json::Out out = tagged(key, word);
    out["detail"] = std::move(detail);
    return out;
}

json::Out progress(std::uint32_t done, const std::optional<std::uint32_t>& of) {
    json::Out detail = json::Out::object();
    detail["done"] = done;
    detail["of"] = optional_u32(of);
    return detail;
}

template <class Rows>
std::vector<BodyCountDto> count_bodies(const Rows& rows) {
    std::map<std::string, BodyCountDto> bodies;
    for (const PhotoRow* row : rows) {
        if (!row->meta) continue;
        auto [it, fresh] = bodies.try_emplace(row->meta->body);
        if (fresh) {
            it->second.body = row->meta->body;
            it->second.model = row->meta->model;
        }
        if (it->second.photos < std::numeric_limits<std::uint32_t>::max()) ++it->second.photos;
    }
    std::vector<BodyCountDto> out;
    out.reserve(bodies.size());
    for (auto& [key, body] : bodies) out.push_back(std::move(body));
    return out;
}

}  // namespace

json::Out write_json(const BodyCountDto& body) {
    json::Out out = json::Out::object();
    out["body"] = body.body;
    out["model"] = body.model;
    out["photos"] = body.photos;
    return out;
}

json::Out write_json(const PhotoRefDto& ref) {
    json::Out out = json::Out::object();
    out["id"] = ref.id;
    out["tile"] = ref.tile;
    out["thumbnail"] = ref.thumbnail;
    out["body"] = ref.body;
    out["model"] = ref.model;
    out["shotAtMs"] = ref.shot_at_ms;
    return out;
}

json::Out write_json(const UnreadableDto& unreadable) {
    json::Out out = json::Out::object();
    out["id"] = unreadable.id;
    out["container"] = write_json(unreadable.container);
    out["why"] = write_json(unreadable.why);
    return out;
}

json::Out write_json(const ScanStep& step) {
    return std::visit(
        [](const auto& arm) -> json::Out {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, ScanStep::Counting>) {
                return tagged("step", "counting");
            } else if constexpr (std::is_same_v<T, ScanStep::Found>) {
                json::Out detail = json::Out::object();
                detail["photos"] = arm.photos;
                detail["skippedBackups"] = arm.skipped_backups;
                detail["skippedOther"] = arm.skipped_other;
                detail["unreadableDirs"] = arm.unreadable_dirs;
                return tagged("step", "found", std::move(detail));
            } else if constexpr (std::is_same_v<T, ScanStep::Read>) {
                json::Out detail = json::Out::object();
                detail["done"] = arm.done;
                detail["of"] = arm.of;
                detail["bodies"] = json::Out::array();
                for (const auto& body : arm.bodies) detail["bodies"].push_back(write_json(body));
                return tagged("step", "read", std::move(detail));
            } else if constexpr (std::is_same_v<T, ScanStep::Thumbnailed>) {
                json::Out detail = json::Out::object();
                detail["done"] = arm.done;
                detail["of"] = arm.of;
                detail["recent"] = json::Out::array();
                for (const auto& ref : arm.recent) detail["recent"].push_back(write_json(ref));
                return tagged("step", "thumbnailed", std::move(detail));
            } else if constexpr (std::is_same_v<T, ScanStep::Pausing>) {
                return tagged("step", "pausing");
            } else {
                return tagged("step", "canceling");
            }
        },
        step.value);
}

json::Out write_json(const ScanPhaseDto& phase) {
    return std::visit(
        [](const auto& arm) -> json::Out {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, ScanPhaseDto::NoFolder>) {
                return tagged("phase", "no-folder");
            } else if constexpr (std::is_same_v<T, ScanPhaseDto::Bound>) {
                return tagged("phase", "bound");
            } else if constexpr (std::is_same_v<T, ScanPhaseDto::Scanning>) {
                return tagged("phase", "scanning", progress(arm.done, arm.of));
            } else if constexpr (std::is_same_v<T, ScanPhaseDto::Interrupted>) {
                return tagged("phase", "interrupted", progress(arm.done, arm.of));
            } else if constexpr (std::is_same_v<T, ScanPhaseDto::Paused>) {
                return tagged("phase", "paused", progress(arm.done, arm.of));
            } else {
                json::Out detail = json::Out::object();
                detail["photos"] = arm.photos;
                detail["bodies"] = arm.bodies;
                detail["finishedAtMs"] = arm.finished_at_ms;
                return tagged("phase", "scanned", std::move(detail));
            }
        },
        phase.value);
}

std::vector<BodyCountDto> bodies_of(const Index& rows) {
    std::vector<const PhotoRow*> all;
    all.reserve(rows.size());
    for (const auto& [id, row] : rows) all.push_back(&row);
    return count_bodies(all);
}

std::vector<BodyCountDto> bodies_among(const Index& rows, const std::map<std::string, std::filesystem::path>& reached) {
    std::vector<const PhotoRow*> among;
    for (const auto& [id, row] : rows)
        if (reached.contains(id)) among.push_back(&row);
    return count_bodies(among);
}

std::vector<UnreadableDto> unreadable_of(const Index& rows) {
    std::vector<UnreadableDto> out;
    for (const auto& [id, row] : rows)
        if (!row.meta) out.push_back(UnreadableDto{row.id, row.container, row.meta.error()});
    return out;
}

PhotoRefDto photo_ref(JobId job, const PhotoRow& row, const PhotoMeta& meta) {
    const std::string key = last_scan::thumb_key_of(row);
    return PhotoRefDto{row.id,
                       images::address(false, job, key, images::Kind::tile),
                       images::address(false, job, key, images::Kind::thumbnail),
                       meta.body,
                       meta.model,
                       meta.shot_at_ms};
}

}  // namespace zev::scan
