#pragma once

// The places under the application's data directory: five top-level folders
// and the journal root of a device key. Names only; touches no disk.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace zev::jobs {

struct Where {
    std::filesystem::path rosters;   // "Rosters"
    std::filesystem::path journals;  // "Journals"
    std::filesystem::path jobs;      // "Jobs"
    std::filesystem::path scans;     // "Scans"
    std::filesystem::path usage;     // "Usage"

    static Where under(const std::filesystem::path& root);
    // `journals` joined with "p256." and the 33-byte compressed key in
    // unpadded URL-safe base64 (49 characters in all). The bytes are not checked.
    std::filesystem::path journal_root(std::span<const std::uint8_t, 33> key) const;
    Where clone() const { return *this; }
    friend bool operator==(const Where&, const Where&) = default;
};

}  // namespace zev::jobs
