#pragma once

// The sheet's operations on one photo (trying it as a clock-screen photo,
// reading its screen by eye, designating it, choosing a pass's screen photos,
// drawing an image of it on demand) share these lookups: finding the photo's
// row with the job's scan file, proving that the file on disk is still the
// photo its row describes, making its large preview, and the "seen" screen
// line a decoded screen gives. All block and take no lock; the only file
// they write is the large preview.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock/payload.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/photo_row.hpp"
#include "desktop/src/scan/scan_file.hpp"
#include "desktop/src/scan/scans.hpp"
#include "wire/records.hpp"

namespace zev::scan::sources {
class Paths;
}

namespace zev::scan {

// Why an operator's input, or a sheet operation on one photo, was not taken.
// Written {"refusal": word}, and for could-not-be-kept also "why".
struct InputRefusal {
    enum class Word : std::uint8_t {
        no_login,
        no_folder,
        no_such_photo,
        could_not_be_read,
        could_not_be_kept,
        a_scan_is_running,
        zone_unknown,
        not_a_time,
        not_a_phone_on_this_job,
    };
    Word word = Word::no_folder;
    std::string why;  // could-not-be-kept only: what the file system or the failed task said

    static InputRefusal of(Word word) { return InputRefusal{word, {}}; }
    static InputRefusal not_kept(std::string why) { return InputRefusal{Word::could_not_be_kept, std::move(why)}; }
    friend bool operator==(const InputRefusal&, const InputRefusal&) = default;
};

std::string_view word(InputRefusal::Word word);
wire::InputRefusal to_wire(const InputRefusal& refusal);
json::Out write_json(const InputRefusal& refusal);

// The photo's row, hidden photos included, with the job's scan file; or
// "no-folder" (no readable scan file), "could-not-be-read" (the index, the
// source catalog or the hidden record will not read) or "no-such-photo".
std::expected<std::pair<ScanFile, PhotoRow>, InputRefusal> indexed(const scan_dir::ScanDir& dir,
                                                                   std::string_view photo);

// Whether the file at `path` is still the photo `row` describes: the same
// size and modification time, and a stamp proving it where the row has one;
// failing that, a file whose size, time and digest match the `after`
// fingerprint of the job's photo write ledger's latest row for that path (so
// a photo this application wrote codes into is still its row's). Every error
// is false.
bool is_the_rows_photo(const scan_dir::ScanDir& dir, const std::filesystem::path& path, const PhotoRow& row);

// Makes the photo's large preview under `thumbs/` (afresh every time) and
// gives the image bytes it was made from, held in the calling thread's
// `images::worker_buffer()` until its next photo read; nothing when the row has no
// reading, the file is not the row's photo, no preview or image can be made,
// or the scan file went away meanwhile (then the stray images are removed).
std::optional<std::span<const std::uint8_t>> large_made(const scan_dir::ScanDir& dir, const ScanFile& file,
                                                        const PhotoRow& row, const Readers& readers);
// The same with the job's photo paths as the caller read them, once for many
// photos.
std::optional<std::span<const std::uint8_t>> large_made(const scan_dir::ScanDir& dir, const sources::Paths& paths,
                                                        const PhotoRow& row, const Readers& readers);

// The "seen" line of a decoded screen: none without a code or a reading.
std::vector<ScreenLine> seen_on(const PhotoRow& row, const std::optional<clock::ScreenCode>& code, std::int64_t at_ms);

}  // namespace zev::scan
