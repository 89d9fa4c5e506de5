/*
 * Turns one row of an upload record into compact JSON and back. write_row puts the time and the
 * kind word into an object and lets Writer add the event's own fields beside them; read_row reads
 * the time, looks up the kind word and hands the same object to read_event. The word tables join
 * the two directions: a word's position is a variant index or enum value, so tables, types and
 * case numbers must keep one order. False flags and some empty lists are left out on writing and
 * come back as defaults. The first failed read ends the row with its error.
 */
#include "desktop/src/upload_record/row.hpp"

#include <fmt/format.h>

#include <array>

#include "core/support/try.hpp"

namespace zev::upload::ledger {

namespace {

using json::Out;
using json::Record;
using json::Result;
using json::Value;
using ledger::read_cause;
using ledger::read_remedy;
using ledger::read_tag;
using ledger::write_cause;
using ledger::write_remedy;

// A word's position is the index of its event in Event::Kinds. kind() looks the word up by that
// index and read_event switches on the same number, so "stored" at position 16 must be both the
// seventeenth alternative and case 16. Changing a word leaves rows already written with the old
// one without a match.
constexpr std::array<std::string_view, 22> kind_names = {
    "begun",  "ended",     "planned", "named",  "sending",       "answered", "failed",   "adopted",
    "filed",  "read-back", "refused", "to-fix", "read-back-due", "gone",     "fix-seen", "moved",
    "stored", "fix-done",  "spent",   "let-go", "stopped",       "cleared",
};
// Compares sizes alone: an event type added without growing the table stops the build, but two
// swapped words would compile and mislabel rows.
static_assert(kind_names.size() == std::variant_size_v<Event::Kinds>);

// Positions are the alternatives of FailedWhy, and read_failed_why switches on them: 0, 3 and 5
// carry a status, 1 carries a refusal, and the rest are the word alone.
constexpr std::array<std::string_view, 8> failure_names = {
    "refused",        "not-sent",       "unreadable", "not-filed", "filings-will-not-read",
    "never-answered", "did-not-settle", "unplaced",
};
static_assert(failure_names.size() == std::variant_size_v<decltype(FailedWhy::value)>);

// Fix is a variant, so its words go by index. The three tables after it go by enum value, with a
// cast on writing and read_word on reading, so a new enum value needs its word at the same
// position.
constexpr std::array<std::string_view, 4> fix_names = {"move", "replace-code", "delete", "maybe-duplicate"};
constexpr std::array<std::string_view, 2> refusal_names = {"code-remains", "unreadable"};
constexpr std::array<std::string_view, 2> settled_names = {"read-back", "discarded"};
constexpr std::array<std::string_view, 4> wrong_names = {"filed-under-somebody-else", "in-another-album",
                                                         "no-longer-delivered", "kind-changed"};

// ---- writing ----

Out size_crc(const SizeCrc& v) {
    Out out = Out::object();
    out["size"] = v.size;
    out["crc"] = v.crc;
    return out;
}

Out passwords(const std::vector<PasswordId>& ids) {
    Out out = Out::array();
    for (PasswordId id : ids) out.push_back(id.value);
    return out;
}

}  // namespace

// Stands outside the unnamed namespace, like read_failed_why, so that other source files can call
// it. A NotFiled with status 503 gives {"failure":"not-filed","status":503}.
Out write_failed_why(const FailedWhy& why) {
    Out out = Out::object();
    out["failure"] = failure_names[why.value.index()];
    std::visit(
        [&](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            // Arms with no fields match neither test and leave the object with just its failure
            // word.
            if constexpr (std::is_same_v<T, FailedWhy::Refused> || std::is_same_v<T, FailedWhy::NotFiled> ||
                          std::is_same_v<T, FailedWhy::NeverAnswered>) {
                out["status"] = arm.status;
            } else if constexpr (std::is_same_v<T, FailedWhy::NotSent>) {
                out["refusal"] = refusal_names[static_cast<std::size_t>(arm.refusal)];
            }
        },
        why.value);
    return out;
}

namespace {

// The reason is nested under "why" as an object of its own, unlike a fix, which is written flat
// into its row. Empty passwords and a false group are left out, and read_failed_frame fills them
// in again.
Out failed_frame(const FailedFrame& f) {
    Out out = Out::object();
    out["frame"] = f.frame;
    out["why"] = write_failed_why(f.why);
    if (!f.passwords.empty()) out["passwords"] = passwords(f.passwords);
    if (f.group) out["group"] = true;
    return out;
}

// A missing album is left out, while one that is set is written even if its text is empty, so the
// two stay distinct in the row.
Out about(const FixAbout& a) {
    Out out = Out::object();
    if (!a.filed.empty()) out["filed"] = passwords(a.filed);
    if (!a.wanted.empty()) out["wanted"] = passwords(a.wanted);
    if (a.group) out["group"] = true;
    if (a.album) out["album"] = *a.album;
    if (a.belongs_in) out["belongs_in"] = *a.belongs_in;
    return out;
}

// Adds to the caller's object instead of making one, so the fix's keys stand beside frame and
// photo in the row. A Move from 12 to 15 adds "fix":"move", "from":12 and "to":15; a
// MaybeDuplicate adds its word alone. read_fix must therefore be given the whole row.
void write_fix(Out& out, const Fix& fix) {
    out["fix"] = fix_names[fix.value.index()];
    std::visit(
        [&](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, Fix::Move> || std::is_same_v<T, Fix::ReplaceCode>) {
                out["from"] = arm.from.value;
                out["to"] = arm.to.value;
            } else if constexpr (std::is_same_v<T, Fix::Delete>) {
                out["why"] = wrong_names[static_cast<std::size_t>(arm.why)];
            }
        },
        fix.value);
}

// Holds one overload per event type, so an event added to Event::Kinds without one does not
// compile. write_row has already set at_ms and kind in the same object, so no event field may use
// either key.
struct Writer {
    Out& out;
    void operator()(const Event::Begun& e) {
        // An unknown count leaves the key out, which keeps it apart from a count of 0.
        if (e.frames) out["frames"] = *e.frames;
    }
    void operator()(const Event::Ended& e) {
        out["how"] = settled_names[static_cast<std::size_t>(e.how)];
        // This list holds plain strings, while failures pairs each frame with its reason. Either
        // one is left out when empty and reads back as an empty list.
        if (!e.failed.empty()) out["failed"] = e.failed;
        if (!e.failures.empty()) {
            Out list = Out::array();
            for (const FailedFrame& f : e.failures) list.push_back(failed_frame(f));
            out["failures"] = std::move(list);
        }
    }
    void operator()(const Event::Planned& e) {
        out["bytes"] = e.bytes;
        // Kept as a list of pairs and not as an object keyed by password: JSON keys are strings,
        // and a list also keeps the order and any repeated password.
        if (!e.subjects.empty()) {
            Out list = Out::array();
            for (const SubjectOf& s : e.subjects) {
                Out pair = Out::object();
                pair["password"] = s.password.value;
                pair["subject"] = s.subject.value;
                list.push_back(std::move(pair));
            }
            out["subjects"] = std::move(list);
        }
    }
    void operator()(const Event::Named& e) {
        out["frame"] = e.frame;
        out["album"] = e.album.value;
        out["name"] = e.name;
    }
    void operator()(const Event::Sending& e) {
        out["frame"] = e.frame;
        out["album"] = e.album.value;
        out["name"] = e.name;
        out["sha256"] = e.sha256;
        out["sent"] = size_crc(e.sent);
        out["original"] = size_crc(e.original);
        // A send that replaces nothing says so with null, whereas a missing order or album_name is
        // left out. All three are read back as optional.
        out["replacing"] = e.replacing ? Out(e.replacing->text()) : Out(nullptr);
        if (e.order) out["order"] = *e.order;
        if (e.album_name) out["album_name"] = *e.album_name;
    }
    void operator()(const Event::Answered& e) { frame_photo(e.frame, e.photo); }
    void operator()(const Event::Failed& e) {
        out["frame"] = e.frame;
        // Flags are written only when true. read_flag takes a missing key as false, so a failed
        // row with just its frame means the attempt was not cut.
        if (e.cut) out["cut"] = true;
    }
    void operator()(const Event::Adopted& e) {
        out["frame"] = e.frame;
        out["album"] = e.album.value;
        out["name"] = e.name;
        out["photo"] = e.photo.text();
        out["sha256"] = e.sha256;
        out["sent"] = size_crc(e.sent);
        out["original"] = size_crc(e.original);
        if (e.ours) out["ours"] = true;
    }
    void operator()(const Event::Filed& e) {
        frame_photo(e.frame, e.photo);
        // Written even when empty, and required on reading, so that an empty set of passwords is
        // stated outright. The lists in failures and about are treated the other way and vanish
        // when empty.
        out["passwords"] = passwords(e.passwords);
    }
    void operator()(const Event::ReadBack& e) {
        frame_photo(e.frame, e.photo);
        out["passwords"] = passwords(e.passwords);
    }
    void operator()(const Event::Refused& e) {
        out["frame"] = e.frame;
        out["sha256"] = e.sha256;
        out["why"] = refusal_names[static_cast<std::size_t>(e.why)];
    }
    void operator()(const Event::ToFix& e) {
        frame_photo(e.frame, e.photo);
        out["name"] = e.name;
        write_fix(out, e.fix);
        if (!e.about.empty()) out["about"] = about(e.about);
    }
    void operator()(const Event::ReadBackDue& e) {
        frame_photo(e.frame, e.photo);
        if (e.mismatch) out["mismatch"] = true;
    }
    void operator()(const Event::Gone& e) { frame_photo(e.frame, e.photo); }
    void operator()(const Event::FixSeen& e) { frame_photo(e.frame, e.photo); }
    void operator()(const Event::Moved& e) {
        frame_photo(e.frame, e.photo);
        out["album"] = e.album.value;
        out["name"] = e.name;
        if (e.adopted) out["adopted"] = true;
    }
    void operator()(const Event::Stored& e) {
        frame_photo(e.frame, e.photo);
        out["sent"] = size_crc(e.sent);
        out["stored"] = size_crc(e.stored);
    }
    void operator()(const Event::FixDone& e) { frame_photo(e.frame, e.photo); }
    void operator()(const Event::Spent& e) {
        out["bytes"] = e.bytes;
        out["active_ms"] = e.active_ms;
    }
    void operator()(const Event::LetGo& e) {
        out["to_fix"] = e.to_fix;
        out["failed"] = e.failed;
    }
    void operator()(const Event::Stopped& e) {
        out["remedy"] = write_remedy(e.remedy);
        out["cause"] = write_cause(e.cause);
    }
    // Has no fields, so the row is its time and kind alone; the overload must still exist for
    // std::visit to compile.
    void operator()(const Event::Cleared&) {}

