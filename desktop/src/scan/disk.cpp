/*
 * Keeps a job's scan directory on disk: the scan file, the photo index, the operator's line files,
 * and their erasing or setting aside. The line files grow by appends, and a later line overrides
 * an earlier one when the photo index or the hidden set is read back. `physical_index_of` folds
 * the photo lines into one row per id, on several threads when the text is large; `logical_of`
 * then parts the visible rows from the hidden ones, and `compact` rewrites the file with one line
 * per row. Errors from the file layer and from JSON are turned into `DiskError`, while the erasing
 * functions answer with `Erased`.
 */
#include "desktop/src/scan/disk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <system_error>
#include <thread>

#include "desktop/src/scan/walk.hpp"
#include "store/fs/erase.hpp"
#include "store/fs/jsonl.hpp"
#include "store/fs/paths.hpp"
#include "core/text/utf8.hpp"
#include "core/support/try.hpp"

namespace zev::scan {

using scan_dir::decisions_jsonl;
using scan_dir::photos_jsonl;
using scan_dir::scan_json;
using scan_dir::ScanDir;
using scan_dir::thumbs_dir;

namespace {

// Encodes the whole batch before anything is written: if the third of five records fails, the
// caller gets an error and the file has gained no line.
template <class T, class Write>
DiskResult<std::string> lines_of(const std::vector<T>& records, Write&& write) {
    std::string buffer;
    try {
        for (const T& record : records) {
            buffer += json::write_compact(write(record));
            buffer += '\n';
        }
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(DiskError::invalid_data(e.what()));
    }
    return buffer;
}

// Looks at the entry itself, not at what a link points to. A link to a directory is therefore no
// directory here, and `clear_regenerable` unlinks it instead of descending into its target.
bool is_directory_entry(const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    auto status = entry.symlink_status(ec);
    return !ec && status.type() == std::filesystem::file_type::directory;
}

}  // namespace

// Keeps a missing file and an interrupted call apart from the rest, so callers can tell them by
// kind without the errno value.
DiskError DiskError::from(const fs::IoError& e) {
    if (e.code() == ENOENT) return DiskError(Kind::not_found, e.message(), false);
    if (e.code() == EINTR) return DiskError(Kind::interrupted, e.message(), false);
    return DiskError(Kind::other, e.message(), false);
}

// Bad content and a failed read arrive in one error type; they part here, so a broken line is not
// taken for a disk fault.
DiskError DiskError::from(const fs::LinesError& e) {
    if (e.kind() == fs::LinesError::Kind::invalid_data) return invalid_data(e.message());
    return from(e.io_error());
}

// Worked out from the rows rather than from `hidden_ids`: with index a, b, c and visible a, c it
// gives b. A hidden id that has no row in the index does not appear.
Index Logical::hidden() const {
    Index out;
    for (const auto& [id, row] : index)
        if (!visible.contains(id)) out.emplace(id, row);
    return out;
}

DiskResult<IndexWriter> IndexWriter::open(const ScanDir& dir) {
    // The directory comes first, since the open below does not succeed in a directory that is not
    // there.
    ZEV_TRY(disk::create_dir(dir.path()));
    auto fd = fs::open_mended(dir.file(scan_dir::photos_jsonl));
    if (!fd) return std::unexpected(DiskError::from(fd.error()));
    return IndexWriter(std::move(*fd));
}

DiskResult<void> IndexWriter::append(const PhotoRow& row) {
    std::string line;
    try {
        // Encoded in full before the write, so a row that cannot be encoded leaves the file as it
        // was.
        line = photo_row::encode(row);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(DiskError::invalid_data(e.what()));
    }
    // The line feed joins the row before the write, so both go out in one call and the next append
    // starts on a line of its own.
    line += '\n';
    if (auto w = fs::write_whole(fd_.get(), line); !w) return std::unexpected(DiskError::from(w.error()));
    return {};
}

namespace disk {

namespace {

// These three files are only ever appended to here, each by its own append function, and read back
// whole by the matching read function.
constexpr std::string_view calibration_jsonl = "calibration.jsonl";
constexpr std::string_view hidden_jsonl = "hidden.jsonl";
constexpr std::string_view screens_jsonl = "screens.jsonl";

// Reads the JSON-lines file `name` of the directory with `decode` (see
// fs::split_lines); a line that does not decode is an invalid-data error
// carrying the decoder's message.
template <class Decode>
auto read_lines(const ScanDir& dir, std::string_view name, Decode&& decode)
    -> DiskResult<std::vector<typename std::invoke_result_t<Decode, std::string_view>::value_type>> {
    auto text = dir.read(name);
    // A failed read is passed on as an error, not turned into an empty list; a caller that takes a
    // missing file for no lines must decide so itself.
    if (!text) return std::unexpected(DiskError::from(text.error()));
    auto records = fs::split_lines(*text, std::forward<Decode>(decode));
    if (!records) return std::unexpected(DiskError::from(records.error()));
    return std::move(*records);
}

}  // namespace

DiskResult<void> create_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    // A directory that already exists is no error, so this can be called before every write.
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(DiskError::from(fs::IoError::from_errno(ec.value())));
    return {};
}

std::optional<ScanFile> read_scan_file(const ScanDir& dir) {
    auto text = dir.read(scan_json);
    // Unreadable, missing and unparsable all come back as none; a caller that must tell them apart
    // has to read the text itself, as `scan` does for its bytes.
    if (!text) return std::nullopt;
    return scan_file::from_text(*text);
}

DiskResult<void> write_scan_file(const ScanDir& dir, const ScanFile& file) {
    if (auto made = create_dir(dir.path()); !made) return made;
    // The text is made before the target is touched, so a scan file that cannot be written as text
    // leaves the one on disk in place.
    auto text = scan_file::to_text(file);
    if (!text) return std::unexpected(DiskError::invalid_data(text.error().message()));
    return write_whole(dir.file(scan_json), *text);
}

DiskResult<void> write_whole(const std::filesystem::path& target, std::string_view bytes) {
    // Goes through the atomic write, so that the old content is replaced as a whole and not
    // overwritten in place.
    if (auto w = fs::atomic_write(target, bytes, 0666); !w) return std::unexpected(DiskError::from(w.error()));
    return {};
}

DiskResult<void> append_lines(const std::filesystem::path& file, std::string_view lines) {
    if (auto a = fs::append_lines(file, lines, false); !a) return std::unexpected(DiskError::from(a.error()));
    return {};
}

DiskResult<void> set_aside(const ScanDir& dir, std::int64_t n) {
    std::filesystem::path plain = dir.path();
    // A path with a trailing slash has no file name: `scans/42/` becomes `scans/42` here, and with
    // n = 7 the target is `scans/42.set-aside-7`, beside the original.
    if (!plain.has_filename()) plain = plain.parent_path();
    // An empty path or a root has no name to extend, so nothing is moved and the call still
    // succeeds.
    if (!plain.has_filename() || plain == plain.root_path()) return {};
    std::string name = text::utf8::lossy(plain.filename().string()) + ".set-aside-" + std::to_string(n);
    std::filesystem::path target = plain.parent_path() / name;
    // The folder is synced after the rename: a crash never brings the set
    // aside scan back under its name.
    auto moved = fs::rename_synced(plain, target);
    if (!moved) {
        // No directory to move means there is nothing to set aside, which is success. This holds
        // for the rename step alone; not found at any other step is reported as an error.
        if (moved.error().step == fs::WriteStep::rename && moved.error().io.not_found()) return {};
        return std::unexpected(DiskError::from(moved.error().io));
    }
    return {};
}

Erased erase(const ScanDir& dir, std::optional<UploadLeft> baseline, const UploadRecord& record, std::int64_t now_ms) {
    // The upload record is asked first, because it has the say over whether the directory may go;
    // after `erase_tree` the answer would come too late.
    if (auto kept = record.keeps(dir, baseline)) return Erased{*kept};
    auto erased = fs::erase_tree(dir.path(), now_ms);
    if (!erased) return Erased{Erased::Failed{erased.error().message()}};
    if (*erased == fs::Erasure::absent) return Erased{Erased::Absent{}};
    return Erased{Erased::Removed{}};
}

// Removes the listed entries and leftover temporaries but leaves the rest of the directory. It
// works in three steps: choose, ask the upload record, remove. A kept record or a failed listing
// therefore ends the call with nothing deleted.
Erased clear_regenerable(const ScanDir& dir, std::optional<UploadLeft> baseline, const UploadRecord& record,
                         std::int64_t now_ms) {
    static constexpr std::string_view exact[] = {"thumbs",
                                                 "rescan-sources",
                                                 "provenance.jsonl",
                                                 "upload.digests.json",
                                                 "source-versions.json",
                                                 "upload.confirmed.json",
                                                 "upload.digests.unreadable.json"};
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.path(), ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return Erased{Erased::Absent{}};
        return Erased{Erased::Failed{fs::IoError::from_errno(ec.value()).message()}};
    }
    // Collected before any removal, so the directory does not change under the iterator. The flag
    // says whether the entry is a directory and needs a tree erase.
    std::vector<std::pair<std::filesystem::path, bool>> chosen;
    for (auto entry = it; entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
        if (ec) return Erased{Erased::Failed{fs::IoError::from_errno(ec.value()).message()}};
        std::string name = text::utf8::lossy(entry->path().filename().string());
        // Temporaries are known by the shape of their name, such as `.tmp1` or `photos.writing`;
        // the other entries must match the list exactly.
        bool wanted = name.starts_with(".tmp") || name.ends_with(".writing");
        for (std::string_view e : exact) wanted = wanted || name == e;
        if (wanted) chosen.emplace_back(entry->path(), is_directory_entry(*entry));
    }
    // An increment that fails turns the iterator into the end iterator, which leaves the loop
    // without another pass, so the error has to be looked at here.
    if (ec) return Erased{Erased::Failed{fs::IoError::from_errno(ec.value()).message()}};
    // With nothing to remove, the upload record is not asked, and the answer is absent even though
    // the directory exists.
    if (chosen.empty()) return Erased{Erased::Absent{}};
    if (auto kept = record.keeps(dir, baseline)) return Erased{*kept};
    std::optional<std::string> first_failure;
    for (const auto& [path, is_dir] : chosen) {
        // A failure does not stop the loop: the remaining entries are still tried and the first
        // message is reported. A file that vanished meanwhile (ENOENT) is no failure.
        if (is_dir) {
            auto erased = fs::erase_tree(path, now_ms);
            if (!erased && !first_failure) first_failure = erased.error().message();
        } else if (::unlink(path.c_str()) != 0 && errno != ENOENT && !first_failure) {
            first_failure = fs::IoError::from_errno(errno).message();
        }
    }
    if (first_failure) return Erased{Erased::Failed{*first_failure}};
    return Erased{Erased::Removed{}};
}

