#pragma once

// What one job's upload would send under every album scheme (`Survey`), the
// values gathered for it (whose each photo password is, every frame's tile,
// the planned totals), its prints, and the readings the upload sheet draws
// from it: album counts, the head counts and the richest scheme. All pure.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/scan/photo_row.hpp"
#include "desktop/src/upload/confirm/prepared.hpp"
#include "provider/values.hpp"

namespace zev::upload::confirm {

// Whom one photo password is filed under.
struct Whose {
    std::string key;   // the subject id in decimal, or the password id where it has no subject
    std::string name;  // the subject's name off the job's names, or the key
    friend bool operator==(const Whose&, const Whose&) = default;
};
using WhoseMap = std::map<provider::PasswordId, Whose>;

// One album of one scheme as its confirmed upload would fill it.
struct AlbumCount {
    std::string name;  // as the first frame that goes into it spells it
    std::vector<std::pair<std::vector<std::string>, provider::PasswordId>> people;  // ascending password
    std::vector<std::pair<std::string, bool>> frames;  // (frame, individual) in upload order
    std::vector<std::string> group_photos;             // by (order, name)
    std::uint64_t photos = 0;
    std::uint64_t individual = 0;
    std::uint64_t people_count = 0;
    friend bool operator==(const AlbumCount&, const AlbumCount&) = default;
};

struct Survey {
    std::optional<StudioId> studio;
    std::vector<Prepared> prepared;  // one per scheme, the one-album scheme first
    std::vector<std::string> fields;
    WhoseMap whose;
    std::map<std::string, std::string> tiles;  // frame name -> tile address

    // The survey narrowed to the scheme at `position`; none past the last.
    std::optional<Survey> only(std::size_t position) const;
    // Every scheme's `sheet::plan_print` under the whose map, in scheme order.
    std::vector<std::string> plan_prints() const;
    // Per scheme, its albums in the order its frames first name them.
    std::vector<std::vector<AlbumCount>> album_counts() const;
    // (photos, people) of the first scheme; (0, 0) without a scheme.
    std::pair<std::uint64_t, std::uint64_t> photos_and_names() const;
    // The scheme the sheet opens on when the job never uploaded.
    std::size_t richest() const;
};

// The whose map of the job's passwords and its subjects' names. Never fails.
WhoseMap whose(std::span<const provider::JobPassword> passwords, const std::map<SubjectId, std::string>& names);

// Frame name -> "zev-thumb://localhost/<job>/<key>.tile.jpg" for every frame of
// the first prepared upload that the rows hold.
std::map<std::string, std::string> tiles(JobId job, std::span<const Prepared> prepared,
                                         const std::map<std::string, scan::PhotoRow>& rows);

// The totals of a press's planned event.
struct Planned {
    std::uint64_t bytes = 0;  // saturating
    std::vector<std::pair<provider::PasswordId, SubjectId>> subjects;
    friend bool operator==(const Planned&, const Planned&) = default;
};
Planned planned(const provider::ConfirmedUpload& upload, const std::map<std::string, scan::PhotoRow>& rows,
                std::span<const provider::JobPassword> passwords);

// The index of the scheme whose fields all stand in `names` and are the most
// (an empty field list weighs 0; the later of equals wins); 0 when none.
std::size_t richest(std::span<const std::vector<std::string>> schemes, std::span<const std::string> names);

// A frame's state under one scheme, as the survey reads it.
struct PhotoState {
    struct ToSend {
        friend bool operator==(const ToSend&, const ToSend&) = default;
    };
    struct ToReplace {
        std::uint64_t number = 0;
        friend bool operator==(const ToReplace&, const ToReplace&) = default;
    };
    struct Here {
        friend bool operator==(const Here&, const Here&) = default;
    };
    struct Elsewhere {
        enum class Fare : std::uint8_t { stays, changed, deleted };
        provider::AlbumId album;
        Fare fare = Fare::stays;
        std::uint64_t number = 0;  // changed only
        friend bool operator==(const Elsewhere&, const Elsewhere&) = default;
    };
    std::variant<ToSend, ToReplace, Here, Elsewhere> value;
    friend bool operator==(const PhotoState&, const PhotoState&) = default;
};

namespace sheet {

// Lower-case hex SHA-256 of the text's bytes.
std::string hex_digest(std::string_view text);
// The plan's digest: frames, orders, passwords (with whom) and albums
// (lower case), independent of listing order.
std::string plan_print(const Prepared& prepared, const WhoseMap& whose);
// What the sheet draws under one scheme, printed.
std::string sheet_print(std::string_view plan_digest, bool selling, bool fits,
                        const std::map<std::string, PhotoState>& states,
                        const std::map<std::string, std::string>& texts);

}  // namespace sheet

}  // namespace zev::upload::confirm
