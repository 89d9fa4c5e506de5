/*
 * Turns requests about a job's source folders into calls on `sources`, and turns failures into
 * sentences that can be shown as they are. The commands start from `dir_of`, which needs a login,
 * and stop there if it fails. The two that change records do their work inside `under_slot`, so
 * the job's slot is held while they compare and write; listing and opening take no slot. Opening
 * goes through the listing first, so only a path that the fresh listing reports as available
 * reaches the opener.
 */
#include "desktop/src/scan/source_commands.hpp"
#include "core/support/try.hpp"

#include <gio/gio.h>

namespace zev::scan {

using scan_dir::ScanDir;

namespace {

const std::string folders_unreadable = "This job's folders could not be read. Try again.";

// The login is checked first because the directory is derived from it. Why `ScanDir::of` failed is
// dropped: the caller only learns that the folders could not be read.
std::expected<ScanDir, Said> dir_of(const Scans& scans, const std::optional<std::string>& login, JobId job) {
    if (!login) return std::unexpected(Said(sign_in_first));
    auto dir = ScanDir::of(scans.where().scans, *login, job);
    if (!dir) return std::unexpected(folders_unreadable);
    return *dir;
}

// Runs `work` holding the slot (kind 2); a held slot is refused at once.
template <class Work>
std::expected<void, Said> under_slot(Scans& scans, JobId job, Work&& work) {
    scans.settled();
    auto taken = scans.take_or_holder(job, kind::sources);
    if (!taken) return std::unexpected(Said(slot_busy));
    // A default `expected<void>` already holds success, so only the failure paths below assign it.
    std::expected<void, Said> answer;
    try {
        if (auto done = work(); !done) answer = std::unexpected(sources_said(done.error()));
    } catch (...) {
        answer = std::unexpected(folders_unreadable);
    }
    // Reached after a throw as well, because the handler above catches everything and only records
    // an answer.
    taken->slot.release();
    return answer;
}

}  // namespace

std::expected<void, std::string> GioFolderOpener::open(const std::filesystem::path& folder) {
    // GLib gives no URI for a path that is not absolute. The returned string belongs to this
    // function and is freed once the launch call has returned, on success and failure alike.
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    if (!uri) return std::unexpected(std::string("the folder has no address"));
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!launched) {
        // The message is copied first because its text belongs to the `GError` freed on the next
        // line.
        std::string text = error ? error->message : "the file viewer could not be started";
        if (error) g_error_free(error);
        return std::unexpected(std::move(text));
    }
    return {};
}

std::expected<Folders, Said> source_folders(Scans& scans, const std::optional<std::string>& login, JobId job,
                                            const JobRecords& records) {
    auto dir = ZEV_TRY(dir_of(scans, login, job));
    try {
        auto folders = sources::folders(dir, records.write_ledger());
        if (!folders) return std::unexpected(sources_said(folders.error()));
        return std::move(*folders);
    } catch (...) {
        return std::unexpected(folders_unreadable);
    }
}

std::expected<void, Said> remove_source_folder(Scans& scans, const std::optional<std::string>& login, JobId job,
                                               const std::filesystem::path& path, std::string_view shown,
                                               const JobRecords& records) {
    auto dir = ZEV_TRY(dir_of(scans, login, job));
    // The comparison with `shown` happens inside the slot, together with the write it protects, so
    // another holder of the slot cannot change the catalog between the two.
    return under_slot(
        scans, job, [&] { return sources::remove(dir, path, shown, records.write_ledger(), records.upload_record()); });
}

std::expected<void, Said> review_source_photo(Scans& scans, const std::optional<std::string>& login, JobId job,
                                              std::string_view source, std::string_view shown, std::int64_t now_ms,
                                              const JobRecords& records) {
    auto dir = ZEV_TRY(dir_of(scans, login, job));
    return under_slot(scans, job, [&] {
        // Kept alive until the lambda returns, so it spans both the reading of the hidden photos
        // and the line `review_new` may append to them. It ends before the slot is released.
        auto hides = scans.hold_hides();
        return sources::review_new(dir, source, shown, now_ms, records.write_ledger(), records.upload_record());
    });
}

std::expected<void, Said> open_source_folder(Scans& scans, const std::optional<std::string>& login, JobId job,
                                             std::string_view path, const JobRecords& records, FolderOpener& opener) {
    auto folders = ZEV_TRY(source_folders(scans, login, job, records));
    const auto root =
        std::ranges::find_if(folders.roots, [&](const Folder& f) { return f.available && f.path == path; });
    if (root == folders.roots.end()) return std::unexpected(Said(folder_unavailable));
    try {
        // The opener's own reason is not passed on; a returned failure and a throw give the same
        // sentence.
        if (!opener.open(std::filesystem::path(std::string(path)))) return std::unexpected(Said(could_not_open));
    } catch (...) {
        return std::unexpected(Said(could_not_open));
    }
    return {};
}

}  // namespace zev::scan
