/*
 * Stores and reads back two JSON files, the queue of an account and the confirmed upload of a job.
 * Reading goes from read_text through the record readers to a version check; writing builds the
 * whole text first and then hands it to write_file. Bad content is treated in three ways: read
 * returns an error, kept answers none, and press sets the file aside and starts a new queue. The
 * member names in the text builders and in the record readers must be changed together, or a file
 * written here will not read back.
 */
#include "desktop/src/upload/confirm/queue.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/support/try.hpp"
#include "core/text/utf8.hpp"
#include "store/fs/files.hpp"
#include "store/fs/paths.hpp"
#include "desktop/src/usage/counts.hpp"

namespace zev::upload::confirm::queue {

namespace {

// Both files are small; a bound keeps a damaged giant from being read whole.
constexpr std::uint64_t file_limit = 64ull << 20;

// Keeps text that ends too early, such as {"version": 1, apart from text that is complete but
// wrong.
DiskError reader_fault(const json::Error& e) {
    if (json::is_eof(e.fault())) return DiskError::unexpected_end(e.message());
    return DiskError::invalid_data(e.message());
}

// The file's bytes, or none when it does not exist.
DiskResult<std::optional<std::string>> read_text(const std::filesystem::path& path) {
    // The limit is 64 << 20, or 67108864 bytes.
    auto text = fs::read_whole(path, file_limit);
    if (text) return std::optional<std::string>(std::move(*text));
    // ENOENT alone counts as no file. Other I/O errors stay errors; taken for a missing file, they
    // would make press write a new queue over one it merely failed to read.
    if (text.error().fault == fs::ReadFault::io && text.error().io.code() == ENOENT) return std::nullopt;
    // Told as invalid data, yet still an error of the read itself: press returns it and does not
    // set the file aside, which it does only for text it has read and could not parse.
    if (text.error().fault == fs::ReadFault::too_large)
        return std::unexpected(DiskError::invalid_data(text.error().message()));
    return std::unexpected(DiskError::from(text.error().io));
}

// read, write and press all get their folder here, so an account id is refused alike by each of
// them, before a path is built from it.
DiskResult<std::filesystem::path> account_folder(const jobs::Where& where, std::string_view account) {
    if (!fs::is_safe_component(account))
        return std::unexpected(DiskError::invalid_data("an account id that cannot name a folder"));
    return where.scans / std::string(account);
}

DiskResult<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    // The first write for an account or job may find no folder yet.
    ZEV_TRY(scan::disk::create_dir(path.parent_path()));
    return scan::disk::write_whole(path, bytes);
}

// ---- the queue ----

json::Result<Queued> read_queued(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "Queued", {"job", "studio", "pressed_at_ms", "press"}));
    Queued q;
    q.job = ZEV_TRY(record.required("job", read_job_id));
    q.studio = ZEV_TRY(record.required("studio", read_studio_id));
    q.pressed_at_ms = ZEV_TRY(record.required("pressed_at_ms", json::read_i64));
    // The one member of an entry that may be absent, matching the optional in Queued.
    q.press = ZEV_TRY(record.optional("press", json::read_u32));
    return q;
}

struct QueueFile {
    std::uint32_t version = 0;
    std::vector<Queued> jobs;
};

json::Result<QueueFile> read_queue_file(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "QueueFile", {"version", "jobs"}));
    QueueFile file;
    file.version = ZEV_TRY(record.required("version", json::read_u32));
    file.jobs = ZEV_TRY(record.required("jobs", [](const json::Value& a) { return json::read_array(a, read_queued); }));
    return file;
}

DiskResult<std::vector<Queued>> parse_queue(std::string_view text) {
    auto file = json::read_document(text, read_queue_file);
    if (!file) return std::unexpected(reader_fault(file.error()));
    // Checked after the whole document has been read, so a file of another version gets this
    // message only if its members still fit QueueFile; otherwise the reader's own error comes
    // first.
    if (file->version != 1) return std::unexpected(DiskError::invalid_data("a queue of another format"));
    return std::move(file->jobs);
}

// ---- usage counts ----

json::Result<Counted> read_counted(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "Counted", {"studio_id", "usage"}));
    Counted c;
    c.studio_id = ZEV_TRY(record.required("studio_id", json::read_i64));
    c.usage = ZEV_TRY(record.required("usage", usage::read_job_usage));
    return c;
}

// ---- the confirmed upload ----

