#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/catalog_form.hpp"

#include "core/text/sha256.hpp"
#include "desktop/src/ledger/ledger.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "core/support/try.hpp"
#include "store/fs/jsonl.hpp"
#include "store/fs/paths.hpp"
#include "core/text/utf8.hpp"
#include "core/text/quote.hpp"

namespace zev::scan {

namespace file_stamp = scan_dir::file_stamp;
using scan_dir::FileStamp;
using scan_dir::ScanDir;

namespace {

std::vector<std::string> components(const std::filesystem::path& p) {
    std::vector<std::string> out;
    for (const auto& piece : p) {
        std::string text = piece.string();
        if (text.empty() || text == ".") continue;
        out.push_back(std::move(text));
    }
    return out;
}

// A string of the catalog's own parse, taken out of it: the parsed text is
// read once and dropped after the read, so its strings move rather than copy.
json::Result<std::string> take_string(const json::Value& v) {
    if (!v.is_string()) return json::read_string(v);
    return std::move(const_cast<std::string&>(v.as_string()));
}

json::Result<std::filesystem::path> take_path(const json::Value& v) {
    return std::filesystem::path(ZEV_TRY(take_string(v)));
}

json::Result<Source> read_source(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "Source", {"path", "photo", "digest", "held", "available", "stamp"}));
    Source s;
    s.path = ZEV_TRY(record.required("path", take_path));
    s.photo = ZEV_TRY(record.required("photo", take_string));
    s.digest = ZEV_TRY(record.required("digest", take_string));
    s.held = ZEV_TRY(record.required("held", json::read_bool));
    s.available = ZEV_TRY(record.required("available", json::read_bool));
    if (const json::Value* stamp = record.field("stamp")) s.stamp = ZEV_TRY(file_stamp::read_optional(*stamp));
    return s;
}

json::Result<std::map<std::string, Source>> read_sources(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
    std::map<std::string, Source> out;
    // Written in name order: each entry goes in at the end without a search.
    for (const json::Member& m : v.members()) out.insert_or_assign(out.end(), m.key, ZEV_TRY(read_source(m.value)));
    return out;
}

json::Result<std::map<std::string, std::set<std::string>>> read_equivalents(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
    std::map<std::string, std::set<std::string>> out;
    for (const json::Member& m : v.members()) {
        auto digests = ZEV_TRY(json::read_array(m.value, json::read_string));
        out.insert_or_assign(out.end(), m.key, std::set<std::string>(digests.begin(), digests.end()));
    }
    return out;
}

json::Result<std::filesystem::path> read_path(const json::Value& v) {
    return std::filesystem::path(ZEV_TRY(json::read_string(v)));
}

}  // namespace

std::expected<LedgerRows, std::string> LedgerRowsOnDisk::latest_rows(const ScanDir& dir) const {
    auto rows = ledger::Ledger::of(dir).latest_rows();
    if (!rows) return std::unexpected(rows.error().message());
    LedgerRows out;
    for (const auto& [path, row] : *rows)
        out.insert_or_assign(row.photo, LedgerDigests{row.before.sha256, row.after.sha256});
    return out;
}

bool lies_under(const std::filesystem::path& path, const std::filesystem::path& folder) {
    return fs::lies_within(path, folder);
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a) == components(b);
}

bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) { return components(a) < components(b); }

std::vector<std::string> path_key(const std::filesystem::path& p) { return components(p); }