void remove_stray_tiles(const ScanDir& dir) {
    std::error_code ec;
    // Best effort: the error code is dropped. The `rmdir` that follows succeeds on an empty
    // directory alone, so one that holds a scan file or photo lines stays.
    std::filesystem::remove_all(dir.file(thumbs_dir), ec);
    ::rmdir(dir.path().c_str());
}

DiskResult<void> append_decision(const ScanDir& dir, const Decision& decision) {
    auto lines = ZEV_TRY(
        lines_of(std::vector<Decision>{decision}, [](const Decision& d) { return operator_lines::write_json(d); }));
    return append_lines(dir.file(decisions_jsonl), lines);
}

DiskResult<std::vector<Decision>> read_decisions(const ScanDir& dir) {
    return read_lines(dir, decisions_jsonl, operator_lines::decode_decision);
}

DiskResult<void> append_input(const ScanDir& dir, const OperatorInput& input) {
    auto lines = ZEV_TRY(lines_of(std::vector<OperatorInput>{input},
                                  [](const OperatorInput& i) { return operator_lines::write_json(i); }));
    return append_lines(dir.file(calibration_jsonl), lines);
}

DiskResult<std::vector<OperatorInput>> read_inputs(const ScanDir& dir) {
    return read_lines(dir, calibration_jsonl, operator_lines::decode_input);
}

