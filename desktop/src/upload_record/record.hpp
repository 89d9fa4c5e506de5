#pragma once

// A job's upload record replayed: per frame the photo it holds on the
// platform, its pending attempt, filings and names; the photos listed for the
// photographer to fix; the frames that failed; the run in progress or its
// end, stop or clearing; and the counters the board and the engine read.
// Replay is pure and never refuses an event: events about frames or photos
// the record does not know are absorbed as the rules say. The engine's
// in-memory record and one replayed from the file must agree, so both go
// through `Record::apply` followed by one step of `rows`.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/src/upload_record/row.hpp"

namespace zev::upload::ledger {

// A frame's pending send: either failed (left nothing on the platform) or
// sent and not yet answered.
struct Attempt {
    struct Failed {
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Pending {
        std::string name;
        std::string sha256;
        AlbumId album;
        SizeCrc sent;
        SizeCrc original;
        bool replacing = false;
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    std::variant<Failed, Pending> value;
    const Pending* pending() const { return std::get_if<Pending>(&value); }
    friend bool operator==(const Attempt&, const Attempt&) = default;
};

// A photo as the record holds it.
struct HeldPhoto {
    std::optional<SizeCrc> stored;  // what the platform holds as its body, where a "stored" event said
    PhotoId photo;
    std::string name;
    std::string sha256;
    AlbumId album;
    SizeCrc sent;
    SizeCrc original;
    // Taken over from the platform without this application having made it,
    // or found moved outside the album the plan gives its frame.
    bool adopted = false;
    friend bool operator==(const HeldPhoto&, const HeldPhoto&) = default;
};

// The name a frame was last given in an album; `taken` once a send, an
// adoption or a move used it on the platform.
struct FixedName {
    std::string name;
    AlbumId album;
    bool taken = false;
    friend bool operator==(const FixedName&, const FixedName&) = default;
};

// A name an unanswered attempt may have left in an album. `cut`: the attempt
// was cut off by a stop, so its answer was not lost on the way and it does
// not count toward giving up.
struct LostName {
    std::string name;
    AlbumId album;
    std::int64_t at_ms = 0;
    bool cut = false;
    friend bool operator==(const LostName&, const LostName&) = default;
};

// A replacement whose answer never came; `cut` as for a lost name.
struct LostReplace {
    PhotoId photo;
    SizeCrc sent;
    std::int64_t at_ms = 0;
    bool cut = false;
    friend bool operator==(const LostReplace&, const LostReplace&) = default;
};

// A frame's file with this digest will not be sent, and why.
struct RefusedFile {
    std::string sha256;
    Refusal why = Refusal::unreadable;
    friend bool operator==(const RefusedFile&, const RefusedFile&) = default;
};

struct FrameRecord {
    std::optional<Attempt> attempt;
    std::optional<std::int64_t> sending_at_ms;
    std::optional<HeldPhoto> photo;
    std::set<PasswordId> passwords;
    bool read_back_due = false;
    std::optional<RefusedFile> refused;
    std::optional<FixedName> fixed_name;
    std::vector<LostName> lost_names;  // one entry per (name, album)
    std::vector<LostReplace> lost_replaces;