std::string source_name(const std::filesystem::path& path, const std::filesystem::path& first_folder) {
    if (lies_under(path, first_folder)) {
        // A normal path's name is its text after the folder's (a "/" is never
        // part of an invalid UTF-8 sequence, so replacing by parts or whole
        // gives the same).
        const std::string& p_text = path.native();
        const std::string& f_text = first_folder.native();
        if (fs::is_plain_path(p_text) && fs::is_plain_path(f_text)) {
            const std::size_t skip = f_text == "/" ? 1 : std::min(p_text.size(), f_text.size() + 1);
            return text::utf8::lossy(std::string_view(p_text).substr(skip));
        }
        auto p = components(path.lexically_normal());
        auto f = components(first_folder.lexically_normal());
        std::string name;
        for (std::size_t i = f.size(); i < p.size(); ++i) {
            if (!name.empty()) name += '/';
            name += text::utf8::lossy(p[i]);
        }
        // Only "/" separates here: a backslash is part of a file's name, so
        // "a\b.jpg" and "a/b.jpg" stay two sources.
        return name;
    }
    std::string folder = text::utf8::lossy(path.parent_path().filename().string());
    std::string file = text::utf8::lossy(path.filename().string());
    return "@" + text::sha256::hex_of(text::utf8::lossy(path.string())) + "/" + folder + "/" + file;
}