DiskResult<void> append_hidden(const ScanDir& dir, const std::vector<HiddenLine>& lines) {
    auto buffer = ZEV_TRY(lines_of(lines, [](const HiddenLine& h) { return operator_lines::write_json(h); }));
    return append_lines(dir.file(hidden_jsonl), buffer);
}

DiskResult<std::set<std::string>> read_hidden(const ScanDir& dir) {
    auto lines = ZEV_TRY(read_lines(dir, hidden_jsonl, operator_lines::decode_hidden_line));
    // Hiding and showing again are both appended lines, so the last line of a photo counts: true,
    // false leaves it visible, and true, false, true hides it.
    std::map<std::string, bool> last;
    for (HiddenLine& line : lines) last[std::move(line.photo)] = line.hidden;
    std::set<std::string> hidden;
    for (auto& [photo, is_hidden] : last)
        if (is_hidden) hidden.insert(photo);
    return hidden;
}

DiskResult<void> append_screens(const ScanDir& dir, const std::vector<ScreenLine>& lines) {
    // Nothing to add, so the file is neither opened nor created.
    if (lines.empty()) return {};
    auto buffer = ZEV_TRY(lines_of(lines, [](const ScreenLine& s) { return operator_lines::write_json(s); }));
    return append_lines(dir.file(screens_jsonl), buffer);
}