json::Result<std::map<std::string, std::filesystem::path>> read_paths(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
    std::map<std::string, std::filesystem::path> paths;
    for (const json::Member& m : v.members()) {
        auto text = ZEV_TRY(json::read_string(m.value));
        // emplace would silently keep the first path of a repeated frame. As an error it fails the
        // whole document, and kept then answers none.
        if (paths.contains(m.key)) return std::unexpected(json::Error::custom("duplicate field `" + m.key + "`"));
        paths.emplace(m.key, std::filesystem::path(text));
    }
    return paths;
}

struct ConfirmedFile {
    std::map<std::string, std::filesystem::path> paths;
    std::uint32_t version = 0;
    std::filesystem::path folder;
    provider::KeptUpload upload;
    std::optional<std::uint32_t> press;
    std::optional<Counted> usage;
};

json::Result<ConfirmedFile> read_confirmed_file(const json::Value& v) {
    auto record =
        ZEV_TRY(json::Record::open(v, "ConfirmedFile", {"paths", "version", "folder", "upload", "press", "usage"}));
    ConfirmedFile file;
    // May be missing, which reads as an empty map, whereas version, folder and upload are
    // required.
    file.paths =
        ZEV_TRY(record.or_default("paths", read_paths, json::Result<std::map<std::string, std::filesystem::path>>{}));
    file.version = ZEV_TRY(record.required("version", json::read_u32));
    file.folder = ZEV_TRY(record.required("folder", json::read_string));
    file.upload = ZEV_TRY(record.required("upload", provider::read_kept_upload));
    file.press = ZEV_TRY(record.optional("press", json::read_u32));
    // Goes without ZEV_TRY on purpose of the result type: counts that do not read become none and
    // leave the rest of the upload usable.
    if (const json::Value* usage = record.field("usage")) file.usage = counts_or_none(*usage);
    return file;
}

}  // namespace

// ---- texts ----

std::string queue_text(const std::vector<Queued>& entries) {
    json::Out out = json::Out::object();
    out["version"] = 1;
    json::Out jobs = json::Out::array();
    for (const Queued& q : entries) {
        json::Out one = json::Out::object();
        one["job"] = write_json(q.job);
        one["studio"] = write_json(q.studio);
        one["pressed_at_ms"] = q.pressed_at_ms;
        // A missing press is written as null, so the key stands in every entry.
        one["press"] = q.press ? json::Out(*q.press) : json::Out(nullptr);
        jobs.push_back(std::move(one));
    }
    out["jobs"] = std::move(jobs);
    return json::write_pretty(out);
}

// Returns either the complete text or an error, never part of a text. The members it writes are
// those read_confirmed_file reads.
DiskResult<std::string> confirmed_text(const Prepared& prepared) {
    // The frames come from a std::map, ascending and each once, so they go
    // straight onto the end of the object's member list: its operator[]
    // would look through every member already there for each.
    json::Out paths = json::Out::object();
    json::Out::object_t::Container& members = paths.get_ref<json::Out::object_t&>();
    members.reserve(prepared.paths.size());
    for (const auto& [frame, path] : prepared.paths) {
        // JSON text has to be valid UTF-8, while a native path can hold other bytes. Such a path
        // is refused, not converted, since a converted one would no longer name the same file.
        if (!text::utf8::valid(path.native()))
            return std::unexpected(DiskError::invalid_data("a photo path that is not valid UTF-8"));
        members.emplace_back(frame, json::Out(path.native()));
    }
    if (!text::utf8::valid(prepared.folder.native()))
        return std::unexpected(DiskError::invalid_data("a folder path that is not valid UTF-8"));
    json::Out out = json::Out::object();
    out["paths"] = std::move(paths);
    out["version"] = 1;
    out["folder"] = prepared.folder.native();
    // kept() gives the form that read_kept_upload reads and ConfirmedUpload::from_kept rebuilds
    // from.
    out["upload"] = write_json(prepared.upload.kept());
    out["press"] = prepared.press ? json::Out(*prepared.press) : json::Out(nullptr);
    if (prepared.usage) {
        json::Out counted = json::Out::object();
        counted["studio_id"] = prepared.usage->studio_id;
        counted["usage"] = usage::write_json(prepared.usage->usage);
        out["usage"] = std::move(counted);
    } else {
        out["usage"] = nullptr;
    }
    return json::write_pretty(out);
}

// ---- the queue ----

DiskResult<std::vector<Queued>> read(const jobs::Where& where, std::string_view account) {
    auto folder = ZEV_TRY(account_folder(where, account));
    auto text = ZEV_TRY(read_text(folder / queue_json));
    // Only a missing file is an empty queue here; a file of zero bytes goes on to the parser.
    if (!text) return std::vector<Queued>{};
    return parse_queue(*text);
}