    // Gives the events that use it the same two keys, which their readers ask for by name. The
    // photo id goes out as text and comes back through PhotoId::parse in read_photo.
    void frame_photo(const std::string& frame, const PhotoId& photo) {
        out["frame"] = frame;
        out["photo"] = photo.text();
    }
};

// ---- reading ----

Result<PhotoId> read_photo(const Value& v) {
    // The type is checked before the text is taken, so a number here is reported as a wrong type,
    // and a string that does not parse as a photo id gets an error of its own.
    if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
    auto id = PhotoId::parse(v.as_string());
    if (!id) return std::unexpected(json::Error::custom("not a photo id"));
    return *id;
}

// Album and password ids are plain integers in the row, wrapped in their own types here so that
// one cannot be passed for the other. No range is checked beyond what a signed 64-bit integer
// holds.
Result<AlbumId> read_album(const Value& v) { return AlbumId{ZEV_TRY(json::read_i64(v))}; }
Result<PasswordId> read_password(const Value& v) { return PasswordId{ZEV_TRY(json::read_i64(v))}; }
Result<std::vector<PasswordId>> read_passwords(const Value& v) { return json::read_array(v, read_password); }
Result<std::vector<std::string>> read_strings(const Value& v) { return json::read_array(v, json::read_string); }

// Turns a word into the enum value equal to its position: "discarded" is at 1 in settled_names and
// becomes the Settled value 1. This holds only for enums numbered from 0 without gaps, in table
// order.
template <class E, std::size_t N>
Result<E> read_word(const Value& v, const std::array<std::string_view, N>& names, std::string_view what) {
    return static_cast<E>(ZEV_TRY(json::read_variant(v, names, what)));
}

Result<Refusal> read_refusal(const Value& v) { return read_word<Refusal>(v, refusal_names, "enum Refusal"); }

// Zero fits the type but is refused, so an order that is present is at least 1. Having no order is
// expressed by leaving the key out, never by 0.
Result<std::uint32_t> read_order(const Value& v) {
    auto n = ZEV_TRY(json::read_u32(v));
    if (n == 0) return std::unexpected(json::Error::custom("invalid value: integer `0`, expected a nonzero u32"));
    return n;
}

// Record in this file is the JSON field reader, not the replayed upload record of the same name.
// Both fields are required, so a size without its checksum fails the row.
Result<SizeCrc> read_size_crc(const Value& v) {
    auto r = ZEV_TRY(Record::open(v, "SizeCrc", {"size", "crc"}));
    auto size = ZEV_TRY(r.required("size", json::read_u64));
    auto crc = ZEV_TRY(r.required("crc", json::read_u32));
    return SizeCrc{size, crc};
}

Result<SubjectOf> read_subject_of(const Value& v) {
    auto r = ZEV_TRY(Record::open(v, "SubjectOf", {"password", "subject"}));
    auto password = ZEV_TRY(r.required("password", read_password));
    auto subject = ZEV_TRY(r.required("subject", json::read_i64));
    return SubjectOf{password, SubjectId{subject}};
}

// The counterpart of writing flags only when true. A key that is present still goes through
// read_bool, so the default covers absence and not a value of the wrong type.
Result<bool> read_flag(const Record& r, std::string_view key) { return r.or_default(key, json::read_bool, false); }

}  // namespace

