#pragma once

// JSON-lines files: one compact JSON value per line, each line ending in LF.
// Lines are only appended; a crash during an append can leave the last line
// torn. The appender mends such a tail before it writes, and the reader
// forgives only an unparsable, unterminated last line.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/strict.hpp"
#include "store/fs/files.hpp"

namespace zev::fs {

// Mends the tail of a file opened for reading and appending: when the file is
// not empty and does not end in LF, the bytes after its last LF are completed
// with one LF when they parse as one JSON value, and cut off otherwise, so a
// torn line is never followed by another line.
IoResult<void> mend_tail(int fd);

// What mending a tail did.
enum class TailMend : std::uint8_t { untouched, completed, cut };

// The same mending with the caller's test of a whole line: `is_whole` gets
// the bytes after the last LF. Only the file's tail is read (backwards from
// its end to the last LF), never the lines before it, so the cost does not
// grow with the file. No sync; the caller syncs when something was mended.
IoResult<TailMend> mend_tail_with(int fd, const std::function<bool(std::string_view)>& is_whole);

// Opens `path` for reading and appending (created with `mode` before the
// umask when missing) and mends its tail.
IoResult<Fd> open_mended(const std::filesystem::path& path, unsigned mode = 0666);
// The same with the caller's test of a whole line (`mend_tail_with`); a tail
// that was mended is synced before the descriptor is handed back, so no row
// appended after it is ever durable while the cut is not. The open is
// retried when interrupted.
IoResult<Fd> open_mended_with(const std::filesystem::path& path, const std::function<bool(std::string_view)>& is_whole,
                              unsigned mode = 0666);

// Appends `lines` (whole lines, each ending in LF) in one write loop after
// mending the file's tail; `sync` adds a full sync of the file afterwards.
// Empty `lines` still creates the file and mends its tail.
IoResult<void> append_lines(const std::filesystem::path& path, std::string_view lines, bool sync);

// Why a JSON-lines file did not read: the file system's error, or a complete
// line that did not decode ("invalid data", carrying the decoder's error,
// whose position counts within that line).
class LinesError {
public:
    enum class Kind : std::uint8_t { io, invalid_data };
    static LinesError io(IoError e) { return LinesError(Kind::io, std::move(e), json::Error::custom("")); }
    static LinesError invalid_data(json::Error e) {
        return LinesError(Kind::invalid_data, IoError::other(""), std::move(e));
    }
    Kind kind() const { return kind_; }
    const IoError& io_error() const { return io_; }
    // The I/O error's text, or the decoder's message.
    std::string message() const;
    friend bool operator==(const LinesError&, const LinesError&) = default;

private:
    LinesError(Kind kind, IoError io, json::Error json) : kind_(kind), io_(std::move(io)), json_(std::move(json)) {}
    Kind kind_;
    IoError io_;
    json::Error json_;
};

// Cuts `text` at LF bytes and decodes the pieces in order. A piece followed by
// an LF must decode (an empty line included), else the whole read fails with
// invalid data. The piece after the last LF is done when empty, kept when it
// decodes and dropped silently when it does not (a torn append).
template <class Decode>
auto split_lines(std::string_view text, Decode&& decode)
    -> std::expected<std::vector<typename std::invoke_result_t<Decode, std::string_view>::value_type>, LinesError> {
    using T = typename std::invoke_result_t<Decode, std::string_view>::value_type;
    std::vector<T> out;
    std::size_t start = 0;
    while (true) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) break;
        auto record = decode(text.substr(start, lf - start));
        if (!record) return std::unexpected(LinesError::invalid_data(std::move(record).error()));
        out.push_back(std::move(*record));
        start = lf + 1;
    }
    if (start < text.size()) {
        auto record = decode(text.substr(start));
        if (record) out.push_back(std::move(*record));
    }
    return out;
}

// The whole file in one read, or empty text when it does not exist.
IoResult<std::string> read_all_or_empty(const std::filesystem::path& path);

// The bytes after `prefix` when the file begins with exactly those bytes,
// read on to its end; none when it does not (or is shorter, or does not
// exist). The prefix is compared a block at a time as it is read, so a file
// read again after an append costs a copy of only what was added.
IoResult<std::optional<std::string>> read_after(const std::filesystem::path& path, std::string_view prefix);

// Reads a JSON-lines file whole into its records, in file order. A missing
// file reads as no records; other read failures are returned. Never changes
// the file.
template <class Decode>
auto read_lines(const std::filesystem::path& path, Decode&& decode)
    -> std::expected<std::vector<typename std::invoke_result_t<Decode, std::string_view>::value_type>, LinesError> {
    auto text = read_all_or_empty(path);
    if (!text) return std::unexpected(LinesError::io(std::move(text).error()));
    return split_lines(*text, std::forward<Decode>(decode));
}

}  // namespace zev::fs
