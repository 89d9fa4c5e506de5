/*
 * Turns the gathered readings into the diagnostics report, or into the one error it can end in.
 */
#include "desktop/src/update/diagnostics.hpp"

#include "wire/records.hpp"

#include <algorithm>
#include <limits>

namespace zev::update {

wire::DiagnosticsFault to_wire(MintNeverAnswered) { return {.fault = wire::DiagnosticsFaultWord::mint_never_answered}; }

std::expected<wire::Diagnostics, MintNeverAnswered> diagnostics(const DiagnosticsReadings& readings) {
    // Only a missing roster key stops the report; the other optional readings are passed on even
    // when empty.
    if (!readings.roster_key) return std::unexpected(MintNeverAnswered{});
    // The pending count is capped in 64 bits before it is narrowed: cast directly, 4294967296
    // would become 0.
    return wire::Diagnostics{
        .appVersion = readings.app_version,
        .coreVersion = std::string(core_version),
        .updates = to_wire(readings.updates),
        .apiUrl = readings.api_url,
        .rosterKey = *readings.roster_key,
        .retention = store::retention::to_wire(readings.retention),
        .deviceKey = readings.device_key,
        .colleagues = readings.colleagues,
        .scans = readings.scans,
        .lastScanFault = readings.last_scan_fault,
        .pendingUsage = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(readings.pending_usage, std::numeric_limits<std::uint32_t>::max())),
    };
}

}  // namespace zev::update
