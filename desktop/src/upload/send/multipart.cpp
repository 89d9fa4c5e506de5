#include "core/text/hex.hpp"
#include "core/text/crc32.hpp"
#include "core/text/sha256.hpp"
#include "desktop/src/upload/send/multipart.hpp"
#include "core/saturating/saturating.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace zev::upload::send {

namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::optional<provider::PhotoFormat> format_of(std::span<const std::uint8_t> first) {
    if (first.size() >= 8 && std::equal(first.begin(), first.begin() + 8, png_signature))
        return provider::PhotoFormat::png;
    if (first.size() >= 3 && first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF)
        return provider::PhotoFormat::jpeg;
    return std::nullopt;
}

bool sendable_name(std::string_view name) {
    return name.find_first_of(std::string_view("\0\n\r\"\\", 5)) == std::string_view::npos;
}

// Reads until `into` is full or the file ends; the count read, or errno.
std::expected<std::size_t, int> read_full(int fd, std::span<std::uint8_t> into) {
    std::size_t got = 0;
    while (got < into.size()) {
        ssize_t n = ::read(fd, into.data() + got, into.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

std::expected<std::string, std::error_code> boundary() {
    std::uint8_t random[16];
    std::size_t got = 0;
    while (got < sizeof random) {
        ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        got += static_cast<std::size_t>(n);
    }
    std::string out = "zev-";
    text::hex::append(out, random);
    return out;
}

std::uint64_t FileBody::length() const {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) return bytes->size();
    return std::get<OnDisk>(value).expected.size;
}

std::optional<provider::PhotoFormat> format(const FileBody& body) {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body.value)) return format_of(*bytes);
    int fd = ::open(std::get<OnDisk>(body.value).path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::uint8_t first[8];
    auto got = read_full(fd, first);
    ::close(fd);
    if (!got || *got < 8) return std::nullopt;
    return format_of(first);
}

// ---- Room -----------------------------------------------------------------

Room::Room(std::uint64_t budget_bytes) {
    std::uint64_t permits = budget_bytes / 1024 + (budget_bytes % 1024 != 0);
    permits = std::clamp<std::uint64_t>(permits, 1, std::numeric_limits<std::uint32_t>::max());
    size_ = static_cast<std::uint32_t>(permits);
    free_ = size_;
}

std::uint32_t Room::permits_for(std::uint64_t bytes) const {
    std::uint64_t permits = bytes / 1024 + (bytes % 1024 != 0);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(permits, 1, size_));
}

std::optional<Room::Reservation> Room::reserve(std::uint64_t bytes) {
    std::uint32_t permits = permits_for(bytes);
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return closed_ || free_ >= permits; });
    if (closed_) return std::nullopt;
    free_ -= permits;
    return Reservation(this, permits);
}

void Room::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    freed_.notify_all();
}

std::uint32_t Room::available() const {
    std::lock_guard lock(mutex_);
    return free_;
}

void Room::give_back(std::uint32_t permits) {
    {
        std::lock_guard lock(mutex_);
        free_ += permits;
    }
    freed_.notify_all();
}

Room::Reservation& Room::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        room_ = other.room_;
        permits_ = other.permits_;
        other.room_ = nullptr;
    }
    return *this;
}

void Room::Reservation::release() {
    if (room_) room_->give_back(permits_);
    room_ = nullptr;
}

// ---- Multipart ------------------------------------------------------------

std::optional<Multipart> Multipart::of(const provider::PhotoUpload& form, const std::string& boundary, FileBody body) {
    if (!sendable_name(form.file_field) || !sendable_name(form.file_name)) return std::nullopt;
    for (const auto& [name, value] : form.fields)
        if (!sendable_name(name)) return std::nullopt;
    Multipart out;
    out.content_type_ = "multipart/form-data; boundary=" + boundary;
    for (const auto& [name, value] : form.fields) {
        out.head_ += "--" + boundary + "\r\n";
        out.head_ += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        out.head_ += value;
        out.head_ += "\r\n";
    }
    out.head_ += "--" + boundary + "\r\n";
    out.head_ +=
        "Content-Disposition: form-data; name=\"" + form.file_field + "\"; filename=\"" + form.file_name + "\"\r\n";
    out.head_ += "Content-Type: " + form.content_type + "\r\n\r\n";
    out.tail_ = "\r\n--" + boundary + "--\r\n";
    out.file_ = std::move(body);
    return out;
}

