#pragma once

// What the write ledger adds to the cut and the digests of the code writers
// (desktop/src/embed/digests.hpp): whole reads of photo files, the check that
// a photo is still the version read, and `CodeWriter`, the narrow door to the
// code writers, so that commit's tests can put a writer of their own in.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/embed/digests.hpp"
#include "desktop/src/ledger/rows.hpp"
#include "store/fs/files.hpp"

namespace zev::ledger {

using Bytes = std::span<const std::uint8_t>;

// Reads the whole file with pread (never mapped: another program may cut it
// short); `not_found()` tells a missing file.
fs::IoResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Nothing when the file's whole digest is `expected`; ChangedSince when it
// differs, Io when it cannot be read.
std::expected<void, FrameRefusal> verify_current(const std::filesystem::path& path, std::string_view expected);

// The code writers as the ledger sees them: pure functions over bytes.
class CodeWriter {
public:
    virtual ~CodeWriter() = default;
    // The photo with `value` written (the empty value clears its codes).
    virtual std::expected<std::vector<std::uint8_t>, EmbedRefusal> write(bool png, Bytes photo,
                                                                         std::string_view prefix,
                                                                         std::string_view value) const = 0;
    // The digest of the codes the bytes carry: empty text for none, none when
    // they cannot be read as one clean set.
    virtual std::optional<std::string> codes_digest(Bytes photo, std::string_view prefix) const = 0;
};

// The application's writers: `Cut::write` and `ledger::codes_digest`.
class EmbedWriter final : public CodeWriter {
public:
    std::expected<std::vector<std::uint8_t>, EmbedRefusal> write(bool png, Bytes photo, std::string_view prefix,
                                                                 std::string_view value) const override {
        return Cut::write(png, photo, prefix, value);
    }
    std::optional<std::string> codes_digest(Bytes photo, std::string_view prefix) const override {
        return ledger::codes_digest(photo, prefix);
    }
};

}  // namespace zev::ledger
