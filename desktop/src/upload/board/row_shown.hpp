#pragma once

// Where one job's upload stands, as the uploads view tells the page: counts,
// bytes, names and kebab-case words, never sentences. Every value here is
// built afresh for one reply and written as one JSON object whose keys are
// camelCase and whose tags sit in their own key ("standing", "failure",
// "fix", "wrong", "remedy", "cause").

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/upload/engine/failure.hpp"
#include "desktop/src/upload_record/stop.hpp"

namespace zev::upload {

// A frame failure as the page is told it: the engine's own, arm by arm.
using FailureShown = engine::FrameFailure;
// A stop's remedy as the page is told it: the record's own, arm by arm.
using RemedyShown = ledger::Remedy;

struct PhotosShown {
    std::uint32_t uploaded = 0;
    std::optional<std::uint32_t> confirmed;
    friend bool operator==(const PhotosShown&, const PhotosShown&) = default;
};

struct StorageShown {
    std::uint64_t used = 0;
    std::uint64_t allowed = 0;
    bool unlimited = false;
    friend bool operator==(const StorageShown&, const StorageShown&) = default;
};

enum class SteadinessShown : std::uint8_t { unread, steady, unsteady };

// Why a photo must be deleted, with who and which albums it is about.
struct WrongShown {
    using Names = std::optional<std::vector<std::string>>;
    struct FiledUnderSomebodyElse {
        Names filed;
        Names wanted;
        friend bool operator==(const FiledUnderSomebodyElse&, const FiledUnderSomebodyElse&) = default;
    };
    struct InAnotherAlbum {
        std::optional<std::string> album;
        std::optional<std::string> belongs_in;
        friend bool operator==(const InAnotherAlbum&, const InAnotherAlbum&) = default;
    };
    struct NoLongerDelivered {
        Names filed;
        bool group = false;
        friend bool operator==(const NoLongerDelivered&, const NoLongerDelivered&) = default;
    };
    struct KindChanged {
        Names filed;
        Names wanted;
        friend bool operator==(const KindChanged&, const KindChanged&) = default;
    };
    std::variant<FiledUnderSomebodyElse, InAnotherAlbum, NoLongerDelivered, KindChanged> value;
    friend bool operator==(const WrongShown&, const WrongShown&) = default;
};

struct FixKindShown {
    struct Move {
        std::optional<std::string> from;
        std::optional<std::string> to;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct ReplaceCode {
        std::optional<std::string> from;
        std::optional<std::string> to;
        friend bool operator==(const ReplaceCode&, const ReplaceCode&) = default;
    };
    struct Delete {
        WrongShown why;
        friend bool operator==(const Delete&, const Delete&) = default;
    };
    struct MaybeDuplicate {
        friend bool operator==(const MaybeDuplicate&, const MaybeDuplicate&) = default;
    };
    std::variant<Move, ReplaceCode, Delete, MaybeDuplicate> value;
    friend bool operator==(const FixKindShown&, const FixKindShown&) = default;
};

// A photo to fix in the platform's web app, its people named off the roster.
struct FixShown {
    std::string frame;
    std::string photo;
    std::string name;
    FixKindShown fix;
    bool group = false;
    std::uint32_t listed = 0;
    friend bool operator==(const FixShown&, const FixShown&) = default;
};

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

// A photo whose body is going now.
struct FlyingShown {
    std::string frame;
    std::uint64_t sent = 0;
    std::uint64_t size = 0;
    std::vector<std::string> people;
    bool group = false;
    friend bool operator==(const FlyingShown&, const FlyingShown&) = default;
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

// A count held wider than 32 bits, saturated.
constexpr std::uint32_t saturated(std::uint64_t n) {
    return n > 0xFFFF'FFFFull ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(n);
}

std::string_view steadiness_word(SteadinessShown steadiness);
json::Out write_json(const PhotosShown& photos);
json::Out write_json(const StorageShown& storage);
json::Out write_json(const WrongShown& wrong);
json::Out write_json(const FixKindShown& fix);
json::Out write_json(const FixShown& fix);
json::Out write_json(const LeftShown& left);
json::Out write_json(const FailedShown& failed);
json::Out write_json(const FlyingShown& flying);
json::Out write_json(const RowShown& row);

}  // namespace zev::upload