namespace catalog {

namespace {

// Appends `text` as a JSON string the way the compact writer writes one
// (quote, backslash and control characters escaped, everything else as it
// is); text that is not UTF-8 gives the writer's own refusal.
json::Result<void> put_string(std::string& out, std::string_view text, bool is_path = false) {
    // One pass tells the usual text (ASCII with nothing to escape) from the
    // rest: it goes in whole, without a check of its encoding.
    static constexpr auto usual = [] {
        std::array<bool, 256> table{};
        for (int byte = 0x20; byte < 0x80; ++byte) table[static_cast<std::size_t>(byte)] = byte != 0x22 && byte != 0x5C;
        return table;
    }();
    const bool unescaped =
        std::all_of(text.begin(), text.end(), [](char ch) { return usual[static_cast<unsigned char>(ch)]; });
    const bool ascii = unescaped || std::all_of(text.begin(), text.end(),
                                                [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (!ascii && !text::utf8::valid(text)) {
        if (is_path) return std::unexpected(json::Error::custom("path contains invalid UTF-8 characters"));
        try {
            (void)json::write_compact(json::Out(std::string(text)));
        } catch (const nlohmann::json::exception& e) {
            return std::unexpected(json::Error::custom(e.what()));
        }
    }
    text::quote::append(out, text, text::quote::Style::json);
    return {};
}

json::Result<void> put_path(std::string& out, const std::filesystem::path& p) {
    return put_string(out, p.native(), true);
}

template <class N>
void put_number(std::string& out, N n) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}

// A stamp as the compact writer writes its JSON form; a unix stamp, the one
// nearly every source holds, straight to text.
void put_stamp(std::string& out, const std::optional<FileStamp>& stamp) {
    if (!stamp) {
        out += "null";
        return;
    }
    const auto* u = std::get_if<FileStamp::Unix>(&stamp->value);
    if (!u) {
        out += json::write_compact(file_stamp::write_json(*stamp));
        return;
    }
    out += "{\"kind\":\"unix\",\"device\":";
    put_number(out, u->device);
    out += ",\"inode\":";
    put_number(out, u->inode);
    out += ",\"changed_s\":";
    put_number(out, u->changed_s);
    out += ",\"changed_ns\":";
    put_number(out, u->changed_ns);
    out.push_back('}');
}

}  // namespace

// Written straight to text, in the order and form the compact writer gives
// the same document: a catalog holds a member per source, and building the
// whole document first cost more than the rest of a rescan.
namespace {

// Renders the text into `out` piece by piece: `emit` is handed `out` each
// time a source or an equivalent takes it past `chunk` bytes, and once at the
// end; it answers false to stop early (then so does this, with false).
template <class Emit>
json::Result<bool> render(const Catalog& c, std::string& out, std::size_t chunk, Emit&& emit) {
    out += "{\"version\":" + std::to_string(c.version) + ",\"roots\":[";
    for (std::size_t i = 0; i < c.roots.size(); ++i) {
        if (i > 0) out.push_back(',');
        ZEV_TRY(put_path(out, c.roots[i]));
    }
    out += "],\"first_folder\":";
    ZEV_TRY(put_path(out, c.first_folder));
    out += ",\"sources\":{";
    bool first = true;
    for (const auto& [name, s] : c.sources) {
        if (!first) out.push_back(',');
        first = false;
        ZEV_TRY(put_string(out, name));
        out += ":{\"path\":";
        ZEV_TRY(put_path(out, s.path));
        out += ",\"photo\":";
        ZEV_TRY(put_string(out, s.photo));
        out += ",\"digest\":";
        ZEV_TRY(put_string(out, s.digest));
        out += s.held ? ",\"held\":true" : ",\"held\":false";
        out += s.available ? ",\"available\":true" : ",\"available\":false";
        out += ",\"stamp\":";
        put_stamp(out, s.stamp);
        out.push_back('}');
        if (out.size() >= chunk && !emit(out)) return false;
    }
    out += "},\"equivalents\":{";
    first = true;
    for (const auto& [photo, digests] : c.equivalents) {
        if (!first) out.push_back(',');
        first = false;
        ZEV_TRY(put_string(out, photo));
        out += ":[";
        bool first_digest = true;
        for (const auto& d : digests) {
            if (!first_digest) out.push_back(',');
            first_digest = false;
            ZEV_TRY(put_string(out, d));
        }
        out.push_back(']');
        if (out.size() >= chunk && !emit(out)) return false;
    }
    out += "},\"revision\":" + std::to_string(c.revision) + "}";
    return emit(out);
}

}  // namespace

json::Result<std::string> to_text(const Catalog& c) {
    std::string out;
    out.reserve(256 + c.sources.size() * 512);
    ZEV_TRY(render(c, out, std::string::npos, [](const std::string&) { return true; }));
    return out;
}

// Rendered a piece at a time into a small buffer and compared as it goes: a
// catalog that matches its file costs no second copy of the whole text.
json::Result<bool> same_text(const Catalog& c, std::string_view text) {
    constexpr std::size_t chunk = std::size_t{64} * 1024;
    std::string piece;
    piece.reserve(2 * chunk);
    std::size_t at = 0;
    const bool whole = ZEV_TRY(render(c, piece, chunk, [&](std::string& out) {
        if (text.substr(at, out.size()) != out) return false;
        at += out.size();
        out.clear();
        return true;
    }));
    return whole && at == text.size();
}

std::string key_of(const std::filesystem::path& path) {
    // Walked paths are already in normal form: no need to normalise them again.
    if (fs::is_plain_path(path.native())) return path.native();
    return path.lexically_normal().string();
}

bool under_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots) {
    return std::any_of(roots.begin(), roots.end(), [&](const auto& root) { return lies_under(path, root); });
}

json::Result<Catalog> from_text(std::string_view text) {
    if (auto quick = read_written_form(text)) return std::move(*quick);
    return read_strictly(text);
}

json::Result<Catalog> read_strictly(std::string_view text) {
    json::Value value = ZEV_TRY(json::parse(text));
    auto record = ZEV_TRY(json::Record::open(
        value, "Catalog", {"version", "roots", "first_folder", "sources", "equivalents", "revision"}));
    Catalog c;
    c.version = ZEV_TRY(record.required("version", json::read_u32));
    c.roots = ZEV_TRY(record.required("roots", [](const json::Value& v) { return json::read_array(v, read_path); }));
    c.first_folder = ZEV_TRY(record.required("first_folder", read_path));
    c.sources = ZEV_TRY(record.required("sources", read_sources));
    c.equivalents = ZEV_TRY(record.required("equivalents", read_equivalents));
    c.revision = ZEV_TRY(record.required("revision", json::read_u64));
    return c;
}

}  // namespace catalog

DiskResult<Catalog> Catalog::of(const ScanDir& dir, const ScanFile& file) {
    auto read_back = ZEV_TRY(read(dir));
    if (read_back) return std::move(*read_back);
    Catalog fresh;
    fresh.roots = {file.folder};
    fresh.first_folder = file.folder;
    return fresh;
}

