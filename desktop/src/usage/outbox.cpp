/*
 * Keeps usage reports on disk as small JSON files until a send run takes them up. Pending::stage
 * turns a report into its record and has write_whole put it in the unfiled folder; file_unfiled
 * later rewrites it with a person id into that person's folder and deletes the first copy. Files
 * are found by reports_in and judged by reading, whose verdict decides whether a file is used,
 * deleted or left alone. No list is held in memory, so waiting_for and count read the folders
 * afresh on each call.
 */
#include "desktop/src/usage/outbox.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json/strict.hpp"
#include "store/fs/files.hpp"
#include "core/text/quote.hpp"

namespace zev::usage {

namespace fs = std::filesystem;

namespace {

// The leading dot keeps half-written files out of reports_in, which skips dot names, while
// clear_stale_temporaries finds them by this prefix.
constexpr std::string_view temporary_prefix = ".writing-";

// Six picks from 62 characters give about 56.8 billion names, so a clash is rare, and write_whole
// retries when one happens. The engine is per thread, so concurrent callers share no generator
// state.
std::string random_suffix() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (int i = 0; i < 6; ++i) out += alphabet[pick(engine)];
    return out;
}

std::string display_name(const fs::path& path) {
    // Names this outbox writes are ASCII; others are shown byte for byte.
    return path.filename().string();
}

}  // namespace

std::string io_words(const std::error_code& error) { return error.message(); }

// The variant has two alternatives, so when the first does not match the error code must be there.
std::string NotKept::text() const {
    if (const auto* u = std::get_if<UnusableReport>(&why)) return message(*u);
    return io_words(std::get<std::error_code>(why));
}

// The id becomes a folder name under the outbox, so dots and slashes are refused: neither ".." nor
// ".unfiled" can pass. Plain ranges are used because std::isalnum depends on the locale.
bool valid_person_id(std::string_view person) {
    if (person.empty() || person.size() > 128) return false;
    return std::ranges::all_of(person, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The same four values give the same name, so staging one commit of a job twice leaves one file
// rather than two.
std::string report_file_name(const UsageReport& r) {
    return fmt::format("{}-{}-{}-{}.json", r.provider, r.studio_id, r.job_id, r.committed_at_ms);
}

// The record is stored as a JSON string, not as a nested object, so reading gives back its exact
// text. A record {"a":1} is held as "{\"a\":1}". The send run signs a hash of that text, so it
// must not be reformatted on the way.
std::string unfiled_contents(std::string_view record) {
    return "{\"version\":1,\"record\":" + text::quote::quoted(record, text::quote::Style::json) + "}";
}

std::string filed_contents(std::string_view person, std::string_view record) {
    return "{\"version\":1,\"person_id\":" + text::quote::quoted(person, text::quote::Style::json) +
           ",\"record\":" + text::quote::quoted(record, text::quote::Style::json) + "}";
}

// Lists names that end in ".json" and do not start with a dot: "a.json" is taken, "a.json.bak" and
// ".writing-x" are not. A folder that is missing or cannot be opened gives an empty list, and an
// error midway gives what was found so far.
std::vector<fs::path> reports_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
        out.push_back(folder / name);
    }
    // Directory order is unspecified, so the paths are sorted to make runs repeatable. The order
    // is by bytes, not by number: "p-1-10-5.json" comes before "p-1-9-5.json".
    std::ranges::sort(out, [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return out;
}

std::expected<void, std::error_code> write_whole(const fs::path& folder, std::string_view name,
                                                 std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec);
    // A fresh name, claimed exclusively so no other writer's temporary is
    // ever reused; stale ones are cleared by `clear_stale_temporaries`.
    fs::path temporary;
    for (int attempt = 0;; ++attempt) {
        // The temporary lies in the target's own folder, because a rename cannot cross file
        // systems.
        temporary = folder / (std::string(temporary_prefix) + random_suffix());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        // Only a name clash is retried. Attempts count from 0 and the test is "above 100", so the
        // 102nd clash in a row gives up with EEXIST; any other error returns at once.
        if (errno != EEXIST || attempt > 100) return std::unexpected(std::error_code(errno, std::system_category()));
    }
    // The whole text, full sync, rename, directory sync: a crash leaves no
    // report or a whole one.
    auto written = zev::fs::atomic_write(
        folder / name, bytes,
        zev::fs::AtomicWrite{.mode = 0666, .skip_sync = false, .temporary = temporary, .sync_directory = false});
    if (!written) {
        // Spelled out in full because fs alone means std::filesystem in this namespace.
        zev::fs::remove_temporary(temporary);
        const int code = written.error().code();
        // A zero code would read as success in a std::error_code, so a failure that carries no
        // errno is reported as EIO.
        return std::unexpected(std::error_code(code != 0 ? code : EIO, std::system_category()));
    }
    // The report is in place once renamed: a failed directory sync only
    // leaves its name less sure to outlive a crash, and the write stands.
    (void)zev::fs::sync_directory(folder);
    return {};
}

void clear_stale_temporaries(const fs::path& folder, std::int64_t now_ms) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        if (!it->path().filename().string().starts_with(temporary_prefix)) continue;
        // The entry's own status: a symbolic link is judged by its own age
        // and removed itself, never what it points at.
        struct stat entry{};
        if (::lstat(it->path().c_str(), &entry) != 0) continue;
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(entry.st_mtim.tv_sec) + std::chrono::nanoseconds(entry.st_mtim.tv_nsec)));
        // A time ahead of now_ms, as after a clock change, gives no usable age, so the entry
        // stays.
        if (modified > now) continue;
        std::error_code entry_ec;
        // The hour leaves room for a writer that is still filling its temporary. An age of exactly
        // 3600 seconds is kept. A failed removal is ignored, and a later call meets the entry
        // again.
        if (now - modified > std::chrono::seconds(3600)) fs::remove(it->path(), entry_ec);
    }
}

