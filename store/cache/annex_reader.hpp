#pragma once

// The journal store's annex reader over the sealed annex beside a job's
// roster cache: the walk-ups whose creation binds taps, or nothing when the
// annex is absent, will not read or will not open.

#include "store/journal/operations.hpp"

namespace zev::store::cache::annex {

class DiskAnnexReader final : public store::journal::AnnexReader {
public:
    // A key of any length but 32 bytes opens nothing.
    std::optional<zev::annex::Annex> read(const std::filesystem::path& roster_cache,
                                          std::span<const std::uint8_t> roster_key, std::string_view account,
                                          JobId job) const override;
};

}  // namespace zev::store::cache::annex