DiskResult<std::optional<Catalog>> Catalog::read(const ScanDir& dir) {
    auto text = dir.read(scan_dir::sources_json);
    if (!text) return std::unexpected(DiskError::from(text.error()));
    struct stat st{};
    if (text->empty() && ::stat(dir.file(scan_dir::sources_json).c_str(), &st) != 0) return std::optional<Catalog>{};
    auto decoded = ZEV_TRY(catalog::from_stored_text(*text));
    return std::optional<Catalog>{std::move(decoded)};
}

DiskResult<Catalog> catalog::from_stored_text(std::string_view text) {
    auto decoded = from_text(text);
    if (!decoded) {
        if (json::is_eof(decoded.error().fault()))
            return std::unexpected(DiskError::unexpected_end(decoded.error().message()));
        return std::unexpected(DiskError::invalid_data(decoded.error().message()));
    }
    if (decoded->version != 1) return std::unexpected(DiskError::other("unrecognized source catalog"));
    return std::move(*decoded);
}

bool Catalog::add(const std::filesystem::path& folder) {
    for (const auto& root : roots)
        if (lies_under(folder, root)) return false;
    std::erase_if(roots, [&](const std::filesystem::path& root) { return lies_under(root, folder); });
    roots.push_back(folder);
    revision += 1;
    return true;
}

DiskResult<void> Catalog::keep(const ScanDir& dir) const { return catalog::keep_text(dir, catalog::to_text(*this)); }

namespace catalog {

DiskResult<void> keep_text(const ScanDir& dir, const json::Result<std::string>& text, const ScanFile* scan_file) {
    if (auto made = disk::create_dir(dir.path()); !made) return made;
    if (auto file = scan_file ? std::optional<ScanFile>(*scan_file) : disk::read_scan_file(dir)) {
        file->version = 2;
        if (auto written = disk::write_scan_file(dir, *file); !written) return written;
    }
    if (!text) return std::unexpected(DiskError::invalid_data(text.error().message()));
    return disk::write_whole(dir.file(scan_dir::sources_json), *text);
}

}  // namespace catalog

bool Catalog::attached(const Source& source) const {
    for (const auto& root : roots)
        if (lies_under(source.path, root)) return true;
    return false;
}

std::vector<std::filesystem::path> Catalog::paths(std::string_view photo) const {
    std::vector<std::filesystem::path> out;
    for (const auto& [name, s] : sources)
        if (s.photo == photo && !s.held && attached(s)) out.push_back(s.path);
    return out;
}

std::map<std::string, std::vector<std::filesystem::path>, std::less<>> Catalog::paths_by_photo() const {
    std::map<std::string, std::vector<std::filesystem::path>, std::less<>> out;
    for (const auto& [photo, path] : paths_in_photo_order())
        out.try_emplace(out.end(), std::string(photo))->second.push_back(*path);
    return out;
}

std::vector<std::pair<std::string_view, const std::filesystem::path*>> Catalog::paths_in_photo_order() const {
    std::vector<std::pair<std::string_view, const std::filesystem::path*>> out;
    out.reserve(sources.size());
    for (const auto& [name, s] : sources)
        if (!s.held && attached(s)) out.emplace_back(s.photo, &s.path);
    std::ranges::stable_sort(out, std::less<>{}, [](const auto& entry) { return entry.first; });
    return out;
}

const Source* Catalog::selected(std::string_view photo) const {
    const Source* best = nullptr;
    bool best_missing = true;
    for (const auto& [name, s] : sources) {
        if (s.photo != photo || s.held || !attached(s)) continue;
        struct stat st{};
        bool missing = !(s.available && ::stat(s.path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        if (!best || (missing < best_missing) || (missing == best_missing && path_less(s.path, best->path))) {
            best = &s;
            best_missing = missing;
        }
    }
    return best;
}

}  // namespace zev::scan