// The failure word is read first because it decides which other field the object must have.
Result<FailedWhy> read_failed_why(const Value& v) {
    auto index = ZEV_TRY(read_tag(v, "failure", failure_names, "FailedWhy"));
    // A lambda, so that the status is asked for only in the three cases that carry one. Read up
    // front, it would turn {"failure":"unreadable"} into an error for a missing field.
    auto status = [&]() -> Result<std::uint16_t> {
        auto r = ZEV_TRY(Record::open(v, "FailedWhy", {"status"}));
        return r.required("status", json::read_u16);
    };
    switch (index) {
        case 0: {
            auto code = ZEV_TRY(status());
            return FailedWhy{FailedWhy::Refused{code}};
        }
        case 1: {
            auto r = ZEV_TRY(Record::open(v, "NotSent", {"refusal"}));
            auto refusal = ZEV_TRY(r.required("refusal", read_refusal));
            return FailedWhy{FailedWhy::NotSent{refusal}};
        }
        case 2:
            return FailedWhy{FailedWhy::Unreadable{}};
        case 3: {
            auto code = ZEV_TRY(status());
            return FailedWhy{FailedWhy::NotFiled{code}};
        }
        case 4:
            return FailedWhy{FailedWhy::FilingsWillNotRead{}};
        case 5: {
            auto code = ZEV_TRY(status());
            return FailedWhy{FailedWhy::NeverAnswered{code}};
        }
        case 6:
            return FailedWhy{FailedWhy::DidNotSettle{}};
        // Index 7, "unplaced". A ninth failure needs a case of its own, or it would be read as
        // Unplaced.
        default:
            return FailedWhy{FailedWhy::Unplaced{}};
    }
}

