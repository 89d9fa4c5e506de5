/*
 * Turns ledger records into compact JSON text and back, and answers two questions about a row:
 * which side holds the written file and which the original. Writing goes from `line_of` through
 * the `write_json` overloads, nested records first becoming objects of their own; reading goes
 * from `row_from_text` or `known_from_text` through the matching reader, which hands back the
 * first failure in place of a record. The two directions share `kind_words` and must agree on key
 * names, or a line written here would not read back. The refusal sentences are made here too.
 */
#include "desktop/src/ledger/rows.hpp"

#include "core/support/try.hpp"

namespace zev::ledger {

// The pointer leads into this row, so it lives no longer than the row does. Null is a normal
// answer, given for a rebased row, and callers have to test for it.
const embed::Fingerprint* LedgerRow::coded_side() const {
    switch (kind) {
        case RowKind::committed:
            return &after;
        case RowKind::restored:
            return &before;
        case RowKind::rebased:
            return nullptr;
    }
    // Reached only by a value outside the enumerators. With no `default` in the switch, a compiler
    // can warn when a new kind is left out.
    return nullptr;
}

// For a write that took a file from digest A to B and a put-back from B to A, the committed row
// answers its before and the restored row its after: A both times, while `coded_side` gives B for
// both.
const embed::Fingerprint& LedgerRow::baseline() const { return kind == RowKind::committed ? before : after; }

std::string FrameRefusal::message() const {
    switch (arm_) {
        case Arm::ChangedSince:
            return "the file changed since it was last written";
        case Arm::NothingToRestore:
            return "nothing was written into this file";
        case Arm::BackupMissing:
            return "the backup of this file's header is missing";
        case Arm::BackupMismatch:
            return "the backup does not restore this file";
        case Arm::BackupExists:
            return "a backup of this file is already there and differs";
        case Arm::TailMoved:
            return "the write moved the picture data";
        case Arm::Embed:
            // `embed_` has a meaning under this arm only; refusals of the other arms are built
            // with `NotJpeg` as a filler.
            return std::string(zev::photo::message(embed_));
        case Arm::Gone:
            return "the file is not where it was";
        case Arm::Io:
            return text_;
    }
    return text_;
}

namespace rows {

namespace {

// Indexed by the value of `RowKind`, so the order must be that of the enum: `rebased` is 2 and
// finds the third word. `read_row` turns a word's position back into the kind; a word put in the
// wrong place would change what rows already on disk mean.
constexpr std::string_view kind_words[] = {"committed", "restored", "rebased"};

json::Result<std::string> read_text(const json::Value& v) { return json::read_string(v); }

}  // namespace

std::string_view kind_word(RowKind kind) { return kind_words[static_cast<std::size_t>(kind)]; }

json::Out write_json(const embed::Fingerprint& f) {
    json::Out out = json::Out::object();
    out["sha256"] = f.sha256;
    out["size"] = f.size;
    out["mtime_ms"] = f.mtime_ms;
    return out;
}

// The keys go in by the order of these statements.
json::Out write_json(const LedgerRow& row) {
    json::Out out = json::Out::object();
    out["photo"] = row.photo;
    out["kind"] = std::string(kind_word(row.kind));
    out["before"] = write_json(row.before);
    out["after"] = write_json(row.after);
    out["scan_sha256"] = row.scan_sha256;
    if (row.backup_key) out["backup_key"] = *row.backup_key;
    if (row.tag_origin) {
        json::Out origin = json::Out::object();
        origin["backup_key"] = row.tag_origin->backup_key;
        origin["codes_sha256"] = row.tag_origin->codes_sha256;
        origin["unknown"] = row.tag_origin->unknown;
        out["tag_origin"] = std::move(origin);
    }
    // An empty digest is still written, since empty and absent differ: `wrote_codes` takes a
    // committed row with an empty one as having put no codes in, and one without the key as having
    // put them in.
    if (row.written_codes_sha256) out["written_codes_sha256"] = *row.written_codes_sha256;
    out["at_ms"] = row.at_ms;
    if (row.review_ms) out["review_ms"] = *row.review_ms;
    // A list that is present but empty is written as `[]`, which keeps it apart from no list at
    // all.
    if (row.subjects) {
        json::Out list = json::Out::array();
        for (std::int64_t s : *row.subjects) list.push_back(s);
        out["subjects"] = std::move(list);
    }
    if (row.header_sha256) out["header_sha256"] = *row.header_sha256;
    if (row.scan_sample_sha256) out["scan_sample_sha256"] = *row.scan_sample_sha256;
    return out;
}

json::Out write_json(const Known& known) {
    json::Out out = json::Out::object();
    out["photo"] = known.photo;
    out["size"] = known.size;
    out["mtime_ms"] = known.mtime_ms;
    out["header_sha256"] = known.header_sha256;
    out["scan_sample_sha256"] = known.scan_sample_sha256;
    out["sha256"] = known.sha256;
    return out;
}

json::Out write_json(const VerifiedVersion& version) {
    json::Out out = json::Out::object();
    out["stamp"] = scan_dir::file_stamp::write_json(version.stamp);
    out["sha256"] = version.sha256;
    return out;
}

std::string line_of(const LedgerRow& row) { return json::write_compact(write_json(row)); }
std::string line_of(const Known& known) { return json::write_compact(write_json(known)); }

json::Result<embed::Fingerprint> read_fingerprint(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "Fingerprint", {"sha256", "size", "mtime_ms"}));
    embed::Fingerprint f;
    f.sha256 = ZEV_TRY(r.required("sha256", read_text));
    f.size = ZEV_TRY(r.required("size", json::read_u64));
    f.mtime_ms = ZEV_TRY(r.required("mtime_ms", json::read_i64));
    return f;
}

