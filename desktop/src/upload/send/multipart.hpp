#pragma once

// A photo upload's multipart/form-data body, built by hand around the photo's
// bytes and streamed without ever joining them into one buffer with the rest;
// the run's memory budget for photo bytes held in memory (`Room`).
//
// Wire layout (B the boundary):
//   per text field:  "--" B CRLF  Content-Disposition: form-data; name="n" CRLF CRLF value CRLF
//   the file part:   "--" B CRLF  Content-Disposition: form-data; name="f"; filename="x" CRLF
//                    "Content-Type: " type CRLF CRLF  the file's bytes
//   the tail:        CRLF "--" B "--" CRLF
// Names are copied unescaped, values unchecked.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "net/transport.hpp"
#include "core/text/sha256.hpp"
#include "provider/values.hpp"
#include "provider/wire.hpp"
#include "desktop/src/upload/naming/frame_now.hpp"

namespace zev::upload::send {

inline constexpr std::size_t body_chunk = 262144;  // 256 KiB

// "zev-" and 32 lower-case hex digits of 16 bytes from the system's entropy
// source; the system's error when it gives none.
std::expected<std::string, std::error_code> boundary();

// A photo file to stream from disk, as it was when its digests were taken:
// its size and CRC-32, its SHA-256 (hex), and the CRC-32 of each whole
// 256 KiB chunk (the last may be shorter).
struct OnDisk {
    std::filesystem::path path;
    ledger::SizeCrc expected;
    std::string sha256;
    std::vector<std::uint32_t> chunks;
};

// The photo's bytes: in memory (the bytes with codes cut out), or a file on disk.
struct FileBody {
    std::variant<std::vector<std::uint8_t>, OnDisk> value;
    std::uint64_t length() const;
};

// By the first bytes: 89 50 4E 47 0D 0A 1A 0A is PNG, else FF D8 FF is JPEG;
// none otherwise. A file on disk shorter than eight bytes, or that will not
// open or read, gives none.
std::optional<provider::PhotoFormat> format(const FileBody& body);

// A job run's memory budget for photo bytes held in memory: ceil(budget /
// 1024) KiB permits, at least 1, at most 2^32-1.
class Room {
public:
    explicit Room(std::uint64_t budget_bytes);
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    // A group of permits, given back when dropped.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept : room_(other.room_), permits_(other.permits_) {
            other.room_ = nullptr;
        }
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation() { release(); }
        std::uint32_t permits() const { return room_ ? permits_ : 0; }
        void release();

    private:
        friend class Room;
        Reservation(Room* room, std::uint32_t permits) : room_(room), permits_(permits) {}
        Room* room_ = nullptr;
        std::uint32_t permits_ = 0;
    };

    // ceil(bytes / 1024), 1 when 0, at most the whole budget.
    std::uint32_t permits_for(std::uint64_t bytes) const;
    // Waits until the permits for `bytes` are free; nothing once closed.
    std::optional<Reservation> reserve(std::uint64_t bytes);
    // Wakes every waiter with nothing; later reservations give nothing.
    void close();
    std::uint32_t size() const { return size_; }
    std::uint32_t available() const;

private:
    void give_back(std::uint32_t permits);
    std::uint32_t size_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::uint32_t free_;
    bool closed_ = false;
};

// How far one body got: bytes handed on, the run's sent-bytes counter (when
// given), and whether the stream failed.
struct Progress {
    std::atomic<std::uint64_t> sent{0};
    std::shared_ptr<std::atomic<std::uint64_t>> run_sent;
    std::atomic<bool> broken{false};
};

class Multipart {
public:
    // Nothing (the body released) when a field name, the file field name or
    // the file name holds NUL, LF, CR, a double quote or a backslash.
    static std::optional<Multipart> of(const provider::PhotoUpload& form, const std::string& boundary, FileBody body);
    // Holds `reservation` until the body is dropped (one held before is released).
    Multipart& holding(Room::Reservation reservation);

    const std::string& content_type() const { return content_type_; }
    const std::string& head() const { return head_; }
    const std::string& tail() const { return tail_; }
    const FileBody& file() const { return file_; }
    // head + file + tail, saturating at 2^64-1.
    std::uint64_t length() const;

private:
    friend class BodyStream;
    Multipart() = default;
    std::string content_type_;
    std::string head_;
    std::string tail_;
    FileBody file_;
    Room::Reservation held_;
};

// The body as the transport streams it: the head, the file's bytes in chunks
// of at most 256 KiB, the tail. A file on disk is checked chunk by chunk
// against the chunk CRC-32s taken when it was read, before each chunk is
// handed on, and its size, CRC-32 and SHA-256 at the end: a file changed
// since is not sent, not even its first chunks, where its codes would be.
// Any failure breaks the stream and raises `broken`.
class BodyStream final : public net::StreamedBody {
public:
    BodyStream(Multipart body, std::shared_ptr<Progress> progress);
    ~BodyStream() override;

    std::string content_type() const override { return body_.content_type(); }
    std::uint64_t length() const override { return body_.length(); }
    std::optional<std::size_t> read(std::span<char> into) override;

    // Why the stream failed ("the file changed", or the system's error), if it did.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    bool next_file_chunk();
    bool fail(std::string why);

    Multipart body_;
    std::shared_ptr<Progress> progress_;
    enum class Stage : std::uint8_t { head, file, tail, ended, failed } stage_ = Stage::head;
    std::size_t at_ = 0;  // within the current piece
    // A file on disk: descriptor, the chunk being handed on, digests.
    int fd_ = -1;
    std::vector<std::uint8_t> chunk_;
    std::size_t chunk_at_ = 0;
    std::uint64_t read_total_ = 0;
    std::size_t chunk_index_ = 0;
    std::uint32_t crc_ = 0;
    text::sha256::Hasher sha_;
    bool file_done_ = false;
    std::optional<std::string> failure_;
};

}  // namespace zev::upload::send
