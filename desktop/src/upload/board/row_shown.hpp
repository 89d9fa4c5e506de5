#pragma once

// Where one job's upload stands, as the uploads view tells the page: counts,
// bytes, names and kebab-case words, never sentences. Every value here is
// built afresh for one reply. The records that hold the engine's or the
// upload record's own values (a failure, a remedy, a stop's cause) are made
// into the page's records by `to_wire`, which the generated writers write.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/saturating/saturating.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/upload/engine/failure.hpp"
#include "desktop/src/upload_record/stop.hpp"
#include "wire/types.hpp"

namespace zev::upload::board {

// A frame failure as the page is told it: the engine's own, arm by arm.
using FailureShown = engine::FrameFailure;
// A stop's remedy as the page is told it: the record's own, arm by arm.
using RemedyShown = ledger::Remedy;

using PhotosShown = wire::PhotosShown;
using StorageShown = wire::StorageShown;
using SteadinessShown = wire::SteadinessShown;
// Why a photo must be deleted, with who and which albums it is about.
using WrongShown = wire::WrongShown;
using FixKindShown = wire::FixKindShown;
// A photo to fix in the platform's web app, its people named off the roster.
using FixShown = wire::FixShown;
// A photo whose body is going now.
using FlyingShown = wire::FlyingShown;

// A photo an ended upload left undone.
struct LeftShown {
    std::string frame;
    std::optional<FailureShown> why;
    std::vector<std::string> people;
    bool group = false;
    friend bool operator==(const LeftShown&, const LeftShown&) = default;
};

// A photo that did not upload this run.
struct FailedShown {
    std::string frame;
    FailureShown why;
    std::vector<std::string> people;
    bool group = false;
    friend bool operator==(const FailedShown&, const FailedShown&) = default;
};

// A job uploading now, as far as it has got.
struct UploadingShown {
    std::uint32_t photos = 0;
    std::uint32_t finished = 0;
    std::vector<FailedShown> failed;
    std::vector<FlyingShown> flying;
    std::uint64_t sent_bytes = 0;
    std::uint64_t photo_bytes = 0;
    std::uint32_t filled = 0;
    std::uint64_t rate = 0;
    SteadinessShown steadiness = SteadinessShown::unread;
    std::optional<std::uint64_t> to_send;
    std::optional<StorageShown> storage;
    std::vector<FixShown> to_fix;
    std::vector<FixShown> fixed;
    friend bool operator==(const UploadingShown&, const UploadingShown&) = default;
};

// Where one job's upload stands, tagged by "standing".
struct RowShown {
    struct Waiting {
        std::uint32_t place = 0;
        std::optional<std::uint32_t> photos;
        std::uint32_t uploaded = 0;
        std::optional<std::uint64_t> bytes;
        std::vector<FixShown> to_fix;
        std::vector<FixShown> fixed;
        friend bool operator==(const Waiting&, const Waiting&) = default;
    };
    struct Uploading {
        UploadingShown shown;  // written flat beside the tag
        friend bool operator==(const Uploading&, const Uploading&) = default;
    };
    struct Ended {
        std::int64_t at_ms = 0;
        PhotosShown photos;
        std::vector<FixShown> to_fix;
        std::vector<FixShown> fixed;
        std::vector<LeftShown> not_uploaded;
        std::vector<LeftShown> unconfirmed;
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    struct Stopped {
        std::int64_t at_ms = 0;
        PhotosShown photos;
        RemedyShown remedy;
        ledger::StopCause cause;
        std::vector<FixShown> to_fix;
        std::vector<FixShown> fixed;
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    struct Discarded {
        std::int64_t at_ms = 0;
        PhotosShown photos;
        std::vector<FixShown> to_fix;
        std::vector<FixShown> fixed;
        std::vector<LeftShown> failed;
        friend bool operator==(const Discarded&, const Discarded&) = default;
    };
    struct Interrupted {
        PhotosShown photos;
        std::vector<FixShown> to_fix;
        std::vector<FixShown> fixed;
        friend bool operator==(const Interrupted&, const Interrupted&) = default;
    };
    struct Unreadable {
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    std::variant<Waiting, Uploading, Ended, Stopped, Discarded, Interrupted, Unreadable> value{Unreadable{}};
    friend bool operator==(const RowShown&, const RowShown&) = default;
};

wire::FailureShown to_wire(const FailureShown& why);
wire::RemedyShown to_wire(const RemedyShown& remedy);
wire::StopCause to_wire(const ledger::StopCause& cause);
wire::LeftShown to_wire(const LeftShown& left);
wire::FailedShown to_wire(const FailedShown& failed);
wire::UploadingShown to_wire(const UploadingShown& uploading);
wire::RowShown to_wire(const RowShown& row);

// The page's records of a list of values, in order.
template <class T>
auto wire_list(const std::vector<T>& items) {
    std::vector<decltype(to_wire(items.front()))> out;
    out.reserve(items.size());
    for (const T& item : items) out.push_back(to_wire(item));
    return out;
}

}  // namespace zev::upload::board