// The verdict decides the file's fate: callers delete Damaged files but leave Newer and Unreadable
// ones in place. A failure to open or read must therefore never be reported as Damaged, or a
// passing I/O error would cost a report.
ReportReading reading(const fs::path& path, FileKind kind) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {ReportReading::Unreadable{}};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {ReportReading::Unreadable{}};
    auto parsed = json::parse(text);
    if (!parsed) return {ReportReading::Damaged{}};
    const json::Value& v = *parsed;
    if (!v.is_object()) return {ReportReading::Damaged{}};
    const json::Value* version = v.find("version");
    // Tested before the members are checked, since a newer format may carry keys the loop below
    // would call damaged. Version 2 with an extra key is Newer; version 1 with the same key is
    // Damaged.
    if (version != nullptr && version->kind() == json::Kind::unsigned_integer && version->as_unsigned() > 1) {
        return {ReportReading::Newer{}};
    }
    if (version == nullptr || version->kind() != json::Kind::unsigned_integer || version->as_unsigned() != 1) {
        return {ReportReading::Damaged{}};
    }
    bool has_version = false;
    std::optional<std::string> record;
    std::optional<std::string> person;
    // Strict on purpose of the format: an unknown key, a repeated key or a value of the wrong type
    // ends in the last branch. A person_id is accepted only in a filed report, so an unfiled file
    // that has one is Damaged.
    for (const json::Member& m : v.members()) {
        if (m.key == "version" && !has_version) {
            has_version = true;
        } else if (m.key == "record" && !record && m.value.is_string()) {
            record = m.value.as_string();
        } else if (kind == FileKind::filed && m.key == "person_id" && !person && m.value.is_string()) {
            person = m.value.as_string();
        } else {
            return {ReportReading::Damaged{}};
        }
    }
    if (!record || (kind == FileKind::filed && !person)) return {ReportReading::Damaged{}};
    return {ReportReading::Read{std::move(*record), person.value_or(std::string())}};
}

std::expected<void, NotKept> Pending::stage(UsageReport r) const {
    // Taken before the report is moved into usage_record on the next line.
    const std::string name = report_file_name(r);
    auto record = usage_record(std::move(r));
    if (!record) return std::unexpected(NotKept{record.error()});
    auto written = write_whole(unfiled_dir(), name, unfiled_contents(*record));
    if (!written) return std::unexpected(NotKept{written.error()});
    return {};
}

// The caller must have checked that the person id is fit to be a folder name; nothing here does. A
// report that cannot be filed is logged and stays unfiled, and the loop goes on with the next.
void Pending::file_unfiled(std::string_view person, const fs::path& folder, std::int64_t now_ms) const {
    clear_stale_temporaries(unfiled_dir(), now_ms);
    for (const fs::path& path : reports_in(unfiled_dir())) {
        const ReportReading read = reading(path, FileKind::unfiled);
        if (std::holds_alternative<ReportReading::Damaged>(read.value)) {
            std::error_code ignored;
            fs::remove(path, ignored);
            continue;
        }
        const auto* ok = std::get_if<ReportReading::Read>(&read.value);
        if (ok == nullptr) continue;
        auto written = write_whole(folder, path.filename().string(), filed_contents(person, ok->record));
        // The unfiled copy goes only after the filed one is written. A crash between the two steps
        // leaves both, and the next run writes the same name again instead of adding a second
        // file.
        if (written) {
            std::error_code ignored;
            fs::remove(path, ignored);
        } else {
            std::cerr << fmt::format("zev-desktop: usage report {} left unfiled: {}\n", display_name(path),
                                     io_words(written.error()));
        }
    }
}

bool stage_report(const Pending& outbox, UsageReport report, std::ostream& err) {
    // Copied first because the report is moved away before the message needs its job id.
    const std::int64_t job = report.job_id;
    auto staged = outbox.stage(std::move(report));
    if (staged) return true;
    err << fmt::format("zev-desktop: usage report for job {} not kept: {}\n", job, staged.error().text());
    return false;
}

// A readable unfiled report counts for whoever is asked about, since the next run files it under
// that person. This is decided before the id is validated, so a true answer does not vouch for the
// id.
bool Pending::waiting_for(std::string_view person) const {
    for (const fs::path& path : reports_in(unfiled_dir())) {
        if (std::holds_alternative<ReportReading::Read>(reading(path, FileKind::unfiled).value)) return true;
    }
    if (!valid_person_id(person)) return false;
    for (const fs::path& path : reports_in(dir_ / std::string(person))) {
        const ReportReading read = reading(path, FileKind::filed);
        const auto* ok = std::get_if<ReportReading::Read>(&read.value);
        // The id inside the file must match its folder, so a file copied in from another person's
        // folder does not count.
        if (ok != nullptr && ok->person_id == person) return true;
    }
    return false;
}

// Counts reports that read fully, across the unfiled folder and the person folders. Damaged, newer
// and unreadable files add nothing, and a plain file directly in the outbox yields an empty list.
std::uint64_t Pending::count() const {
    std::uint64_t total = 0;
    std::error_code ec;
    fs::directory_iterator it(dir_, ec);
    if (ec) return 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path folder = it->path();
        const FileKind kind = folder.filename() == ".unfiled" ? FileKind::unfiled : FileKind::filed;
        for (const fs::path& path : reports_in(folder)) {
            if (std::holds_alternative<ReportReading::Read>(reading(path, kind).value)) ++total;
        }
    }
    return total;
}

}  // namespace zev::usage
