/*
 * Reduces the annex read to an optional, so a rejected key and every read or open fault look alike
 * to the caller.
 */
#include "store/cache/annex_reader.hpp"

#include "store/cache/annex.hpp"

namespace zev::store::cache::annex {

std::optional<zev::annex::Annex> DiskAnnexReader::read(const std::filesystem::path& roster_cache,
                                                       std::span<const std::uint8_t> roster_key,
                                                       std::string_view account, JobId job) const {
    auto key = sealed::SealingKey::from(roster_key);
    if (!key) return std::nullopt;
    // Needs the qualifier: plain read would find this member function.
    auto opened = annex::read(roster_cache, *key, account, job);
    if (!opened) return std::nullopt;
    return std::move(*opened);
}

}  // namespace zev::store::cache::annex
