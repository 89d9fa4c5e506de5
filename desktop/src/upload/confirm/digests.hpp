#pragma once

// "upload.digests.json" in a job's scan directory: what each frame's photo
// file amounts to for an upload (its `FrameNow`), kept between surveys with
// what identifies the file it was worked out from. A cache: it may vanish at
// any time, and one that will not read is set aside as
// "upload.digests.unreadable.json", costing only a fresh read of the photos.
//
// {"version":1,"rule":4,"prefix":"CODE="|null,"frames":[{"logical","stamp",
// "path","size","modifiedNs","sha256","original":{"size","crc"},
// "sent":{"bytes":{"size","crc"}}|{"refused":"code-remains"|"unreadable"}}]}

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "desktop/src/scan/disk.hpp"
#include "desktop/src/upload/naming/frame_now.hpp"
#include "desktop/src/upload/confirm/file_time.hpp"

namespace zev::upload::confirm {

inline constexpr std::string_view digests_file = "upload.digests.json";
inline constexpr std::string_view digests_unreadable_file = "upload.digests.unreadable.json";
// The version of the rule by which codes are cut from the bytes sent.
inline constexpr std::uint32_t digests_rule = 4;

// A frame's remembered file state: the file's size and modification time
// when the state was worked out, and the state.
struct Remembered {
    std::uint64_t size = 0;
    std::optional<FileTime::Modified> modified;
    naming::FrameNow now;
    friend bool operator==(const Remembered&, const Remembered&) = default;
};
using RememberedFiles = std::map<std::string, Remembered>;  // by logical name

// The remembered states that still describe their files; never fails (an
// unreadable file, or one of another version, is set aside; another rule or
// prefix answers nothing and leaves the file).
RememberedFiles remembered(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                           std::optional<std::string_view> prefix);

// Writes the states of the frames in `keep` whole over the digests file.
// `paths` gives a frame's file where it is not the folder joined with its
// logical name. `worked_out_from`: an instant before the reads the states
// were worked out from began; a file's stamp is kept beside its state only
// when it holds for them (`ledger::stamp_holds`), so that a later equal
// stamp stands for the bytes the state describes. A catalog that will not
// read is the error, nothing written.
scan::DiskResult<void> remember_paths(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                                      const std::set<std::string>& keep, const RememberedFiles& states,
                                      std::optional<std::string_view> prefix,
                                      const std::map<std::string, std::filesystem::path>& paths,
                                      const struct timespec& worked_out_from);

}  // namespace zev::upload::confirm
