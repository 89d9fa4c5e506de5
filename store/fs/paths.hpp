#pragma once

// The one check for paths formed from outside text (logins, device ids, photo
// ids, source names read from files): a safe single component, and whether a
// path stays within a folder. Lexical only: nothing here touches the disk, so
// a symbolic link inside the folder is the folder's own business.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zev::fs {

// Whether `name` can name a file or folder by itself: not empty, ".", "..",
// no "/", "\\" or NUL, at most 255 bytes.
bool is_safe_component(std::string_view name);

// Whether a path's text is already its own lexically normal form: not empty,
// no empty, "." or ".." component, no trailing "/" (but "/" itself). Such
// paths compare component by component as plain text does.
bool is_plain_path(std::string_view text);

// Whether `path` is `folder` or lies below it, both taken lexically
// normalised ("a/./b/../c" is "a/c"): "/photos/job/../../etc/passwd" does not
// lie within "/photos/job". A relative path is compared as given; one that
// climbs out with ".." never lies within anything but a folder that climbs as far.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// `folder` joined with a relative path made of outside text ("a/b.jpg"):
// none when the text is empty or absolute, or holds an empty, "." or ".."
// component or a NUL, so the answer always lies within `folder`.
std::optional<std::filesystem::path> join_within(const std::filesystem::path& folder, std::string_view relative);

}  // namespace zev::fs