json::Result<TagOrigin> read_tag_origin(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "TagOrigin", {"backup_key", "codes_sha256", "unknown"}));
    TagOrigin o;
    o.backup_key = ZEV_TRY(r.required("backup_key", read_text));
    o.codes_sha256 = ZEV_TRY(r.required("codes_sha256", read_text));
    // The writer puts this key in even when false; a line lacking it reads as false instead of
    // being refused.
    o.unknown = ZEV_TRY(r.or_default("unknown", json::read_bool, false));
    return o;
}

json::Result<LedgerRow> read_row(const json::Value& v) {
    // A new field needs its name here, a read below and a line in `write_json`. Read it with
    // `optional` or `or_default`: with `required`, rows already in a ledger without the key would
    // be refused.
    auto r = ZEV_TRY(json::Record::open(
        v, "LedgerRow",
        {"photo", "kind", "before", "after", "scan_sha256", "backup_key", "tag_origin", "written_codes_sha256", "at_ms",
         "review_ms", "subjects", "header_sha256", "scan_sample_sha256"}));
    LedgerRow row;
    row.photo = ZEV_TRY(r.required("photo", read_text));
    const std::size_t kind = ZEV_TRY(
        r.required("kind", [](const json::Value& k) { return json::read_variant(k, kind_words, "enum RowKind"); }));
    // The cast holds because `kind` is a position in `kind_words`, which runs parallel to the
    // enum.
    row.kind = static_cast<RowKind>(kind);
    row.before = ZEV_TRY(r.required("before", read_fingerprint));
    row.after = ZEV_TRY(r.required("after", read_fingerprint));
    row.scan_sha256 = ZEV_TRY(r.required("scan_sha256", read_text));
    row.backup_key = ZEV_TRY(r.optional("backup_key", read_text));
    row.tag_origin = ZEV_TRY(r.optional("tag_origin", read_tag_origin));
    row.written_codes_sha256 = ZEV_TRY(r.optional("written_codes_sha256", read_text));
    row.at_ms = ZEV_TRY(r.required("at_ms", json::read_i64));
    row.review_ms = ZEV_TRY(r.optional("review_ms", json::read_i64));
    row.subjects =
        ZEV_TRY(r.optional("subjects", [](const json::Value& list) { return json::read_array(list, json::read_i64); }));
    row.header_sha256 = ZEV_TRY(r.optional("header_sha256", read_text));
    row.scan_sample_sha256 = ZEV_TRY(r.optional("scan_sample_sha256", read_text));
    return row;
}

// Unlike a ledger row, this record has no optional part: a line missing any one of the six keys is
// refused whole.
json::Result<Known> read_known(const json::Value& v) {
    auto r = ZEV_TRY(
        json::Record::open(v, "Known", {"photo", "size", "mtime_ms", "header_sha256", "scan_sample_sha256", "sha256"}));
    Known k;
    k.photo = ZEV_TRY(r.required("photo", read_text));
    k.size = ZEV_TRY(r.required("size", json::read_u64));
    k.mtime_ms = ZEV_TRY(r.required("mtime_ms", json::read_i64));
    k.header_sha256 = ZEV_TRY(r.required("header_sha256", read_text));
    k.scan_sample_sha256 = ZEV_TRY(r.required("scan_sample_sha256", read_text));
    k.sha256 = ZEV_TRY(r.required("sha256", read_text));
    return k;
}

json::Result<VerifiedVersion> read_version(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "VerifiedVersion", {"stamp", "sha256"}));
    auto stamp = ZEV_TRY(r.required("stamp", scan_dir::file_stamp::read_strict));
    auto sha256 = ZEV_TRY(r.required("sha256", read_text));
    return VerifiedVersion{std::move(stamp), std::move(sha256)};
}

json::Result<LedgerRow> row_from_text(std::string_view line) { return json::read_document(line, read_row); }
json::Result<Known> known_from_text(std::string_view line) { return json::read_document(line, read_known); }

}  // namespace rows

}  // namespace zev::ledger
