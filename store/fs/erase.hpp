#pragma once

// Removing a directory tree so that a crash never leaves a half-deleted tree
// under its own name: the tree is first renamed aside to
// "<name>.erasing-<ms>" in the same parent (and the parent synced), then
// deleted. A tree left aside by an earlier crash is swept by the next erase
// in the same parent, or by `sweep_erasing`.

#include <cstdint>
#include <filesystem>

#include "store/fs/files.hpp"

namespace zev::fs {

enum class Erasure : std::uint8_t { removed, absent };

// "<name>.erasing-<ms>" beside `dir`.
std::filesystem::path erasing_name(const std::filesystem::path& dir, std::int64_t now_ms);

// Renames `dir` aside and deletes it. A missing `dir` is `absent`. An error
// after the rename leaves the tree aside, never under its own name.
IoResult<Erasure> erase_tree(const std::filesystem::path& dir, std::int64_t now_ms);

// Deletes every directory in `parent` whose name holds ".erasing-"; failures
// are passed over (the next sweep tries again).
void sweep_erasing(const std::filesystem::path& parent);

}  // namespace zev::fs
