// How a run reconciles the files this application wrote into with the photo
// write ledger: a file changed since is copied aside and read in its place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "core/text/hex.hpp"
#include "core/text/sha256.hpp"
#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/ledger/scan_ledger.hpp"
#include "desktop/src/scan/run_parts.hpp"
#include "store/fs/files.hpp"

namespace zev::scan::running {

using scan_dir::FileStamp;
using scan_dir::ScanDir;
namespace {

// Nothing when the file can't be looked at; reconcile then has no stamp to compare and treats the
// file as not stable.
std::optional<FileStamp> stamp_now(const std::filesystem::path& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileStamp::read(path, status);
}

// The codes a header carries, read as the tag reader reads the file's own.
photo::Carried carried_in(const photo::tag::Header& header, std::string_view prefix) {
    // A header of none of the three kinds counts as unreadable, not as one without codes.
    if (const auto* jpeg = std::get_if<photo::tag::Jpeg>(&header))
        return photo::carried::in_jpeg_header(jpeg->bytes, prefix);
    if (const auto* png = std::get_if<photo::tag::Png>(&header)) return photo::carried::in_png(png->bytes, prefix);
    if (const auto* raw = std::get_if<photo::tag::Raw>(&header))
        return photo::carried::weigh(raw->fields ? &*raw->fields : nullptr, std::nullopt, prefix);
    return photo::Carried::unreadable();
}

// A new file "rescan-sources/.tmpXXXXXX", created exclusively.
std::expected<std::pair<fs::Fd, std::filesystem::path>, std::string> new_copy_file(const ScanDir& dir) {
    const std::filesystem::path folder = dir.file(rescan_sources_dir);
    if (auto made = disk::create_dir(folder); !made) return std::unexpected(made.error().message());
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::mt19937 pick(entropy());
    std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
    // Six of 62 letters make about 56.8 billion names, so a clash is rare; the bound only keeps
    // the loop from running without end.
    for (int attempt = 0; attempt < 65'536; ++attempt) {
        std::string name = ".tmp";
        for (int i = 0; i < 6; ++i) name.push_back(letters[letter(pick)]);
        const std::filesystem::path path = folder / name;
        // O_EXCL makes the call fail if the name exists, so no earlier copy is written over. Only
        // that failure tries another name; any other, such as a full disk, ends the search at
        // once.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{fs::Fd(fd), path};
        if (errno != EEXIST) return std::unexpected(fs::IoError::from_errno(errno).message());
    }
    return std::unexpected(std::string("too many temporary files exist"));
}

}  // namespace

// Leaves a file to be read in its own place unless the ledger names it but does not know its
// present content; then a private copy goes into rescan_, where read_one finds it by id. Failures
// are noted and the file is read in place. It has to be done before phase one, whose workers read
// rescan_ without a lock.
void Run::reconcile(const Candidate& candidate) {
    if (!ledger_loaded_) {
        c_.note.note(ledger_loaded_.error());
        return;
    }
    if (!ledger_->names(candidate.path)) return;
    std::optional<FileStamp> before = candidate.stamp ? candidate.stamp : stamp_now(candidate.path);
    if (candidate.stamp) {
        // Spares opening the file, but only if the walk's stamp equals the remembered one and the
        // ledger still knows that digest. A stamp taken just now does not qualify.
        if (auto known = ledger_->remembered(candidate.path);
            known && known->first.matches(candidate.stamp) && ledger_->knows(candidate.path, known->second))
            return;
    }
    // Taken before the open, so that a change made during the read falls after it.
    const struct timespec read_began = ledger::read_begins();
    auto opened = ledger_->open(candidate.path);
    if (!opened) {
        c_.note.note(opened.error());
        return;
    }
    bool stable = false;
    if (before) {
        // A content stamp is checked against the very bytes read. Any other kind is taken again
        // and must equal the one from before the read, which shows whether the file changed
        // meanwhile.
        if (const auto* content = std::get_if<FileStamp::Content>(&before->value)) {
            const std::string digest = text::sha256::hex_of(
                std::string_view(reinterpret_cast<const char*>(opened->bytes.data()), opened->bytes.size()));
            stable = digest == text::hex::encode(content->sha256);
        } else {
            stable = stamp_now(candidate.path) == before;
        }
    }
    // The copy's reading, and the version remembered, stand for the file
    // while it shows this stamp only when it holds for the read.
    const std::optional<FileStamp> kept_stamp = stable ? ledger::holding(before, read_began) : std::nullopt;
    if (ledger_->knows(candidate.path, opened->digest)) {
        // Remembered with its stamp, so that a later reconcile can return early above.
        ledger_->remember_version(candidate.path, kept_stamp, opened->digest);
        return;
    }
    auto file = new_copy_file(dir_);
    if (!file) {
        c_.note.note(file.error());
        return;
    }
    auto& [fd, copy] = *file;
    // The bytes already in memory are written, not the file read a second time, so the copy is
    // exactly what the digest was made of.
    if (auto written = fs::write_whole(fd.get(), std::span<const std::uint8_t>(opened->bytes)); !written) {
        ::unlink(copy.c_str());
        c_.note.note(written.error().message());
        return;
    }
    // The descriptor is given up here because the copy is read by its path from now on.
    fd = fs::Fd();
    RescanSource source;
    source.photo_path = candidate.path;
    // accepted checks the photo against this digest again, and refuses if the file has moved on
    // since the copy.
    source.digest = opened->digest;
    source.header_digest = opened->header_digest;
    source.backup = std::move(opened->backup);
    source.copy = copy;
    source.stamp = kept_stamp;
    // The size is that of the bytes copied, while the time is still the walk's.
    source.size = opened->bytes.size();
    source.mtime_ms = candidate.mtime_ms;
    if (c_.tagging) {
        const photo::Container container = walk::sniffed(copy, candidate.container);
        const auto header = c_.readers.read_header(copy, container);
        // The copy is unlinked by hand on this way out, as rescan_ does not hold it yet and its
        // destructor would not find it.
        if (!header) {
            ::unlink(copy.c_str());
            return;
        }
        if (c_.tagging->prefix) {
            const std::string_view prefix = *c_.tagging->prefix;
            if (auto digest = embed::carried_digest(carried_in(*header, prefix)))
                source.origin_key = ledger_->origin_of(candidate.path, copy, prefix, *digest);
        }
        // Set only when an origin was found: accepted then saves the backup header and appends a
        // rebased entry. Without it accepted only verifies the digest.
        source.backup_flag = source.origin_key.has_value();
    }
    // From here the copy belongs to rescan_, which unlinks it when the run ends.
    rescan_.by_id.insert_or_assign(candidate.id, std::move(source));
}

}  // namespace zev::scan::running