Multipart& Multipart::holding(Room::Reservation reservation) {
    held_ = std::move(reservation);
    return *this;
}

std::uint64_t Multipart::length() const { return sat::plus(head_.size() + tail_.size(), file_.length()); }

// ---- BodyStream -----------------------------------------------------------

BodyStream::BodyStream(Multipart body, std::shared_ptr<Progress> progress)
    : body_(std::move(body)), progress_(std::move(progress)) {}

BodyStream::~BodyStream() {
    if (fd_ >= 0) ::close(fd_);
}

bool BodyStream::fail(std::string why) {
    failure_ = std::move(why);
    stage_ = Stage::failed;
    progress_->broken.store(true);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
}

// Reads the next whole chunk of the file on disk and checks it against the
// digest taken when the file was read; at the end of the file, checks its
// size and CRC-32. False when the stream failed.
bool BodyStream::next_file_chunk() {
    const OnDisk& disk = std::get<OnDisk>(body_.file_.value);
    if (fd_ < 0) {
        fd_ = ::open(disk.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return fail(std::error_code(errno, std::system_category()).message());
        chunk_.resize(body_chunk);
        crc_ = 0;
        sha_ = text::sha256::Hasher();
    }
    chunk_.resize(body_chunk);
    auto got = read_full(fd_, chunk_);
    if (!got) return fail(std::error_code(got.error(), std::system_category()).message());
    chunk_.resize(*got);
    chunk_at_ = 0;
    if (*got == 0) {
        file_done_ = true;
        if (read_total_ != disk.expected.size || crc_ != disk.expected.crc || chunk_index_ != disk.chunks.size())
            return fail("the file changed");
        if (sha_.hex() != disk.sha256) return fail("the file changed");
        return true;
    }
    if (*got > disk.expected.size - std::min(read_total_, disk.expected.size) || chunk_index_ >= disk.chunks.size())
        return fail("the file changed");
    const std::uint32_t chunk_crc = text::crc::of(chunk_);
    if (chunk_crc != disk.chunks[chunk_index_]) return fail("the file changed");
    ++chunk_index_;
    read_total_ += *got;
    crc_ = text::crc::joined(crc_, chunk_crc, chunk_.size());
    sha_.update(chunk_);
    return true;
}

std::optional<std::size_t> BodyStream::read(std::span<char> into) {
    // Hands on at most one piece per call: (the rest of) the head, of one
    // file chunk, or of the tail.
    std::size_t written = 0;
    auto hand_on = [&](std::span<const std::uint8_t> from) {
        written = std::min(from.size(), into.size());
        std::memcpy(into.data(), from.data(), written);
        return written;
    };
    while (written == 0 && !into.empty()) {
        if (stage_ == Stage::failed) return std::nullopt;
        if (stage_ == Stage::ended) break;
        if (stage_ == Stage::head || stage_ == Stage::tail) {
            const std::string& piece = stage_ == Stage::head ? body_.head_ : body_.tail_;
            at_ += hand_on({reinterpret_cast<const std::uint8_t*>(piece.data()) + at_, piece.size() - at_});
            if (at_ == piece.size()) {
                at_ = 0;
                stage_ = stage_ == Stage::head ? Stage::file : Stage::ended;
            }
            continue;
        }
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body_.file_.value)) {
            // In memory: slices of at most 256 KiB.
            std::size_t slice_end = std::min(bytes->size(), (at_ / body_chunk + 1) * body_chunk);
            at_ += hand_on({bytes->data() + at_, slice_end - at_});
            if (at_ == bytes->size()) {
                at_ = 0;
                stage_ = Stage::tail;
            }
            continue;
        }
        if (chunk_at_ == chunk_.size() && !file_done_ && !next_file_chunk()) return std::nullopt;
        if (file_done_) {
            stage_ = Stage::tail;
            continue;
        }
        chunk_at_ += hand_on({chunk_.data() + chunk_at_, chunk_.size() - chunk_at_});
    }
    progress_->sent.fetch_add(written);
    if (progress_->run_sent) progress_->run_sent->fetch_add(written);
    return written;
}

}  // namespace zev::upload::send
