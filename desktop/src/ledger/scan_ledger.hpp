#pragma once

// The photo write ledger as the scan reads and extends it: what the scan
// needs of it (`ScanLedger`) and the ledger's side, one handle for one
// run.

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
#include "desktop/src/photo/tag.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"

namespace zev::ledger {

// What the scan needs of the job's photo write ledger ("commit.jsonl", its
// saved headers and remembered versions). Every refusal is the ledger's
// display text. One object per job and run; the run calls it from its own
// thread, the workers only through `PhotoLedger`.
class ScanLedger : public photo::PhotoLedger {
public:
    // The ledger's rows as they stand, or why they will not read.
    // `catalogued`: whether the scan directory holds a source catalog that
    // reads, when the caller holds the catalog (none: the ledger looks).
    virtual std::expected<void, std::string> load(std::optional<bool> catalogued) = 0;
    // Whether any row is about the path.
    virtual bool names(const std::filesystem::path& path) const = 0;
    // Whether a row is about this version (whole-file digest) of the path.
    virtual bool knows(const std::filesystem::path& path, std::string_view digest) const = 0;
    // The version remembered for the path: its stamp and digest.
    virtual std::optional<std::pair<scan_dir::FileStamp, std::string>> remembered(
        const std::filesystem::path& path) const = 0;

    struct Opened {
        std::vector<std::uint8_t> bytes;   // every byte of the file
        std::string digest;                // whole-file SHA-256, hex
        std::string header_digest;         // the image data's SHA-256, which heads the backup key
        std::vector<std::uint8_t> backup;  // the header backup bytes
    };
    // Reads, fingerprints and cuts the file.
    virtual std::expected<Opened, std::string> open(const std::filesystem::path& path) const = 0;
    // The key of the saved header behind the codes the copy carries, or none:
    // the path's rows are tried newest first, and a row that recorded a write
    // of codes whose digest is `carried_digest` is the origin when the copy,
    // rebuilt from that row's saved header as the write would have left it,
    // proves to be what the row recorded.
    virtual std::optional<std::string> origin_of(const std::filesystem::path& path, const std::filesystem::path& copy,
                                                 std::string_view prefix, std::string_view carried_digest) const = 0;
    virtual std::expected<std::optional<std::vector<std::uint8_t>>, std::string> saved_header(
        std::string_view key) const = 0;

    virtual void remember_version(const std::filesystem::path& path, const std::optional<scan_dir::FileStamp>& stamp,
                                  std::string_view digest) = 0;
    virtual std::expected<void, std::string> keep_versions() = 0;
    virtual std::expected<void, std::string> verify_current(const std::filesystem::path& path,
                                                            std::string_view digest) const = 0;
    virtual std::expected<void, std::string> save_header(std::string_view key, std::span<const std::uint8_t> bytes) = 0;
    // A "rebased" row for the path whose before and after are the version
    // found, with the backup key, stamped `at_ms`.
    virtual std::expected<void, std::string> append_rebased(const std::filesystem::path& path, std::string_view digest,
                                                            std::string_view key, std::int64_t at_ms) = 0;
    // Whether any photo still carries codes this application wrote; rows that
    // will not read count as yes.
    virtual bool still_carries_codes() = 0;
};

// The job's photo write ledger on disk: one handle for one run. Its refusals
// are the ledger's sentences. A copy whose carried codes are those a row of
// the ledger wrote, and which that row's saved header rebuilds into the file
// the row recorded, takes that row's write as its origin; the rebased row
// appended for it records that origin.
class ScanLedgerOnDisk final : public ScanLedger {
public:
    explicit ScanLedgerOnDisk(const scan_dir::ScanDir& dir) : ledger_(ledger::Ledger::of(dir)) {}
    std::shared_ptr<const photo::LedgerSnapshot> snapshot() const override;
    std::expected<void, std::string> load(std::optional<bool> catalogued) override;
    bool names(const std::filesystem::path& path) const override;
    bool knows(const std::filesystem::path& path, std::string_view digest) const override;
    std::optional<std::pair<scan_dir::FileStamp, std::string>> remembered(
        const std::filesystem::path& path) const override;
    std::expected<Opened, std::string> open(const std::filesystem::path& path) const override;
    std::optional<std::string> origin_of(const std::filesystem::path& path, const std::filesystem::path& copy,
                                         std::string_view prefix, std::string_view carried_digest) const override;
    std::expected<std::optional<std::vector<std::uint8_t>>, std::string> saved_header(
        std::string_view key) const override;
    void remember_version(const std::filesystem::path& path, const std::optional<scan_dir::FileStamp>& stamp,
                          std::string_view digest) override;
    std::expected<void, std::string> keep_versions() override;
    std::expected<void, std::string> verify_current(const std::filesystem::path& path,
                                                    std::string_view digest) const override;
    std::expected<void, std::string> save_header(std::string_view key, std::span<const std::uint8_t> bytes) override;
    std::expected<void, std::string> append_rebased(const std::filesystem::path& path, std::string_view digest,
                                                    std::string_view key, std::int64_t at_ms) override;
    bool still_carries_codes() override;

private:
    struct Found {
        embed::Fingerprint fingerprint;
        std::string scan_sha256;
        std::optional<ledger::TagOrigin> origin;
    };
    ledger::Ledger ledger_;
    std::shared_ptr<const ledger::Snapshot> snapshot_;
    mutable std::mutex found_lock_;
    mutable std::map<std::string, Found> found_;  // by photo key, from `open` and `origin_of`
};

}  // namespace zev::ledger
