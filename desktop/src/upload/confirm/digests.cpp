/*
 * Keeps and recalls the digests cache of a job's scan directory. Writing stores each kept frame's
 * state beside its path, size, time and, where the file still matches, a stamp. Reading tests the
 * document's version, rule and prefix in turn, then judges each frame separately, so a stale one
 * drops out without costing the others. A frame stored with a logical name is checked against the
 * source catalog and a fresh stamp; one without is placed by its path under the folder. The JSON
 * writers and readers must agree on keys and words.
 */
#include "desktop/src/upload/confirm/digests.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "store/fs/files.hpp"
#include "core/support/try.hpp"

namespace zev::upload::confirm {

namespace {

using json::Out;

// Joins a time into one number on writing and splits it on reading, so both directions must use
// the same factor.
constexpr std::uint64_t billion = 1'000'000'000;

// Gives one count of nanoseconds since 1970, so 2 s and 5 ns become 2000000005. There is none when
// the time is absent, earlier than 1970 or too large for 64 bits.
std::optional<std::uint64_t> modified_ns(const std::optional<FileTime::Modified>& m) {
    if (!m || m->s < 0) return std::nullopt;
    auto s = static_cast<std::uint64_t>(m->s);
    // Comparing s with the room left, divided down, finds an overflow before the multiplication
    // below could wrap.
    if (s > (std::numeric_limits<std::uint64_t>::max() - m->ns) / billion) return std::nullopt;
    return s * billion + m->ns;
}

Out size_crc_json(const ledger::SizeCrc& v) { return Out{{"size", v.size}, {"crc", v.crc}}; }

json::Result<ledger::SizeCrc> read_size_crc(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "SizeCrc", {"size", "crc"}));
    auto size = ZEV_TRY(r.required("size", json::read_u64));
    auto crc = ZEV_TRY(r.required("crc", json::read_u32));
    return ledger::SizeCrc{size, crc};
}

// Writes one key or the other, by which read_sent tells the cases apart. A Sent without bytes is
// taken to hold a refusal, which is dereferenced unchecked.
Out sent_json(const naming::Sent& sent) {
    if (const ledger::SizeCrc* b = sent.bytes()) return Out{{"bytes", size_crc_json(*b)}};
    return Out{{"refused", *sent.refused() == ledger::Refusal::code_remains ? "code-remains" : "unreadable"}};
}

json::Result<naming::Sent> read_sent(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "Sent", {"bytes", "refused"}));
    // Bytes win: when that key is present, the refusal is not consulted here.
    if (const json::Value* b = r.field("bytes")) {
        auto bytes = ZEV_TRY(read_size_crc(*b));
        return naming::Sent{bytes};
    }
    auto why = ZEV_TRY(r.required("refused", [](const json::Value& w) {
        // The answer is used as an index into this list, so the order of the words matters: 0 is
        // code-remains, and anything else becomes unreadable below.
        return json::read_variant(w, {"code-remains", "unreadable"}, "enum Refusal");
    }));
    return naming::Sent{why == 0 ? ledger::Refusal::code_remains : ledger::Refusal::unreadable};
}

// One frame as stored. The logical name is absent when the job had no catalog at writing, and the
// stamp when the file could not be vouched for then.
struct KeptFrame {
    std::optional<std::string> logical;
    std::optional<scan_dir::FileStamp> stamp;
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t modified_ns = 0;
    naming::FrameNow now;
};

struct Kept {
    std::uint32_t version = 0;
    std::uint32_t rule = 0;
    std::optional<std::string> prefix;
    std::vector<KeptFrame> frames;
};

json::Result<KeptFrame> read_kept_frame(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(
        v, "KeptFrame", {"logical", "stamp", "path", "size", "modifiedNs", "sha256", "original", "sent"}));
    KeptFrame out;
    auto logical = ZEV_TRY(r.optional("logical", json::read_string));
    out.logical = std::move(logical);
    if (const json::Value* s = r.field("stamp")) {
        auto stamp = ZEV_TRY(scan_dir::file_stamp::read_optional(*s));
        out.stamp = std::move(stamp);
    }
    auto path = ZEV_TRY(r.required("path", json::read_string));
    out.path = std::move(path);
    auto size = ZEV_TRY(r.required("size", json::read_u64));
    out.size = size;
    auto ns = ZEV_TRY(r.required("modifiedNs", json::read_u64));
    out.modified_ns = ns;
    auto sha = ZEV_TRY(r.required("sha256", json::read_string));
    auto original = ZEV_TRY(r.required("original", read_size_crc));
    auto sent = ZEV_TRY(r.required("sent", read_sent));
    out.now = naming::FrameNow{std::move(sha), sent, original};
    return out;
}

