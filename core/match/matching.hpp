#pragma once

// One job's matching material: the photos to file, the hidden photos that
// only count as neighbours, the codes the files carry, the phones' merged log
// and the calibration, gathered into what the matcher and the plan take.
//
// The scan's records arrive already read: the desktop turns its photo index,
// code tags, journals and clock calibration into `JobSources`, and this module
// decides what can be matched and how.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/event/merge.hpp"
#include "core/match/matcher.hpp"
#include "core/match/plan.hpp"

namespace zev::matching {

// The camera's reading of one photo.
struct Reading {
    BodyKey body;
    std::int64_t shot_at_ms = 0;
    friend bool operator==(const Reading&, const Reading&) = default;
};

// One row of the job's photo index.
struct IndexedPhoto {
    std::string id;
    std::optional<Reading> reading;  // absent where the file could not be read
    bool hidden = false;
    bool code_found = false;  // its code tag is subjects, unknown or unresolved: the file carries a code
    friend bool operator==(const IndexedPhoto&, const IndexedPhoto&) = default;
};

// The phones' journals of the job as they were read: the merged log
// (borrowed; it outlives the Matching), nothing recorded on any device, or
// something there that would not read.
struct JournalsRead {
    const event::MergedLog* log = nullptr;
};
struct NothingRecorded {};
struct JournalsUnreadable {};
struct Journals {
    std::variant<NothingRecorded, JournalsRead, JournalsUnreadable> state;
};

// Calibration's clock error: a body measured against two phones.
struct BodyOnTwoPhones {
    std::string body;
};

// Everything matching reads of one job, borrowed.
struct JobSources {
    JobId job;
    std::vector<IndexedPhoto> index;  // the whole index, ascending photo id (bytes)
    Journals journals;
    std::variant<const Calibration*, BodyOnTwoPhones> calibration;
    std::set<std::string, std::less<>> screen_photos;  // screen readings, designated screens, held screens
    std::set<BodyKey> unheard_bodies;                  // bodies that shot an absent phone's screens
    std::vector<FrameTag> tags;                        // the code tags of the readable photos
    std::set<std::string> stale_codes;                 // readable photos whose code reading is being checked
};

// Why a job has no matching.
struct NotMatched {
    struct NothingHere {  // no journal recorded anything and no visible photo carries a read code
        friend bool operator==(const NothingHere&, const NothingHere&) = default;
    };
    struct CouldNotBeRead {  // journals are there and would not read
        friend bool operator==(const CouldNotBeRead&, const CouldNotBeRead&) = default;
    };
    struct BodyOnTwoDevices {
        std::string body;
        friend bool operator==(const BodyOnTwoDevices&, const BodyOnTwoDevices&) = default;
    };
    std::variant<NothingHere, CouldNotBeRead, BodyOnTwoDevices> value;
    friend bool operator==(const NotMatched&, const NotMatched&) = default;
};

struct Matching {
    std::vector<Frame> frames;     // visible photos, in photo id order
    std::vector<Frame> set_apart;  // hidden photos: matched as neighbours, never planned
    std::vector<FrameTag> tags;    // less those of photos awaiting a phone's log
    // The phones' log: borrowed, or an owned empty one when nothing was recorded.
    std::variant<const event::MergedLog*, event::MergedLog> log;
    const Calibration* calibration = nullptr;
    JobId job;
    std::set<std::string> stale_codes;
    std::map<std::string, Tagged> awaiting;  // filed only by a code, shot by a body held for an absent phone

    const event::MergedLog& merged_log() const;
    // The matcher's input: the job's timeline, the calibration, the frames
    // then the hidden ones, every finding of the log and the tags.
    MatchInput input() const;
    // The plan, with every stale-code photo's code read as unknown.
    PlanOrRefusal plan(std::optional<std::uint32_t> ceiling) const;
};

// The photos that have a reading, in index order, as frames.
std::vector<Frame> frames(std::span<const IndexedPhoto> index);

// The job's matching material, or why there is none. A job whose journals
// recorded nothing is matched on codes alone when a visible photo carries one.
std::expected<Matching, NotMatched> matching(const JobSources& sources);

}  // namespace zev::matching