// Does not look at the queue already on disk: entries not in the list are gone afterwards. To
// change a single job, press reads first.
DiskResult<void> write(const jobs::Where& where, std::string_view account, const std::vector<Queued>& entries) {
    auto folder = ZEV_TRY(account_folder(where, account));
    return write_file(folder / queue_json, queue_text(entries));
}

DiskResult<void> press(const jobs::Where& where, std::string_view account, const Queued& entry, std::int64_t now_ms) {
    auto folder = ZEV_TRY(account_folder(where, account));
    const std::filesystem::path file = folder / queue_json;
    // A failed read returns from here, before the file is moved or written.
    auto text = ZEV_TRY(read_text(file));
    std::vector<Queued> entries;
    if (text) {
        // A queue of another version fails here too, so it is set aside in the same way as damaged
        // text.
        auto parsed = parse_queue(*text);
        if (parsed) {
            entries = std::move(*parsed);
        } else {
            // A queue that will not read would otherwise block every press of
            // this login for good: keep its bytes beside it and start afresh.
            std::filesystem::path aside = file;
            aside += ".unreadable-" + std::to_string(now_ms);
            // The move comes before the new queue is written, and a failed move ends the press, so
            // the unreadable text is not written over.
            if (auto moved = fs::rename_synced(file, aside); !moved)
                return std::unexpected(DiskError::other(moved.error().io.message()));
            std::fprintf(stderr, "upload queue %s did not read (%s); set aside as %s and written again\n", file.c_str(),
                         parsed.error().message().c_str(), aside.filename().c_str());
        }
    }
    bool replaced = false;
    for (Queued& q : entries) {
        // Only the first entry for the job is updated. With jobs 5, 7, 9 in the queue, a press of
        // 7 leaves the order as it is, and a press of 8 gives 5, 7, 9, 8.
        if (q.job != entry.job) continue;
        q.studio = entry.studio;
        q.pressed_at_ms = entry.pressed_at_ms;
        q.press = entry.press;
        replaced = true;
        break;
    }
    if (!replaced) entries.push_back(entry);
    return write_file(file, queue_text(entries));
}

// ---- the confirmed upload ----

DiskResult<void> keep(const scan_dir::ScanDir& dir, const Prepared& prepared) {
    // The text is complete before the disk is touched, so a path that is refused leaves an earlier
    // confirmed upload in place.
    auto text = ZEV_TRY(confirmed_text(prepared));
    return write_file(dir.file(confirmed_json), text);
}

DiskResult<std::optional<Prepared>> kept(const scan_dir::ScanDir& dir, const roster::Upload& rules) {
    auto text = ZEV_TRY(read_text(dir.file(confirmed_json)));
    // An empty file is taken as no upload, unlike in the queue, where it goes to the parser.
    if (!text || text->empty()) return std::nullopt;
    auto file = json::read_document(*text, read_confirmed_file);
    if (!file || file->version != 1) return std::nullopt;
    // The file holds the kept form only; the upload is rebuilt under the caller's rules, so the
    // same file can give an upload under one set of rules and none under another.
    auto upload = provider::ConfirmedUpload::from_kept(file->upload, rules);
    if (!upload) return std::nullopt;
    // Filled only after every check has passed, so a caller gets a complete upload or none.
    Prepared prepared;
    prepared.folder = std::move(file->folder);
    prepared.upload = std::move(*upload);
    prepared.paths = std::move(file->paths);
    prepared.press = file->press;
    prepared.usage = std::move(file->usage);
    return std::optional<Prepared>(std::move(prepared));
}

DiskResult<void> forget(const scan_dir::ScanDir& dir) {
    std::error_code removed;
    // The error_code form reports failure without throwing. Calling forget twice is fine, as a
    // file that is already gone counts as success.
    std::filesystem::remove(dir.file(confirmed_json), removed);
    if (removed && removed != std::errc::no_such_file_or_directory)
        return std::unexpected(DiskError::other(removed.message()));
    return {};
}

// The reader's error is dropped, so a caller cannot tell counts that were absent from counts that
// did not read.
std::optional<Counted> counts_or_none(const json::Value& v) {
    auto counted = read_counted(v);
    if (!counted) return std::nullopt;
    return std::move(*counted);
}

// Has two layers of answer: the text { is an error, while 5 parses as JSON but is no Counted and
// gives an empty optional.
json::Result<std::optional<Counted>> counts_or_none(std::string_view text) {
    auto value = ZEV_TRY(json::parse(text));
    return counts_or_none(value);
}

}  // namespace zev::upload::confirm::queue
