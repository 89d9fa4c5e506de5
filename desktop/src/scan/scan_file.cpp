/*
 * Turns a ScanFile into the text of a job's scan record and back. Writing copies the struct field
 * by field into a JSON object and prints it. Reading has two stages: `decode` checks shape and
 * types and stops at the first error, then `from_text` filters versions and fills in what older or
 * partial records leave out. `state_json` and `read_state` mirror each other through the tables
 * below, so a change to one needs the same change in the other. Nothing is kept between calls.
 */
#include "desktop/src/scan/scan_file.hpp"

#include <limits>

#include "core/support/try.hpp"
#include "desktop/src/scan_dir/tagged_json.hpp"
#include "desktop/src/scan/walk.hpp"
#include "core/text/utf8.hpp"

namespace zev::scan {

namespace json_forms = scan_dir::json_forms;

namespace {

// The order must follow the alternatives of `Persisted::value`: `state_json` indexes this table
// with the variant's index, and `read_state` switches on the position found here. Swapping two
// words would store one state under another's name.
constexpr std::string_view state_words[] = {"bound", "scanning", "paused", "scanned"};
constexpr std::string_view scanning_fields[] = {"started_at_ms"};
constexpr std::string_view paused_fields[] = {"done", "of"};
constexpr std::string_view scanned_fields[] = {"finished_at_ms"};

json::Out state_json(const Persisted& state) {
    json::Out out = json::Out::object();
    // Paused{3, 10} has variant index 2, so it gives "state": "paused" with "done": 3 and "of":
    // 10. Bound adds no key beyond the tag.
    out["state"] = std::string(state_words[state.value.index()]);
    if (const auto* s = std::get_if<Persisted::Scanning>(&state.value)) out["started_at_ms"] = s->started_at_ms;
    if (const auto* p = std::get_if<Persisted::Paused>(&state.value)) {
        out["done"] = p->done;
        out["of"] = p->of;
    }
    if (const auto* s = std::get_if<Persisted::Scanned>(&state.value)) out["finished_at_ms"] = s->finished_at_ms;
    return out;
}

json::Result<Persisted> read_state(const json::Value& v) {
    std::size_t which = ZEV_TRY(json_forms::variant_of(v, "state", state_words, "internally tagged enum Persisted"));
    switch (which) {
        case 0: {
            // A bound state ignores whatever else it carries.
            ZEV_TRY(json_forms::Fields::open(v, "state", "Persisted::Bound", std::span<const std::string_view>{}));
            return Persisted{Persisted::Bound{}};
        }
        case 1: {
            auto f = ZEV_TRY(json_forms::Fields::open(v, "state", "Persisted::Scanning", scanning_fields));
            return Persisted{Persisted::Scanning{ZEV_TRY(f->required("started_at_ms", json::read_i64))}};
        }
        case 2: {
            auto f = ZEV_TRY(json_forms::Fields::open(v, "state", "Persisted::Paused", paused_fields));
            Persisted::Paused p;
            p.done = ZEV_TRY(f->required("done", json::read_u32));
            p.of = ZEV_TRY(f->required("of", json::read_u32));
            return Persisted{p};
        }
        // Position 3, "scanned". A fifth word in the table would also land here until it gets a
        // case of its own.
        default: {
            auto f = ZEV_TRY(json_forms::Fields::open(v, "state", "Persisted::Scanned", scanned_fields));
            return Persisted{Persisted::Scanned{ZEV_TRY(f->required("finished_at_ms", json::read_i64))}};
        }
    }
}

json::Result<Counts> read_counts(const json::Value& v) {
    auto record =
        ZEV_TRY(json::Record::open(v, "Counts", {"photos", "skipped_backups", "skipped_other", "unreadable_dirs"}));
    Counts c;
    c.photos = ZEV_TRY(record.required("photos", json::read_u32));
    c.skipped_backups = ZEV_TRY(record.required("skipped_backups", json::read_u32));
    c.skipped_other = ZEV_TRY(record.required("skipped_other", json::read_u32));
    // The one count that may be absent, read then as 0; a record lacking any of the three above is
    // refused.
    c.unreadable_dirs = ZEV_TRY(record.or_default("unreadable_dirs", json::read_u32, std::uint32_t{0}));
    return c;
}

}  // namespace

namespace scan_file {

json::Result<std::string> to_text(const ScanFile& file) {
    std::string folder = file.folder.string();
    // A POSIX path may hold arbitrary bytes while JSON text must be Unicode, so the check comes
    // before anything is built.
    if (!text::utf8::valid(folder))
        return std::unexpected(json::Error::custom("path contains invalid UTF-8 characters"));
    bool scanned = file.state.scanned() != nullptr;
    json::Out out = json::Out::object();
    out["version"] = file.version;
    out["folder"] = folder;
    out["bound_at_ms"] = file.bound_at_ms;
    out["state"] = state_json(file.state);
    json::Out counts = json::Out::object();
    counts["photos"] = file.counts.photos;
    counts["skipped_backups"] = file.counts.skipped_backups;
    counts["skipped_other"] = file.counts.skipped_other;
    counts["unreadable_dirs"] = file.counts.unreadable_dirs;
    out["counts"] = std::move(counts);
    // An empty optional leaves its key out instead of writing null. This mark is written in every
    // state, unlike the two below.
    if (file.first_scanned_at_ms) out["first_scanned_at_ms"] = *file.first_scanned_at_ms;
    // Because of this, a scanned record with a held time does not come back equal after writing
    // and reading.
    if (file.held_finished_at_ms && !scanned) out["held_finished_at_ms"] = *file.held_finished_at_ms;
    // False is never written; `decode` reads the missing key as false.
    if (file.first_scan && !scanned) out["first_scan"] = true;
    return json::write_pretty(out);
}

json::Result<ScanFile> decode(std::string_view text) {
    json::Value value = ZEV_TRY(json::parse(text));
    auto record = ZEV_TRY(json::Record::open(value, "ScanFile",
                                             {"version", "folder", "bound_at_ms", "state", "counts",
                                              "first_scanned_at_ms", "held_finished_at_ms", "first_scan"}));
    ScanFile file;
    // Stored as found: a record of version 7 decodes here and is turned away only by `from_text`.
    file.version = ZEV_TRY(record.required("version", json::read_u32));
    file.folder = ZEV_TRY(record.required("folder", json::read_string));
    file.bound_at_ms = ZEV_TRY(record.required("bound_at_ms", json::read_i64));
    file.state = ZEV_TRY(record.required("state", read_state));
    file.counts = ZEV_TRY(record.required("counts", read_counts));
    file.first_scanned_at_ms = ZEV_TRY(record.optional("first_scanned_at_ms", json::read_i64));
    file.held_finished_at_ms = ZEV_TRY(record.optional("held_finished_at_ms", json::read_i64));
    file.first_scan = ZEV_TRY(record.or_default("first_scan", json::read_bool, false));
    return file;
}

std::optional<ScanFile> from_text(std::string_view text) {
    auto decoded = decode(text);
    // The error is dropped, so callers cannot tell malformed text from an unsupported version.
    if (!decoded) return std::nullopt;
    ScanFile file = std::move(*decoded);
    // The number is kept, not raised: a version 1 record stays 1, and `to_text` writes 1 again
    // unless the caller changes it.
    if (file.version != 1 && file.version != 2) return std::nullopt;
    // Must run before `first_scan` is settled below. Scanned at 900 with no first mark and
    // `first_scan` true becomes first mark 900, which then turns `first_scan` false.
    if (const auto* s = file.state.scanned(); s && !file.first_scanned_at_ms)
        file.first_scanned_at_ms = s->finished_at_ms;
    file.first_scan = file.first_scan && !file.first_scanned_at_ms;
    return file;
}

}  // namespace scan_file

}  // namespace zev::scan
