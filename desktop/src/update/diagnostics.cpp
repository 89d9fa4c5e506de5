#include "desktop/src/update/diagnostics.hpp"

#include <algorithm>
#include <limits>

namespace zev::update {

json::Out write_json(MintNeverAnswered) { return {{"fault", "mint-never-answered"}}; }

std::expected<json::Out, MintNeverAnswered> diagnostics(const DiagnosticsReadings& readings) {
    if (!readings.roster_key) return std::unexpected(MintNeverAnswered{});
    json::Out scans = json::Out::array();
    for (const auto& counts : readings.scans) scans.push_back(scan::write_json(counts));
    json::Out out;
    out["appVersion"] = readings.app_version;
    out["coreVersion"] = core_version;
    out["updates"] = to_json(readings.updates);
    out["apiUrl"] = readings.api_url;
    out["rosterKey"] = *readings.roster_key;
    out["retention"] = store::retention::write_json(readings.retention);
    out["deviceKey"] = readings.device_key;
    out["colleagues"] = readings.colleagues ? *readings.colleagues : json::Out(nullptr);
    out["scans"] = std::move(scans);
    out["lastScanFault"] = readings.last_scan_fault ? json::Out(*readings.last_scan_fault) : json::Out(nullptr);
    out["pendingUsage"] = std::min<std::uint64_t>(readings.pending_usage, std::numeric_limits<std::uint32_t>::max());
    return out;
}

}  // namespace zev::update
