#pragma once

// Images and answers the photo sheet asks for one job without taking the job
// slot: a tile, thumbnail or large preview made on demand for the `zev-thumb`
// scheme when its file is missing, and how many photos are already on the
// photo platform. Both block; neither answers an error, only less.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/lookups.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/scan/thumbs_scheme.hpp"

namespace zev::scan {

// The image `<dir>/thumbs/<key><suffix>`: its bytes when it is there and
// whole; otherwise, only while the job's sealed roster file is a regular
// file, made from the indexed photo whose thumbnail key it is (a tile only
// for a row whose tile was made). None when it cannot be made, or when the
// scan file went away meanwhile (the stray images are then removed).
std::optional<std::vector<std::uint8_t>> thumbnail(const scan_dir::ScanDir& dir, std::string_view key,
                                                   images::Kind kind, const std::filesystem::path& roster_file,
                                                   const Readers& readers);

// How many of `photos` the job's upload record has on the platform or sent
// (each id counted each time it is given), saturated to 32 bits; 0 when the
// record will not read.
std::uint32_t photos_on_provider(const scan_dir::ScanDir& dir, const std::vector<std::string>& photos);

// The `zev-thumb` scheme's host over the scan registry.
class ScansThumbHost final : public thumbs::SchemeHost {
public:
    using Whose = std::function<std::optional<std::string>()>;
    ScansThumbHost(Scans& scans, Whose whose) : scans_(&scans), whose_(std::move(whose)) {}

    std::optional<std::string> whose() override { return whose_(); }
    std::filesystem::path scans_root() const override { return scans_->where().scans; }
    std::filesystem::path rosters_root() const override { return scans_->where().rosters; }
    std::optional<std::uint8_t> slot_kind_for(JobId job) override { return scans_->kind_held_for(job); }
    std::optional<std::vector<std::uint8_t>> on_demand(const scan_dir::ScanDir& dir,
                                                       const std::filesystem::path& roster_cache, std::string_view key,
                                                       images::Kind kind) override;

private:
    Scans* scans_;
    Whose whose_;
};

}  // namespace zev::scan
