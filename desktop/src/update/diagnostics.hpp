#pragma once

// The diagnostics report: what this build is, what it talks to, and the few
// facts no other screen names. Counts, instants, versions and states only.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/scan/state.hpp"
#include "desktop/src/update/update.hpp"
#include "store/retention/pass.hpp"

namespace zev::update {

// The version of the core library this build links.
inline constexpr std::string_view core_version = "0.1.0";

// What the report is made of, as the application state gives it. The roster
// key's status is none when its mint ended without reporting.
struct DiagnosticsReadings {
    std::string app_version;
    UpdateChecking updates;
    std::string api_url;
    std::optional<wire::RosterKeyStatus> roster_key;
    std::optional<store::retention::PassStatus> retention;
    wire::DeviceKeyStatus device_key;
    std::optional<wire::DirectoryReading> colleagues;
    std::vector<scan::ScanCountsDto> scans;
    std::optional<std::string> last_scan_fault;
    std::uint64_t pending_usage = 0;
};

// The command's one error: the roster key's mint never answered.
struct MintNeverAnswered {};
wire::DiagnosticsFault to_wire(MintNeverAnswered);

// The report, keys in the order the page reads them; "pendingUsage" held at
// 4294967295 when larger.
std::expected<wire::Diagnostics, MintNeverAnswered> diagnostics(const DiagnosticsReadings& readings);

}  // namespace zev::update
