#pragma once

// One line of a job's upload record ("upload.jsonl"): the instant it was
// appended ("at_ms") and one event of the upload, tagged by "kind" and with
// its keys flattened into the same object. Writers emit "at_ms", "kind", then
// the kind's keys in declared order, leaving out only the optional keys that
// are empty (absent counts and texts, empty optional lists, false flags, an
// empty "about"). Readers take the keys in any order, skip keys they do not
// know at every level, refuse a repeated key, and read an absent optional key
// (or null for "replacing" and the optional counts and texts) as empty.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/upload_record/stop.hpp"
#include "provider/values.hpp"

namespace zev::upload::ledger {

// The platform's numbers and photo ids, as its client reads them.
using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;

// A stop as the record stores it: the engine's stored forms.
using ledger::Remedy;
using ledger::StopCause;

// A photo body: its byte count and CRC-32 (the zlib polynomial).
struct SizeCrc {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    friend bool operator==(const SizeCrc&, const SizeCrc&) = default;
};

// Who an access code belongs to.
struct SubjectOf {
    PasswordId password;
    SubjectId subject;
    friend bool operator==(const SubjectOf&, const SubjectOf&) = default;
};

// Why a frame's bytes are not sent: a state of those bytes, not a failure to retry.
enum class Refusal : std::uint8_t { code_remains, unreadable };

// How a run ended: by its read-back, or discarded by the photographer.
enum class Settled : std::uint8_t { read_back, discarded };

// Why a photo listed to fix is to be deleted.
enum class Wrong : std::uint8_t { filed_under_somebody_else, in_another_album, no_longer_delivered, kind_changed };

// Why a frame failed, tagged by "failure".
struct FailedWhy {
    struct Refused {
        std::uint16_t status;  // no initialiser: the variant's default needs this default-constructible here
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct NotSent {
        Refusal refusal = Refusal::unreadable;
        friend bool operator==(const NotSent&, const NotSent&) = default;
    };
    struct Unreadable {
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    struct NotFiled {
        std::uint16_t status = 0;
        friend bool operator==(const NotFiled&, const NotFiled&) = default;
    };
    struct FilingsWillNotRead {
        friend bool operator==(const FilingsWillNotRead&, const FilingsWillNotRead&) = default;
    };
    struct NeverAnswered {
        std::uint16_t status = 0;
        friend bool operator==(const NeverAnswered&, const NeverAnswered&) = default;
    };
    struct DidNotSettle {
        friend bool operator==(const DidNotSettle&, const DidNotSettle&) = default;
    };
    struct Unplaced {
        friend bool operator==(const Unplaced&, const Unplaced&) = default;
    };
    std::variant<Refused, NotSent, Unreadable, NotFiled, FilingsWillNotRead, NeverAnswered, DidNotSettle, Unplaced>
        value{Refused{0}};
    friend bool operator==(const FailedWhy&, const FailedWhy&) = default;
};

// A failure as its own object: {"failure": word, then the arm's keys}.
json::Out write_failed_why(const FailedWhy& why);
json::Result<FailedWhy> read_failed_why(const json::Value& v);

// One frame that did not upload.
struct FailedFrame {
    std::string frame;
    FailedWhy why;
    std::vector<PasswordId> passwords;
    bool group = false;
    friend bool operator==(const FailedFrame&, const FailedFrame&) = default;
};

// What the photographer must do about a photo on the platform, tagged by "fix".
struct Fix {
    struct Move {
        PasswordId from;
        PasswordId to;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct ReplaceCode {
        PasswordId from;
        PasswordId to;
        friend bool operator==(const ReplaceCode&, const ReplaceCode&) = default;
    };
    struct Delete {
        Wrong why = Wrong::no_longer_delivered;
        friend bool operator==(const Delete&, const Delete&) = default;
    };
    struct MaybeDuplicate {
        friend bool operator==(const MaybeDuplicate&, const MaybeDuplicate&) = default;
    };
    std::variant<Move, ReplaceCode, Delete, MaybeDuplicate> value;
    friend bool operator==(const Fix&, const Fix&) = default;
};

// What a listed fix is about.
struct FixAbout {
    std::vector<PasswordId> filed;
    std::vector<PasswordId> wanted;
    bool group = false;
    std::optional<std::string> album;
    std::optional<std::string> belongs_in;
    bool empty() const { return filed.empty() && wanted.empty() && !group && !album && !belongs_in; }
    friend bool operator==(const FixAbout&, const FixAbout&) = default;
};

// One event of the upload, one type per kind, in the kinds' order.
struct Event {
    struct Begun {
        std::optional<std::uint64_t> frames;
        friend bool operator==(const Begun&, const Begun&) = default;
    };
    struct Ended {
        Settled how = Settled::read_back;
        std::vector<std::string> failed;
        std::vector<FailedFrame> failures;
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    struct Planned {
        std::uint64_t bytes = 0;
        std::vector<SubjectOf> subjects;
        friend bool operator==(const Planned&, const Planned&) = default;
    };
    struct Named {
        std::string frame;
        AlbumId album;
        std::string name;
        friend bool operator==(const Named&, const Named&) = default;
    };
    struct Sending {
        std::string frame;
        AlbumId album;
        std::string name;
        std::string sha256;
        SizeCrc sent;
        SizeCrc original;
        std::optional<PhotoId> replacing;
        std::optional<std::uint32_t> order;  // 1 or more
        std::optional<std::string> album_name;
        friend bool operator==(const Sending&, const Sending&) = default;
    };
    struct Answered {
        std::string frame;
        PhotoId photo;
        friend bool operator==(const Answered&, const Answered&) = default;
    };
    struct Failed {
        std::string frame;
        // The attempt was cut off by a stop while on the wire: whether the
        // platform kept the photo is not known, but no answer was lost.
        bool cut = false;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Adopted {
        std::string frame;
        AlbumId album;
        std::string name;
        PhotoId photo;
        std::string sha256;
        SizeCrc sent;
        SizeCrc original;
        bool ours = false;
        friend bool operator==(const Adopted&, const Adopted&) = default;
    };
    struct Filed {
        std::string frame;
        PhotoId photo;
        std::vector<PasswordId> passwords;
        friend bool operator==(const Filed&, const Filed&) = default;
    };
    struct ReadBack {
        std::string frame;
        PhotoId photo;
        std::vector<PasswordId> passwords;
        friend bool operator==(const ReadBack&, const ReadBack&) = default;
    };
    struct Refused {
        std::string frame;
        std::string sha256;
        Refusal why = Refusal::unreadable;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct ToFix {
        std::string frame;
        PhotoId photo;
        std::string name;
        Fix fix;
        FixAbout about;
        friend bool operator==(const ToFix&, const ToFix&) = default;
    };
    struct ReadBackDue {
        std::string frame;
        PhotoId photo;
        bool mismatch = false;
        friend bool operator==(const ReadBackDue&, const ReadBackDue&) = default;
    };
    struct Gone {
        std::string frame;
        PhotoId photo;
        friend bool operator==(const Gone&, const Gone&) = default;
    };
    struct FixSeen {
        std::string frame;
        PhotoId photo;
        friend bool operator==(const FixSeen&, const FixSeen&) = default;
    };
    struct Moved {
        std::string frame;
        PhotoId photo;
        AlbumId album;
        std::string name;
        bool adopted = false;
        friend bool operator==(const Moved&, const Moved&) = default;
    };
    struct Stored {
        std::string frame;
        PhotoId photo;
        SizeCrc sent;
        SizeCrc stored;
        friend bool operator==(const Stored&, const Stored&) = default;
    };
    struct FixDone {
        std::string frame;
        PhotoId photo;
        friend bool operator==(const FixDone&, const FixDone&) = default;
    };
    struct Spent {
        std::uint64_t bytes = 0;
        std::uint64_t active_ms = 0;
        friend bool operator==(const Spent&, const Spent&) = default;
    };
    struct LetGo {
        std::uint64_t to_fix = 0;
        std::uint64_t failed = 0;
        friend bool operator==(const LetGo&, const LetGo&) = default;
    };
    struct Stopped {
        Remedy remedy;
        StopCause cause;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    struct Cleared {
        friend bool operator==(const Cleared&, const Cleared&) = default;
    };

    using Kinds =
        std::variant<Begun, Ended, Planned, Named, Sending, Answered, Failed, Adopted, Filed, ReadBack, Refused, ToFix,
                     ReadBackDue, Gone, FixSeen, Moved, Stored, FixDone, Spent, LetGo, Stopped, Cleared>;
    Kinds value;

    template <class K>
    requires std::is_constructible_v<Kinds, K&&> && (!std::is_same_v<std::remove_cvref_t<K>, Event>)Event(K&& kind)
        : value(std::forward<K>(kind)) {}
    Event() : value(Cleared{}) {}
    // The kind word ("begun", "to-fix", ...).
    std::string_view kind() const;
    friend bool operator==(const Event&, const Event&) = default;
};

struct Row {
    std::int64_t at_ms = 0;
    Event event;
    friend bool operator==(const Row&, const Row&) = default;
};

// The row as one compact JSON object, without a line end. Throws only what
// the JSON writer throws for text that is not UTF-8.
std::string write_row(const Row& row);
// One line (without its line end) as a row, or the reader's error.
json::Result<Row> read_row(std::string_view line);

}  // namespace zev::upload::ledger
