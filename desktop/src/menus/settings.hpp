#pragma once

// The two view choices that outlive a launch, each a small file directly in
// the local data directory:
//   "TileSize"      the tile size in percent as three decimal digits, no line
//                   end; absent at the default, 100.
//   "GroupBy.json"  {login: {job id in decimal: dimension}}, compact, keys in
//                   byte order at both levels; absent when nothing is stored.
// Reading never fails: a missing, unreadable or malformed file reads as the
// default. Both files are replaced whole, crash-safe (temporary, sync,
// rename, sync directory), so a reader sees the old file or the new one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/fs/files.hpp"

namespace zev::menus {

inline constexpr std::uint16_t tile_size_default = 100;
inline constexpr std::uint16_t tile_size_largest = 300;

// `percent` held to 100..300.
std::uint16_t held_tile_size(std::uint64_t percent);

// The stored size: the file's text trimmed of white space, read as a signed
// 64-bit decimal (optional sign), held to 100..300; 100 for anything else.
std::uint16_t stored_tile_size(const std::filesystem::path& data_dir);
// 100 or less removes the file (already absent is fine); otherwise writes
// the held size as three digits, making the directory first when missing.
fs::IoResult<void> keep_tile_size(const std::filesystem::path& data_dir, std::uint16_t percent);

using GroupByMap = std::map<std::string, std::map<std::string, std::string>>;

// The whole map; empty when the file is missing, unreadable or not an object
// of objects of texts. A repeated key keeps its last value.
GroupByMap read_group_by(const std::filesystem::path& data_dir);
// The same reading of the file's text.
GroupByMap parse_group_by(std::string_view text);
// The file's text for a map: compact, keys in byte order.
std::string group_by_text(const GroupByMap& map);
std::optional<std::string> stored_group_by(const std::filesystem::path& data_dir, std::string_view login,
                                           std::int64_t job);
// Sets (or, with none, takes off) the login's choice for the job; a login
// left with no choices goes, and with nothing left the file goes. One
// process-wide lock covers the whole read-modify-write.
fs::IoResult<void> keep_group_by(const std::filesystem::path& data_dir, std::string_view login, std::int64_t job,
                                 const std::optional<std::string>& field);

}  // namespace zev::menus