DiskResult<std::vector<ScreenLine>> read_screens(const ScanDir& dir) {
    return read_lines(dir, screens_jsonl, operator_lines::decode_screen_line);
}

// Gives the rows as the file has them, hidden photos included; `logical_of` takes the hidden ones
// out.
DiskResult<Index> read_physical_index(const ScanDir& dir) {
    auto text = dir.read(photos_jsonl);
    if (!text) return std::unexpected(DiskError::from(text.error()));
    return physical_index_of(*text);
}

namespace {

// One piece of lines as one pass over it keeps its rows: by id, a later line
// of an id standing in place of the earlier; how many lines decoded, and
// whether each id came after every id before it.
struct IndexPiece {
    Index rows;
    // Counts repeated ids too, so it exceeds the number of rows when an id occurs more than once.
    std::size_t lines = 0;
    bool in_order = true;
};

DiskResult<IndexPiece> index_piece(std::string_view text) {
    auto rows = fs::split_lines(text, photo_row::decode);
    if (!rows) return std::unexpected(DiskError::from(rows.error()));
    IndexPiece out;
    out.lines = rows->size();
    for (PhotoRow& row : *rows) {
        // The last key is the greatest id so far, so ids a, c, b fail at b. An equal id fails as
        // well, since the order must be strict. Once false, the flag stays false.
        if (out.in_order && !out.rows.empty() && !(std::prev(out.rows.end())->first < row.id)) out.in_order = false;
        // Copied, because the row that holds the id is moved away in the next call.
        std::string id = row.id;
        // The hint at the end makes ascending ids cheap to insert; with other ids the hint merely
        // does not help, and a repeated id gets its later row.
        out.rows.insert_or_assign(out.rows.end(), std::move(id), std::move(row));
    }
    return out;
}

// The pieces of a large file decoded on a few threads, each a piece of whole
// lines (every piece but the last ends with its line feed), and joined in
// file order: the same rows, or the same first failure, as one pass gives.
// What a piece's decoding throws is thrown here, the first piece's first.
DiskResult<IndexPiece> decoded_index(std::string_view text) {
    constexpr std::size_t piece_least = std::size_t{1} << 20;
    const unsigned processors = std::thread::hardware_concurrency();
    // The processor count may be reported as 0 when unknown, which means one pass here; more than
    // four threads are not used.
    const std::size_t most = processors == 0 ? 1 : std::min(processors, 4u);
    // Each piece gets about 1 MiB or more: 3.5 MiB on eight processors gives min(4, 3) = 3 pieces,
    // and a text under 2 MiB is decoded in one pass.
    const std::size_t count = std::min(most, text.size() / piece_least);
    if (count < 2) return index_piece(text);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 1; i < count && start < text.size(); ++i) {
        // Each cut goes to the first line feed at or after its even share. A very long line can
        // push `start` past the next share, hence the maximum; with no line feed left, the rest
        // becomes the last piece.
        const std::size_t lf = text.find('\n', std::max(start, text.size() / count * i));
        if (lf == std::string_view::npos) break;
        pieces.push_back(text.substr(start, lf + 1 - start));
        start = lf + 1;
    }
    // May be empty when the last cut fell on the final line feed; the join below skips a piece
    // without rows.
    pieces.push_back(text.substr(start));
    // Sized before the threads start and not resized after, so each thread writes its own element
    // and no lock is needed.
    std::vector<std::optional<DiskResult<IndexPiece>>> decoded(pieces.size());
    std::vector<std::exception_ptr> thrown(pieces.size());
    const auto decode = [&](std::size_t i) {
        // An exception that escaped a thread's function would end the program, so it is stored and
        // thrown again on the calling thread.
        try {
            decoded[i].emplace(index_piece(pieces[i]));
        } catch (...) {
            thrown[i] = std::current_exception();
        }
    };
    {
        // The threads join when this block ends, so the results read after it are complete.
        std::vector<std::jthread> others;
        std::size_t here = pieces.size();
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            try {
                others.emplace_back(decode, i);
            } catch (const std::system_error&) {
                // When no further thread can be started, this piece and those after it are decoded
                // on the calling thread instead.
                here = i;
                break;
            }
        }
        decode(0);
        for (std::size_t i = here; i < pieces.size(); ++i) decode(i);
    }
    // Looked through in file order, not in order of finishing, so the same input reports the same
    // failure from run to run.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (thrown[i]) std::rethrow_exception(thrown[i]);
        if (!*decoded[i]) return std::move(*decoded[i]);
    }
    IndexPiece whole = std::move(**decoded[0]);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        IndexPiece& piece = **decoded[i];
        whole.lines += piece.lines;
        if (piece.rows.empty()) continue;
        // A piece whose ids all follow the rows so far joins at the end;
        // otherwise each of its rows stands in place of an earlier one of
        // its id, as a later line does. Either way the rows move, not copied.
        const bool after = whole.rows.empty() || std::prev(whole.rows.end())->first < piece.rows.begin()->first;
        // Pieces a, b and b, c are each in order, but b does not come before b, so the whole is
        // not, and the second b replaces the first.
        whole.in_order = whole.in_order && piece.in_order && after;
        while (!piece.rows.empty()) {
            // Taking the node out moves the row without allocating; rows leave in ascending order,
            // so the hint at the end holds in the branch below.
            auto node = piece.rows.extract(piece.rows.begin());
            if (after) {
                whole.rows.insert(whole.rows.end(), std::move(node));
                continue;
            }
            auto placed = whole.rows.insert(std::move(node));
            // The id was already there, so the insert gave the node back; its row replaces the
            // earlier one under the existing key.
            if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
        }
    }
    return whole;
}

}  // namespace