json::Result<Kept> read_kept(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "Kept", {"version", "rule", "prefix", "frames"}));
    Kept out;
    auto version = ZEV_TRY(r.required("version", json::read_u32));
    out.version = version;
    // A document without a rule counts as rule 0, which differs from digests_rule, so remembered()
    // answers nothing for it yet leaves the file where it is.
    auto rule = ZEV_TRY(r.or_default("rule", json::read_u32, json::Result<std::uint32_t>(0u)));
    out.rule = rule;
    auto prefix = ZEV_TRY(r.optional("prefix", json::read_string));
    out.prefix = std::move(prefix);
    auto frames =
        ZEV_TRY(r.required("frames", [](const json::Value& f) { return json::read_array(f, read_kept_frame); }));
    out.frames = std::move(frames);
    return out;
}

// Replaces any file set aside earlier. A failed rename is ignored because remembered() answers
// with nothing either way.
void set_aside(const scan_dir::ScanDir& dir) {
    std::error_code ignored;
    std::filesystem::rename(dir.file(digests_file), dir.file(digests_unreadable_file), ignored);
}

std::optional<scan_dir::FileStamp> stamp_now(const std::filesystem::path& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return scan_dir::FileStamp::read(path, status);
}

// Walks the text one sequence at a time, taking the length from the lead byte's high bits. For C3
// A9, C3 >> 5 is 6, so two bytes are expected, and A9 >> 6 is 2, which marks a continuation byte.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A length of 0 means the byte cannot begin a sequence. The second test catches one cut
        // off by the end of the text, before the loop below would read past it.
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

}  // namespace

RememberedFiles remembered(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                           std::optional<std::string_view> prefix) {
    auto text = fs::read_whole(dir.file(digests_file), std::numeric_limits<std::uint64_t>::max());
    if (!text) {
        // A file that does not exist is an ordinary state with nothing to rename; every other read
        // failure sets the file aside.
        if (text.error().fault == fs::ReadFault::io && text.error().io.not_found()) return {};
        set_aside(dir);
        return {};
    }
    auto kept = json::read_document(*text, read_kept);
    if (!kept || kept->version != 1) {
        set_aside(dir);
        return {};
    }
    if (kept->rule != digests_rule) return {};
    // Presence is compared first, so the stored prefix is dereferenced only when both sides have
    // one.
    if (kept->prefix.has_value() != prefix.has_value() || (prefix && *kept->prefix != *prefix)) return {};

    auto catalog = scan::Catalog::read(dir);
    // Null both when the catalog will not read and when there is none. This pointer and those in
    // the map below point into `catalog`, which must stay alive and unchanged while they are used.
    const scan::Catalog* sources = catalog && *catalog ? &**catalog : nullptr;

    // The catalog's first source not held aside, by its photo and path.
    std::map<std::pair<std::string, std::filesystem::path>, const scan::Source*> by_photo_and_path;
    if (sources)
        for (const auto& [name, s] : sources->sources)
            if (!s.held) by_photo_and_path.emplace(std::pair{s.photo, s.path}, &s);

    std::vector<std::pair<std::string, Remembered>> entries;
    for (KeptFrame& frame : kept->frames) {
        std::filesystem::path path(frame.path);
        std::string logical;
        if (frame.logical) {
            // A named frame needs both a catalog and a stamp. Its photo and path must still match
            // a source that is not held and lies under a current root, and the file's stamp must
            // equal the stored one.
            if (!sources || !frame.stamp) continue;
            const scan::Source* source = nullptr;
            if (auto at = by_photo_and_path.find(std::pair{*frame.logical, path}); at != by_photo_and_path.end())
                source = at->second;
            if (!source || !std::any_of(sources->roots.begin(), sources->roots.end(),
                                        [&](const auto& root) { return scan::lies_under(source->path, root); }))
                continue;
            std::optional<scan_dir::FileStamp> now = stamp_now(path);
            if (!now || !(*now == *frame.stamp)) continue;
            logical = *frame.logical;
        } else {
            if (!scan::lies_under(path, folder)) continue;
            // The logical name is the path relative to the folder: /a/b and /a/b/c/d.jpg give
            // c/d.jpg. Both are normalized first so that dots in either do not change the name.
            std::string rest = path.lexically_normal().lexically_relative(folder.lexically_normal()).generic_string();
            // The folder itself gives "." and paths with no relation give an empty one; neither
            // names a frame.
            if (rest.empty() || rest == "." || !valid_utf8(rest)) continue;
            logical = std::move(rest);
        }
        Remembered r;
        r.size = frame.size;
        // Undoes modified_ns(): 2000000005 splits into 2 s and 5 ns.
        r.modified = FileTime::Modified{static_cast<std::int64_t>(frame.modified_ns / billion),
                                        static_cast<std::uint32_t>(frame.modified_ns % billion)};
        r.now = std::move(frame.now);
        entries.emplace_back(std::move(logical), std::move(r));
    }
    // The sort keeps equal names in file order and the assignment below overwrites, so of two
    // frames with one logical name the later in the file wins.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    RememberedFiles out;
    for (auto& [logical, r] : entries) out.insert_or_assign(std::move(logical), std::move(r));
    return out;
}

