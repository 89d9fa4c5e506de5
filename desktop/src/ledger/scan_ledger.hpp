#pragma once

// The photo write ledger as the scan reads and extends it: the ledger's side
// of `scan::ScanLedger`, one handle for one run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/run.hpp"

namespace zev::scan {

// The job's photo write ledger on disk: one handle for one run. Its refusals
// are the ledger's sentences. A copy whose carried codes are those a row of
// the ledger wrote, and which that row's saved header rebuilds into the file
// the row recorded, takes that row's write as its origin; the rebased row
// appended for it records that origin.
class ScanLedgerOnDisk final : public ScanLedger {
public:
    explicit ScanLedgerOnDisk(const ScanDir& dir) : ledger_(ledger::Ledger::of(dir)) {}
    std::shared_ptr<const photo::LedgerSnapshot> snapshot() const override;
    std::expected<void, std::string> load() override;
    bool names(const std::filesystem::path& path) const override;
    bool knows(const std::filesystem::path& path, std::string_view digest) const override;
    std::optional<std::pair<FileStamp, std::string>> remembered(const std::filesystem::path& path) const override;
    std::expected<Opened, std::string> open(const std::filesystem::path& path) const override;
    std::optional<std::string> origin_of(const std::filesystem::path& path, const std::filesystem::path& copy,
                                         std::string_view prefix, std::string_view carried_digest) const override;
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> saved_header(
        std::string_view key) const override;
    void remember_version(const std::filesystem::path& path, const std::optional<FileStamp>& stamp,
                          std::string_view digest) override;
    std::expected<void, std::string> keep_versions() override;
    std::expected<void, std::string> verify_current(const std::filesystem::path& path,
                                                    std::string_view digest) const override;
    std::expected<void, std::string> save_header(std::string_view key, std::span<const std::uint8_t> bytes) override;
    std::expected<void, std::string> append_rebased(const std::filesystem::path& path, std::string_view digest,
                                                    std::string_view key) override;
    bool still_carries_codes() override;

private:
    struct Found {
        Fingerprint fingerprint;
        std::string scan_sha256;
        std::optional<ledger::TagOrigin> origin;
    };
    ledger::Ledger ledger_;
    std::shared_ptr<const ledger::Snapshot> snapshot_;
    mutable std::mutex found_lock_;
    mutable std::map<std::string, Found> found_;  // by photo key, from `open` and `origin_of`
};

}  // namespace zev::scan
