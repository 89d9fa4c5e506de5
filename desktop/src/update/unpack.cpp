/*
 * Streams one regular file out of a gzip-compressed tar and puts it in the installed program's
 * place. libarchive pulls bytes through the read callback, whose position lives in a struct on the
 * stack of the unpacking call. Headers are passed over until the wanted entry; then the atomic
 * write runs one callback to copy its data and another to drain what follows. Both callbacks
 * advance the same reader, so they work only in that order.
 */
#include "desktop/src/update/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/support/try.hpp"
#include "store/fs/files.hpp"

namespace zev::update {
namespace {

// The archive read from its bundle file, a block at a time.
struct BundleReading {
    const Bundle* bundle = nullptr;
    std::uint64_t offset = 0;
    // libarchive reads straight from this buffer after the callback returns, so it must stay in
    // place until the next call.
    std::vector<char> block = std::vector<char>(std::size_t{64} * 1024);
};

// Returns the byte count, 0 at the end of the bundle or -1 on failure, as libarchive expects. With
// full reads a bundle of 150000 bytes arrives as 65536, 65536 and 18928, then 0.
la_ssize_t read_bundle(archive* reader, void* user, const void** buffer) {
    auto* reading = static_cast<BundleReading*>(user);
    auto got = reading->bundle->read_at(reading->offset, std::span<char>(reading->block));
    if (!got) {
        archive_set_error(reader, EIO, "the bundle could not be read");
        return -1;
    }
    reading->offset += *got;
    *buffer = reading->block.data();
    return static_cast<la_ssize_t>(*got);
}

}  // namespace

bool unpack_over(const Bundle& bundle, std::string_view name, const std::filesystem::path& program,
                 const std::filesystem::path& temporary) {
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    BundleReading reading{&bundle};
    if (archive_read_open(reader.get(), &reading, nullptr, read_bundle, nullptr) != ARCHIVE_OK) return false;
    archive_entry* entry = nullptr;
    // Only the program itself is taken; nothing else in the archive can name
    // a path here.
    const auto is_program = [&] {
        std::string_view path = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        // Tar tools often store "./app" for a file at the top, so that matches "app", while
        // "bin/app" does not.
        if (path.starts_with("./")) path.remove_prefix(2);
        return path == name && archive_entry_filetype(entry) == AE_IFREG;
    };
    while (true) {
        int rc = archive_read_next_header(reader.get(), &entry);
        // The end of the archive lands here too, so a bundle without the program returns before
        // the write begins.
        if (rc != ARCHIVE_OK) return false;
        if (is_program()) break;
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) return false;
    }
    const auto unreadable = [] { return std::unexpected(fs::IoError::other("the bundle could not be read")); };
    const auto fill = [&](int fd) -> fs::IoResult<void> {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        while (true) {
            int r = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (r == ARCHIVE_EOF) return {};
            // The sign is checked before the cast below, which would turn a negative offset into a
            // huge one.
            if (r != ARCHIVE_OK || offset < 0) return unreadable();
            ZEV_TRY(fs::write_whole_at(fd, std::span(static_cast<const std::uint8_t*>(block), size),
                                       static_cast<std::uint64_t>(offset)));
        }
    };
    // The rest of the archive must read whole too; a second entry of the
    // program's name is passed over.
    const auto rest_reads = [&](const std::filesystem::path&) -> fs::IoResult<void> {
        while (true) {
            int rc = archive_read_next_header(reader.get(), &entry);
            if (rc == ARCHIVE_EOF) return {};
            if (rc != ARCHIVE_OK || archive_read_data_skip(reader.get()) != ARCHIVE_OK) return unreadable();
        }
    };
    // The mode is fixed here, so the program is executable whatever mode its archive entry
    // carries.
    const fs::AtomicWrite how{.mode = 0755, .temporary = temporary, .exclusive = true};
    return fs::atomic_write_with(program, how, fill, rest_reads).has_value();
}

}  // namespace zev::update
