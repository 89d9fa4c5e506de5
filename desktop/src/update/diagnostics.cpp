#include "desktop/src/update/diagnostics.hpp"

#include "desktop/src/ipc/contract.hpp"
#include "wire/records.hpp"

#include <algorithm>
#include <limits>

namespace zev::update {

wire::DiagnosticsFault to_wire(MintNeverAnswered) { return {.fault = wire::DiagnosticsFaultWord::mint_never_answered}; }

std::expected<json::Out, MintNeverAnswered> diagnostics(const DiagnosticsReadings& readings) {
    if (!readings.roster_key) return std::unexpected(MintNeverAnswered{});
    json::Out scans = json::Out::array();
    for (const auto& counts : readings.scans) scans.push_back(wire::to_json(counts));
    contract::Object<contract::Diagnostics> out;
    out[contract::Diagnostics::appVersion] = readings.app_version;
    out[contract::Diagnostics::coreVersion] = core_version;
    out[contract::Diagnostics::updates] = wire::to_json(to_wire(readings.updates));
    out[contract::Diagnostics::apiUrl] = readings.api_url;
    out[contract::Diagnostics::rosterKey] = *readings.roster_key;
    out[contract::Diagnostics::retention] = store::retention::write_json(readings.retention);
    out[contract::Diagnostics::deviceKey] = readings.device_key;
    out[contract::Diagnostics::colleagues] = readings.colleagues ? *readings.colleagues : json::Out(nullptr);
    out[contract::Diagnostics::scans] = std::move(scans);
    out[contract::Diagnostics::lastScanFault] = wire::to_json(readings.last_scan_fault);
    out[contract::Diagnostics::pendingUsage] =
        std::min<std::uint64_t>(readings.pending_usage, std::numeric_limits<std::uint32_t>::max());
    return std::move(out).done();
}

}  // namespace zev::update
