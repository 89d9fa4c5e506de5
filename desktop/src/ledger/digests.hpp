#pragma once

// What the write ledger adds to the cut and the digests of the code writers
// (desktop/src/embed/digests.hpp): whole reads of photo files, the check that
// a photo is still the version read, and `CodeWriter`, the narrow door to the
// code writers, so that commit's tests can put a writer of their own in.

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/bytes.hpp"
#include "desktop/src/embed/digests.hpp"
#include "desktop/src/ledger/rows.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "store/fs/buffer.hpp"
#include "store/fs/files.hpp"

namespace zev::ledger {

// A whole file's bytes, kept by a worker from one photo to the next.
using Buffer = fs::Buffer;

// Which version of a file one read saw: its status taken after the last byte
// was read, and whether that status can stand for the content.
struct Seen {
    struct stat opened{};  // as the read began
    struct stat status{};
    // The file's last change lies well before the read began, so any later
    // change gives it a different change time: an equal status afterwards
    // shows the same bytes. A file changed moments before the read may be
    // changed again within the same tick of the file system's clock, so its
    // status proves nothing and only its bytes can be compared.
    bool settled = false;
};

// Whether a file whose change time is `changed` was last changed well before
// a read that began at `read_began` (by the same clock).
bool settled_before(const struct timespec& changed, const struct timespec& read_began);
// The instant a read begins, on the clock file change times are kept by.
struct timespec read_begins();

// Whether `stamp`, taken of a file before a read of it that began at
// `read_began`, may be kept beside what that read learned, so that a later
// equal stamp stands for the same bytes. A unix stamp holds only when the
// file had settled before the read (`settled_before`): a file changed moments
// before (copied in just now), or whose change time lies ahead of this clock
// (written where the clock ran fast, or read after this clock was stepped
// back), may be changed again and keep the same change time, at the latest
// once this clock reaches that time; nothing but its bytes can then tell.
// Other stamps hold: a content stamp is the digest of the bytes, and a
// windows stamp never matches a fresh one here.
bool stamp_holds(const scan_dir::FileStamp& stamp, const struct timespec& read_began);
// `stamp` when it holds for a read that began at `read_began`, else none.
std::optional<scan_dir::FileStamp> holding(const std::optional<scan_dir::FileStamp>& stamp,
                                           const struct timespec& read_began);

// Reads the whole file with pread (never mapped: another program may cut it
// short) into `into`, replacing what it held; `not_found()` tells a missing
// file. The room is sized from the open file's length with one byte spare,
// so the end of the file is seen without growing; a file that grew while it
// was read grows the buffer.
fs::IoResult<Seen> read_into(const std::filesystem::path& path, Buffer& into);
// The same into a vector of its own, for small files (header backups).
fs::IoResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Nothing when the file's whole digest is `expected`; ChangedSince when it
// differs, Io when it cannot be read.
std::expected<void, FrameRefusal> verify_current(const std::filesystem::path& path, std::string_view expected);
// The same for a file whose digest came from the read that saw `seen`: a
// settled read whose status the path still shows with the same identity,
// size, modification and change times is the same version, with no read;
// otherwise the file is read again into `scratch` and its digest compared.
std::expected<void, FrameRefusal> verify_current(const std::filesystem::path& path, std::string_view expected,
                                                 const Seen& seen, Buffer& scratch);

// The code writers as the ledger sees them: pure functions over bytes.
class CodeWriter {
public:
    virtual ~CodeWriter() = default;
    // The photo with `value` written (the empty value clears its codes).
    virtual std::expected<std::vector<std::uint8_t>, photo::EmbedRefusal> write(bool png, Bytes photo,
                                                                                std::string_view prefix,
                                                                                std::string_view value) const = 0;
    // The same into `out`, reusing its room where the writer can.
    virtual std::expected<void, photo::EmbedRefusal> write_into(bool png, Bytes photo, std::string_view prefix,
                                                                std::string_view value,
                                                                std::vector<std::uint8_t>& out) const {
        auto written = write(png, photo, prefix, value);
        if (!written) return std::unexpected(written.error());
        out = std::move(*written);
        return {};
    }
    // The digest of the codes the bytes carry: empty text for none, none when
    // they cannot be read as one clean set.
    virtual std::optional<std::string> codes_digest(Bytes photo, std::string_view prefix) const = 0;
};

// The application's writers: `embed::Cut::write` and `embed::codes_digest`.
class EmbedWriter final : public CodeWriter {
public:
    std::expected<std::vector<std::uint8_t>, photo::EmbedRefusal> write(bool png, Bytes photo, std::string_view prefix,
                                                                        std::string_view value) const override {
        return embed::Cut::write(png, photo, prefix, value);
    }
    std::expected<void, photo::EmbedRefusal> write_into(bool png, Bytes photo, std::string_view prefix,
                                                        std::string_view value,
                                                        std::vector<std::uint8_t>& out) const override {
        return embed::Cut::write_into(png, photo, prefix, value, out);
    }
    std::optional<std::string> codes_digest(Bytes photo, std::string_view prefix) const override {
        return embed::codes_digest(photo, prefix);
    }
};

}  // namespace zev::ledger
