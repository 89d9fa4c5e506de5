#include "desktop/src/images/cache.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "desktop/src/images/decode.hpp"
#include "desktop/src/images/detail.hpp"
#include "store/fs/files.hpp"

namespace zev::images {

namespace {

// ".writing-" and six random letters or digits.
std::string temporary_name() {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<std::uint8_t, 6> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // Only uniqueness matters here.
        const auto fallback = static_cast<std::uint64_t>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(&random);
        for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(fallback >> (8 * i));
    }
    std::string name = ".writing-";
    for (std::uint8_t r : random) name.push_back(alphabet[r % alphabet.size()]);
    return name;
}

}  // namespace

Result<void> write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    if (!target.has_filename() || !target.has_parent_path()) return std::unexpected(ThumbError::io("no directory"));
    // Without syncs: the images can always be made again, and a reader that
    // finds one empty or cut short after a crash (`cached`) does. The
    // temporary's name is the writer's own, so two workers writing the same
    // image at once never write into one file.
    const fs::AtomicWrite how{
        .mode = 0600, .skip_sync = true, .temporary = target.parent_path() / temporary_name(), .sync_directory = false};
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto written = fs::atomic_write(target, text, how); !written) {
        const fs::IoError& error = written.error();
        return std::unexpected(ThumbError::io(error.code() != 0 ? std::strerror(error.code()) : error.message()));
    }
    return {};
}

std::optional<std::vector<std::uint8_t>> cached(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[64 * 1024];
    bool failed = false;
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    if (failed || bytes.empty()) return std::nullopt;
    // Whole images only: a PNG through its IEND chunk, a JPEG through its EOI
    // with a header that decodes.
    static constexpr std::uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (is_png(bytes))
        return bytes.size() >= 8 + sizeof iend && std::equal(std::begin(iend), std::end(iend), bytes.end() - 12)
                   ? std::optional(std::move(bytes))
                   : std::nullopt;
    if (bytes.size() < 4 || bytes[bytes.size() - 2] != 0xFF || bytes.back() != 0xD9) return std::nullopt;
    detail::TjHandle handle(tjInitDecompress());
    if (!handle || !detail::jpeg_header(handle.get(), bytes)) return std::nullopt;
    return bytes;
}

}  // namespace zev::images