namespace {

Result<FailedFrame> read_failed_frame(const Value& v) {
    auto r = ZEV_TRY(Record::open(v, "FailedFrame", {"frame", "why", "passwords", "group"}));
    FailedFrame out;
    out.frame = ZEV_TRY(r.required("frame", json::read_string));
    out.why = ZEV_TRY(r.required("why", read_failed_why));
    out.passwords = ZEV_TRY(r.or_default("passwords", read_passwords, std::vector<PasswordId>{}));
    out.group = ZEV_TRY(read_flag(r, "group"));
    return out;
}

Result<FixAbout> read_about(const Value& v) {
    auto r = ZEV_TRY(Record::open(v, "FixAbout", {"filed", "wanted", "group", "album", "belongs_in"}));
    FixAbout out;
    out.filed = ZEV_TRY(r.or_default("filed", read_passwords, std::vector<PasswordId>{}));
    out.wanted = ZEV_TRY(r.or_default("wanted", read_passwords, std::vector<PasswordId>{}));
    out.group = ZEV_TRY(read_flag(r, "group"));
    out.album = ZEV_TRY(r.optional("album", json::read_string));
    out.belongs_in = ZEV_TRY(r.optional("belongs_in", json::read_string));
    return out;
}

// Takes the whole row and not a nested value, as write_fix puts its keys directly there.
Result<Fix> read_fix(const Value& row) {
    auto index = ZEV_TRY(read_tag(row, "fix", fix_names, "Fix"));
    switch (index) {
        case 0:
        case 1: {
            // Move and ReplaceCode have the same two keys, so they share the reading and part only
            // at the return. Both ids have one type, so the order inside the braces alone keeps
            // the direction: swapping them would compile and reverse the fix.
            auto r = ZEV_TRY(Record::open(row, index == 0 ? "Move" : "ReplaceCode", {"from", "to"}));
            auto from = ZEV_TRY(r.required("from", read_password));
            auto to = ZEV_TRY(r.required("to", read_password));
            if (index == 0) return Fix{Fix::Move{from, to}};
            return Fix{Fix::ReplaceCode{from, to}};
        }
        case 2: {
            auto r = ZEV_TRY(Record::open(row, "Delete", {"why"}));
            // A refused row also has a "why" key, but its words come from refusal_names; here they
            // come from wrong_names.
            auto why = ZEV_TRY(
                r.required("why", [](const Value& w) { return read_word<Wrong>(w, wrong_names, "enum Wrong"); }));
            return Fix{Fix::Delete{why}};
        }
        default:
            return Fix{Fix::MaybeDuplicate{}};
    }
}

// The kind is a position in kind_names, and v is the whole row, which also holds at_ms and kind;
// each case names just the keys of its own event. A field that fails to read returns at once, so a
// half-filled event never reaches the caller.
Result<Event> read_event(std::size_t kind, const Value& v) {
    switch (kind) {
        case 0: {
            auto r = ZEV_TRY(Record::open(v, "Begun", {"frames"}));
            auto frames = ZEV_TRY(r.optional("frames", json::read_u64));
            return Event::Begun{frames};
        }
        case 1: {
            auto r = ZEV_TRY(Record::open(v, "Ended", {"how", "failed", "failures"}));
            Event::Ended e;
            e.how = ZEV_TRY(
                r.required("how", [](const Value& w) { return read_word<Settled>(w, settled_names, "enum Settled"); }));
            e.failed = ZEV_TRY(r.or_default("failed", read_strings, std::vector<std::string>{}));
            e.failures = ZEV_TRY(r.or_default(
                "failures", [](const Value& w) { return json::read_array(w, read_failed_frame); },
                std::vector<FailedFrame>{}));
            return e;
        }
        case 2: {
            auto r = ZEV_TRY(Record::open(v, "Planned", {"bytes", "subjects"}));
            Event::Planned e;
            e.bytes = ZEV_TRY(r.required("bytes", json::read_u64));
            // Left out by the writer when there are no subjects, so a missing key means an empty
            // list and not a damaged row. The byte count above has no such default and must be
            // present.
            e.subjects = ZEV_TRY(r.or_default(
                "subjects", [](const Value& w) { return json::read_array(w, read_subject_of); },
                std::vector<SubjectOf>{}));
            return e;
        }
        case 3: {
            auto r = ZEV_TRY(Record::open(v, "Named", {"frame", "album", "name"}));
            Event::Named e;
            e.frame = ZEV_TRY(r.required("frame", json::read_string));
            e.album = ZEV_TRY(r.required("album", read_album));
            e.name = ZEV_TRY(r.required("name", json::read_string));
            return e;
        }
        case 4: {
            auto r = ZEV_TRY(Record::open(
                v, "Sending",
                {"frame", "album", "name", "sha256", "sent", "original", "replacing", "order", "album_name"}));
            Event::Sending e;
            e.frame = ZEV_TRY(r.required("frame", json::read_string));
            e.album = ZEV_TRY(r.required("album", read_album));
            e.name = ZEV_TRY(r.required("name", json::read_string));
            e.sha256 = ZEV_TRY(r.required("sha256", json::read_string));
            e.sent = ZEV_TRY(r.required("sent", read_size_crc));
            e.original = ZEV_TRY(r.required("original", read_size_crc));
            // Optional here has to cover the null that Writer puts in for a send that replaces
            // nothing.
            e.replacing = ZEV_TRY(r.optional("replacing", read_photo));
            e.order = ZEV_TRY(r.optional("order", read_order));
            e.album_name = ZEV_TRY(r.optional("album_name", json::read_string));
            return e;
        }
        case 5: {
            auto r = ZEV_TRY(Record::open(v, "Answered", {"frame", "photo"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            auto photo = ZEV_TRY(r.required("photo", read_photo));
            return Event::Answered{std::move(frame), std::move(photo)};
        }
        case 6: {
            auto r = ZEV_TRY(Record::open(v, "Failed", {"frame", "cut"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            bool cut = ZEV_TRY(read_flag(r, "cut"));
            return Event::Failed{std::move(frame), cut};
        }
        case 7: {
            auto r = ZEV_TRY(
                Record::open(v, "Adopted", {"frame", "album", "name", "photo", "sha256", "sent", "original", "ours"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            auto album = ZEV_TRY(r.required("album", read_album));
            auto name = ZEV_TRY(r.required("name", json::read_string));
            auto photo = ZEV_TRY(r.required("photo", read_photo));
            auto sha256 = ZEV_TRY(r.required("sha256", json::read_string));
            auto sent = ZEV_TRY(r.required("sent", read_size_crc));
            auto original = ZEV_TRY(r.required("original", read_size_crc));
            bool ours = ZEV_TRY(read_flag(r, "ours"));
            // Filled by position, so the order must be that of the fields of Event::Adopted. sent
            // and original have the same type, and the compiler would not notice them swapped.
            return Event::Adopted{std::move(frame),  album, std::move(name), std::move(photo),
                                  std::move(sha256), sent,  original,        ours};
        }
        case 8:
        case 9: {
            // Filed and ReadBack rows have the same shape, so the kind picks the name given to
            // open and, at the end, which event is built.
            auto r = ZEV_TRY(Record::open(v, kind == 8 ? "Filed" : "ReadBack", {"frame", "photo", "passwords"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            auto photo = ZEV_TRY(r.required("photo", read_photo));
            auto ids = ZEV_TRY(r.required("passwords", read_passwords));
            if (kind == 8) return Event::Filed{std::move(frame), std::move(photo), std::move(ids)};
            return Event::ReadBack{std::move(frame), std::move(photo), std::move(ids)};
        }
        case 10: {
            auto r = ZEV_TRY(Record::open(v, "Refused", {"frame", "sha256", "why"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            auto sha256 = ZEV_TRY(r.required("sha256", json::read_string));
            auto why = ZEV_TRY(r.required("why", read_refusal));
            return Event::Refused{std::move(frame), std::move(sha256), why};
        }
        case 11: {
            auto r = ZEV_TRY(Record::open(v, "ToFix", {"frame", "photo", "name", "about"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            auto photo = ZEV_TRY(r.required("photo", read_photo));
            auto name = ZEV_TRY(r.required("name", json::read_string));
            // Read from v itself, because the fix's keys lie beside frame and photo. about is a
            // nested object, and a row without one gives an empty FixAbout.
            auto fix = ZEV_TRY(read_fix(v));
            auto about = ZEV_TRY(r.or_default("about", read_about, FixAbout{}));
            return Event::ToFix{std::move(frame), std::move(photo), std::move(name), std::move(fix), std::move(about)};
        }
        case 12: {
            auto r = ZEV_TRY(Record::open(v, "ReadBackDue", {"frame", "photo", "mismatch"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            auto photo = ZEV_TRY(r.required("photo", read_photo));
            bool mismatch = ZEV_TRY(read_flag(r, "mismatch"));
            return Event::ReadBackDue{std::move(frame), std::move(photo), mismatch};
        }
        // These three events carry a frame and a photo and nothing else. Their numbers are not
        // consecutive because fix-done stands at 17 in kind_names, after moved and stored.
        case 13:
        case 14:
        case 17: {
            auto r = ZEV_TRY(Record::open(v, "FramePhoto", {"frame", "photo"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            auto photo = ZEV_TRY(r.required("photo", read_photo));
            if (kind == 13) return Event::Gone{std::move(frame), std::move(photo)};
            if (kind == 14) return Event::FixSeen{std::move(frame), std::move(photo)};
            return Event::FixDone{std::move(frame), std::move(photo)};
        }
        case 15: {
            auto r = ZEV_TRY(Record::open(v, "Moved", {"frame", "photo", "album", "name", "adopted"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            auto photo = ZEV_TRY(r.required("photo", read_photo));
            auto album = ZEV_TRY(r.required("album", read_album));
            auto name = ZEV_TRY(r.required("name", json::read_string));
            bool adopted = ZEV_TRY(read_flag(r, "adopted"));
            return Event::Moved{std::move(frame), std::move(photo), album, std::move(name), adopted};
        }
        case 16: {
            auto r = ZEV_TRY(Record::open(v, "Stored", {"frame", "photo", "sent", "stored"}));
            auto frame = ZEV_TRY(r.required("frame", json::read_string));
            auto photo = ZEV_TRY(r.required("photo", read_photo));
            auto sent = ZEV_TRY(r.required("sent", read_size_crc));
            auto stored = ZEV_TRY(r.required("stored", read_size_crc));
            // sent and stored are both SizeCrc values, so only their order in the braces keeps the
            // body that was sent apart from the one the platform holds.
            return Event::Stored{std::move(frame), std::move(photo), sent, stored};
        }
        case 18: {
            auto r = ZEV_TRY(Record::open(v, "Spent", {"bytes", "active_ms"}));
            auto bytes = ZEV_TRY(r.required("bytes", json::read_u64));
            auto active_ms = ZEV_TRY(r.required("active_ms", json::read_u64));
            return Event::Spent{bytes, active_ms};
        }
        case 19: {
            auto r = ZEV_TRY(Record::open(v, "LetGo", {"to_fix", "failed"}));
            auto to_fix = ZEV_TRY(r.required("to_fix", json::read_u64));
            auto failed = ZEV_TRY(r.required("failed", json::read_u64));
            // Both counts are 64-bit numbers filled by position: to_fix first, then failed, as in
            // the row.
            return Event::LetGo{to_fix, failed};
        }
        case 20: {
            auto r = ZEV_TRY(Record::open(v, "Stopped", {"remedy", "cause"}));
            // Remedy and cause have their own readers, the counterparts of write_remedy and
            // write_cause, so their form in the row is decided there and not here.
            auto remedy = ZEV_TRY(r.required("remedy", read_remedy));
            auto cause = ZEV_TRY(r.required("cause", read_cause));
            return Event::Stopped{std::move(remedy), std::move(cause)};
        }
        // Index 21, "cleared". An event added after it needs a case of its own, or its rows would
        // be read as Cleared and replayed as that.
        default:
            return Event::Cleared{};
    }
}

}  // namespace

// The view points at a constant word in the table, so it stays valid after the event is gone.
std::string_view Event::kind() const { return kind_names[value.index()]; }

// Time and kind share one flat object with the event's fields. A LetGo with to_fix 2 and failed 1
// at 1000 gives at_ms 1000, kind "let-go", to_fix 2 and failed 1, with no nested event object.
std::string write_row(const Row& row) {
    Out out = Out::object();
    out["at_ms"] = row.at_ms;
    out["kind"] = row.event.kind();
    std::visit(Writer{out}, row.event.value);
    return json::write_compact(out);
}

// Checks go from the outside in: valid JSON, an object, the time, the kind, then the event's
// fields. A line with several problems therefore reports the first in that order, and no partial
// row is returned.
json::Result<Row> read_row(std::string_view line) {
    auto v = ZEV_TRY(json::parse(line));
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct Row"));
    const Value* at = nullptr;
    // Walks all members instead of stopping at the first match, so that a second at_ms is an error
    // and neither value silently wins. The pointer refers into v, which must stay alive until the
    // time has been read.
    for (const json::Member& m : v.members()) {
        if (m.key != "at_ms") continue;
        if (at) return std::unexpected(json::Error::custom("duplicate field `at_ms`"));
        at = &m.value;
    }
    if (!at) return std::unexpected(json::Error::custom("missing field `at_ms`"));
    auto at_ms = ZEV_TRY(json::read_i64(*at));
    auto kind = ZEV_TRY(read_tag(v, "kind", kind_names, "Event"));
    auto event = ZEV_TRY(read_event(kind, v));
    return Row{at_ms, std::move(event)};
}

}  // namespace zev::upload::ledger