    // Whether the frame holds photo `id` now.
    bool holds(const PhotoId& id) const { return photo && photo->photo == id; }
    // The pending attempt was overtaken before its answer came, or cut off by
    // a stop (`cut`): keep what it may have left on the platform (a lost
    // replacement or a lost name).
    void lose_the_attempt(bool cut = false);
    // Lost replacements later than `at_ms` that were not cut off by a stop,
    // plus one for a pending replacing attempt sent later than it.
    std::uint64_t lost_replaces_since(std::int64_t at_ms) const;
    friend bool operator==(const FrameRecord&, const FrameRecord&) = default;
};

// What the record's sends (not replacements) put into one album.
struct Places {
    std::optional<std::string> name;  // lower case
    std::set<std::string> names;
    std::uint32_t highest = 0;
    friend bool operator==(const Places&, const Places&) = default;
};

// One listed fix; `since` is the row position that first listed it for this
// frame and photo.
struct ToFix {
    std::string frame;
    PhotoId photo;
    std::string name;
    Fix fix;
    FixAbout about;
    std::uint64_t since = 0;
    bool is_for(const std::string& f, const PhotoId& p) const { return frame == f && photo == p; }
    friend bool operator==(const ToFix&, const ToFix&) = default;
};

struct Stop {
    Remedy remedy;
    StopCause cause;
    std::int64_t at_ms = 0;
    friend bool operator==(const Stop&, const Stop&) = default;
};

struct NameUse {
    std::string name;
    std::string frame;
    friend bool operator==(const NameUse&, const NameUse&) = default;
};

// A failed frame as a standing lists it.
struct LeftFrame {
    std::string frame;
    std::optional<FailedWhy> why;
    std::vector<PasswordId> passwords;
    bool group = false;
    friend bool operator==(const LeftFrame&, const LeftFrame&) = default;
};

// How a job's upload stands as its record says.
struct Standing {
    struct Uploading {
        friend bool operator==(const Uploading&, const Uploading&) = default;
    };
    struct Stopped {
        Remedy remedy;
        StopCause cause;
        std::int64_t stopped_at_ms = 0;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    struct Ended {
        std::vector<LeftFrame> not_uploaded;  // failed and not on the platform
        std::vector<LeftFrame> unconfirmed;   // failed, photo there, filings unconfirmed
        std::int64_t ended_at_ms = 0;
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    struct Discarded {
        std::vector<LeftFrame> failed;
        std::int64_t ended_at_ms = 0;
        friend bool operator==(const Discarded&, const Discarded&) = default;
    };
    std::optional<std::uint64_t> run_frames;
    std::optional<std::uint64_t> run_bytes;
    std::uint64_t photos = 0;  // frames holding a photo, over all runs
    std::vector<ToFix> to_fix;
    std::vector<ToFix> fixed;
    std::variant<Uploading, Stopped, Ended, Discarded> state;
    friend bool operator==(const Standing&, const Standing&) = default;
};

struct Record {
    std::map<std::string, FrameRecord> frames;
    std::optional<std::uint64_t> run_frames;
    std::optional<std::uint64_t> run_bytes;
    std::optional<std::int64_t> ended_at_ms;
    std::uint32_t begun = 0;  // saturates
    bool in_progress = false;
    bool discarded = false;
    bool cleared = false;
    std::optional<Stop> stop;
    std::uint64_t rows = 0;
    std::vector<std::string> failed;
    std::map<std::string, FailedFrame> failures;
    std::vector<ToFix> to_fix;
    std::vector<ToFix> fixed;
    std::set<std::pair<std::string, PhotoId>> seen;
    std::set<PhotoId> listed;
    std::set<PhotoId> mismatched;
    std::set<PhotoId> made;
    std::map<PhotoId, std::pair<std::string, HeldPhoto>> held;
    std::map<AlbumId, std::vector<NameUse>> names;
    std::map<AlbumId, Places> places;
    std::map<PasswordId, SubjectId> subjects;
    std::uint64_t spent_bytes = 0;      // saturates
    std::uint64_t spent_active_ms = 0;  // saturates
    std::uint64_t let_go_to_fix = 0;
    std::uint64_t let_go_failed = 0;
    // Drawn from `frames` and kept in step by `apply`: the frames whose filed
    // set holds each code, the frames holding each photo, and the frames
    // holding a photo in each album or with a pending attempt there, so that
    // a look by code, photo or album need not walk every frame. Equal frames
    // give equal indexes, so a record's equality leaves it out.
    struct Index {
        std::map<PasswordId, std::set<std::string>> by_code;
        std::map<PhotoId, std::set<std::string>> by_photo;
        std::map<AlbumId, std::set<std::string>> by_album;
        // Each album's (name, frame) uses as a set, so that a use is added to
        // `names` once without a walk of the album's uses.
        std::map<AlbumId, std::set<std::pair<std::string, std::string>>> name_uses;
        friend bool operator==(const Index&, const Index&) { return true; }
    };
    Index index;

    // Replays `rows` in order from the default record.
    static Record of(std::span<const Row> rows);
    // Applies one event of a row appended at `at_ms`; the caller then adds
    // one to `rows`.
    void apply(const Event& event, std::int64_t at_ms);
    // Applies a whole row and steps `rows`.
    void replay(const Row& row) {
        apply(row.event, row.at_ms);
        ++rows;
    }

    void fix_name(const std::string& frame, AlbumId album, const std::string& name, bool taken);
    void saw_made(const std::string& frame, const PhotoId& photo);

    // ---- queries; none changes the record ----
    std::optional<Standing> standing() const;
    // A copy of the frame's record, or an empty one.
    FrameRecord frame(const std::string& name) const;
    // `to_fix` already holds this fix for this frame and photo (name and
    // `since` not compared).
    bool lists(const std::string& frame, const PhotoId& photo, const Fix& fix, const FixAbout& about) const;
    // The frame's current photo is listed to fix.
    bool listed_to_fix(const std::string& frame) const;
    // The entries of `fixed` not yet seen made, in `fixed` order.
    std::vector<ToFix> marked_unseen() const;
    // The (name, frame) pairs of the album in order of first use; empty when none.
    std::vector<NameUse> names_in(AlbumId album) const;
    // The furthest place any album of this name (compared in lower case) reached.
    std::uint32_t highest_place(std::string_view album_name) const;
    // The frames whose filed set holds the code, and those holding the
    // photo, in name order; empty when none.
    const std::set<std::string>& filed_under(PasswordId code) const;
    const std::set<std::string>& holding(const PhotoId& photo) const;
    // The frames holding a photo in the album or with a pending attempt there.
    const std::set<std::string>& tied_to(AlbumId album) const;

    friend bool operator==(const Record&, const Record&) = default;
};

}  // namespace zev::upload::ledger
