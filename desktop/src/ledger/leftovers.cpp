#include "desktop/src/ledger/leftovers.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan_dir/scan_dir.hpp"

namespace zev::ledger {

namespace {

constexpr std::string_view staged_suffix = ".zev-writing";

// The target of a /proc link, without the mark of a file replaced since it
// was opened (an updated program still running its old file).
std::optional<std::string> link_target(const std::string& link, int& error) {
    std::array<char, 4096> buffer{};
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) == buffer.size()) {
        error = n < 0 ? errno : ENAMETOOLONG;
        return std::nullopt;
    }
    std::string target(buffer.data(), static_cast<std::size_t>(n));
    constexpr std::string_view replaced = " (deleted)";
    if (target.ends_with(replaced)) target.resize(target.size() - replaced.size());
    return target;
}

void remove_if_there(const std::filesystem::path& path, std::size_t& count) {
    if (::unlink(path.c_str()) == 0) ++count;
}

}  // namespace

std::optional<pid_t> staging_pid(std::string_view name) {
    // "." + file name + "." + pid + "-" + serial + ".zev-writing"
    if (!name.starts_with('.') || !name.ends_with(staged_suffix)) return std::nullopt;
    std::string_view rest = name.substr(1, name.size() - 1 - staged_suffix.size());
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view numbers = rest.substr(dot + 1);
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid_text = numbers.substr(0, dash);
    const std::string_view serial_text = numbers.substr(dash + 1);
    const auto digits = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(pid_text) || !digits(serial_text)) return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    if (error != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) return std::nullopt;
    std::uint64_t serial = 0;
    const auto [serial_end, serial_error] =
        std::from_chars(serial_text.data(), serial_text.data() + serial_text.size(), serial);
    if (serial_error != std::errc() || serial_end != serial_text.data() + serial_text.size()) return std::nullopt;
    return pid;
}

bool owner_lives(pid_t pid) {
    if (pid == ::getpid()) return true;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    // A process lives under the number: it is ours only when it runs this program.
    int error = 0;
    const auto self = link_target("/proc/self/exe", error);
    if (!self) return true;
    const auto other = link_target("/proc/" + std::to_string(pid) + "/exe", error);
    // Gone meanwhile, or a zombie: it writes nothing more. Any other failure
    // (another user's process) cannot be told apart from ours.
    if (!other) return error != ENOENT;
    return *other == *self;
}

bool scan_temporary(const std::filesystem::path& relative) {
    static constexpr std::string_view written_whole[] = {scan_dir::scan_json, scan_dir::photos_jsonl,
                                                         scan_dir::sources_json, provenance_file, versions_file};
    std::vector<std::string> parts;
    for (const auto& piece : relative) parts.push_back(piece.native());
    const auto temporary_of = [](std::string_view name, std::string_view target) {
        return name.size() > target.size() && name.starts_with(target) && name.substr(target.size()) == ".writing";
    };
    const auto of_whole = [&](std::string_view name) {
        for (std::string_view target : written_whole)
            if (temporary_of(name, target)) return true;
        return false;
    };
    if (parts.size() == 1) return parts[0].starts_with(".tmp") || of_whole(parts[0]);
    if (parts.size() != 2) return false;
    if (parts[0] == headers_dir) return parts[1].ends_with(".bin.writing");
    if (parts[0] == scan_dir::last_scan_dir) return of_whole(parts[1]);
    return false;
}

namespace {

// Whether a staged file is one no live process is writing. A copy under this
// process's own id is this process's only while it is writing it; any other
// was left by an earlier run that had the same id.
bool left_behind(const std::filesystem::path& staged, pid_t pid, const std::function<bool(pid_t)>& lives) {
    return !(pid == ::getpid() ? staging_here(staged) : lives(pid));
}

}  // namespace

std::size_t remove_staged(std::span<const std::filesystem::path> staged, const std::function<bool(pid_t)>& lives) {
    std::size_t removed = 0;
    for (const std::filesystem::path& path : staged) {
        const auto pid = staging_pid(path.filename().native());
        if (pid && left_behind(path, *pid, lives)) remove_if_there(path, removed);
    }
    return removed;
}

std::size_t remove_temporaries(const std::filesystem::path& scan_dir) {
    std::size_t removed = 0;
    for (const std::filesystem::path& sub : {std::filesystem::path(), std::filesystem::path(headers_dir),
                                             std::filesystem::path(scan_dir::last_scan_dir)}) {
        std::error_code ec;
        std::filesystem::directory_iterator it(scan_dir / sub, ec);
        if (ec) continue;
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // The name first: only a temporary's needs its status read.
            if (!scan_temporary(sub / it->path().filename())) continue;
            const auto status = it->symlink_status(ec);
            if (ec || !std::filesystem::is_regular_file(status)) continue;
            remove_if_there(it->path(), removed);
        }
    }
    return removed;
}

Swept remove_leftovers(const std::filesystem::path& scan_dir, std::span<const std::filesystem::path> folders,
                       const std::function<bool(pid_t)>& lives) {
    Swept swept;
    for (const std::filesystem::path& folder : folders) {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // The name first: only a staged copy's needs its status read.
            const auto pid = staging_pid(it->path().filename().native());
            if (!pid) continue;
            const auto status = it->symlink_status(ec);
            if (ec || !std::filesystem::is_regular_file(status)) continue;
            if (left_behind(it->path(), *pid, lives)) remove_if_there(it->path(), swept.staged);
        }
    }
    swept.temporaries = remove_temporaries(scan_dir);
    return swept;
}

}  // namespace zev::ledger