scan::DiskResult<void> remember_paths(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                                      const std::set<std::string>& keep, const RememberedFiles& states,
                                      std::optional<std::string_view> prefix,
                                      const std::map<std::string, std::filesystem::path>& paths,
                                      const struct timespec& worked_out_from) {
    auto catalog = ZEV_TRY(scan::Catalog::read(dir));
    // Settles for the whole document whether logical names are written, and thereby which checks
    // remembered() will apply to its frames.
    bool with_catalog = catalog.has_value();

    Out frames = Out::array();
    for (const auto& [logical, state] : states) {
        if (!keep.contains(logical)) continue;
        std::optional<std::uint64_t> ns = modified_ns(state.modified);
        // Skipping here also guarantees that state.modified holds a value where it is dereferenced
        // below.
        if (!ns) continue;
        auto given = paths.find(logical);
        std::filesystem::path path = given != paths.end() ? given->second : folder / logical;
        // Stays null unless the file still has the state's size and time and its stamp holds for
        // the reads. The frame is written regardless, but remembered() passes over a named frame
        // without a stamp.
        Out stamp = nullptr;
        struct stat status{};
        if (::stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) == state.size &&
            static_cast<std::int64_t>(status.st_mtim.tv_sec) == state.modified->s &&
            static_cast<std::uint32_t>(status.st_mtim.tv_nsec) == state.modified->ns) {
            if (auto s = scan_dir::FileStamp::read(path, status); s && ::zev::ledger::stamp_holds(*s, worked_out_from))
                stamp = scan_dir::file_stamp::write_json(*s);
        }
        const std::string& path_text = path.native();
        // JSON strings must be UTF-8, so a frame whose path is not goes unremembered.
        if (!valid_utf8(path_text)) continue;
        Out record;
        record["logical"] = with_catalog ? Out(logical) : Out(nullptr);
        record["stamp"] = std::move(stamp);
        record["path"] = path_text;
        record["size"] = state.size;
        record["modifiedNs"] = *ns;
        record["sha256"] = state.now.sha256;
        record["original"] = size_crc_json(state.now.original);
        record["sent"] = sent_json(state.now.sent);
        frames.push_back(std::move(record));
    }
    Out kept;
    kept["version"] = 1;
    kept["rule"] = digests_rule;
    kept["prefix"] = prefix ? Out(std::string(*prefix)) : Out(nullptr);
    kept["frames"] = std::move(frames);
    // Nothing is merged from the previous document: a frame skipped above is gone from the cache
    // after this write.
    return scan::disk::write_whole(dir.file(digests_file), json::write_compact(kept));
}

}  // namespace zev::upload::confirm