DiskResult<Index> physical_index_of(std::string_view text, bool* compact) {
    auto decoded = decoded_index(text);
    if (!decoded) return std::unexpected(decoded.error());
    // A last line without its line feed counts as out of order, though its row is still kept if it
    // decoded.
    const bool in_order = decoded->in_order && (text.empty() || text.back() == '\n');
    // True when ids rise strictly, none repeats and the text ends with a line feed, so a rewrite
    // by `compact` would drop or reorder no line. It is not set when decoding fails.
    if (compact) *compact = in_order && decoded->rows.size() == decoded->lines;
    return std::move(decoded->rows);
}

DiskResult<void> compact(const ScanDir& dir, const Index& index) {
    std::string buffer;
    try {
        // The map ascends by id and holds each id once, so the written file passes the compact
        // test of `physical_index_of`. The whole text is encoded before the old file is replaced.
        for (const auto& [id, row] : index) {
            buffer += photo_row::encode(row);
            buffer += '\n';
        }
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(DiskError::invalid_data(e.what()));
    }
    return write_whole(dir.file(photos_jsonl), buffer);
}

DiskResult<Logical> logical_of(const ScanDir& dir, Index index) {
    // A failed read of the hidden lines fails the whole view, so hidden photos are not shown by
    // mistake.
    auto hidden = ZEV_TRY(read_hidden(dir));
    Logical view;
    // The index ascends by id, so each visible row goes last.
    for (const auto& [id, row] : index)
        if (!hidden.contains(id)) view.visible.emplace_hint(view.visible.end(), id, row);
    // Moved last, since the loop above still copies rows out of it. `index` keeps all rows, and
    // `visible` holds copies of those not hidden.
    view.index = std::move(index);
    view.hidden_ids = std::move(hidden);
    return view;
}

}  // namespace disk

}  // namespace zev::scan
