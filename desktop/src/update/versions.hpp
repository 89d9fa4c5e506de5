#pragma once

// Which build is newer, what a manifest offers and what a release's
// signature vouches for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zev::update {

// A newer build a check found: its version as the manifest states it, and
// what downloading and verifying it takes.
struct Release {
    std::string version;
    std::string url;
    std::uint64_t size = 0;  // the bundle's length in bytes, as the manifest states it
    std::string signature;
    friend bool operator==(const Release&, const Release&) = default;
};

// What a release's signature vouches for, read from its trusted comment:
// tab-separated "name:value" fields, of which "file" and "version" are
// taken. Nothing when either is missing, empty or given twice.
struct SignedRelease {
    std::string file;
    std::string version;
    friend bool operator==(const SignedRelease&, const SignedRelease&) = default;
};
std::optional<SignedRelease> read_trusted_comment(std::string_view comment);
// The file a bundle's address names: its last path part, without a query
// or fragment.
std::string bundle_file_name(std::string_view url);
// True when what is signed is `release` as the manifest offers it (its file
// and version) and that version is newer than `current_version`.
bool vouches_for(const SignedRelease& signed_release, const Release& release, std::string_view current_version);

// Newer-than for version texts "major.minor.patch[-pre][+build]": a
// pre-release sorts before its release; build parts are ignored. Nothing when
// either text is not a version.
std::optional<bool> is_newer(std::string_view candidate, std::string_view current);

// Reads a manifest for this platform ("linux-" and the architecture):
// nothing newer, a newer release, or nothing at all when it does not read
// (a newer release without its address, a size above 0 or its signature).
std::optional<std::optional<Release>> read_manifest(std::string_view body, std::string_view current_version,
                                                    std::string_view architecture);

}  // namespace zev::update
