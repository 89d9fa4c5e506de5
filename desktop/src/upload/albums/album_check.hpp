#pragma once
// The album check at the end of a pass: which of the plan's frames one
// album's fresh listing takes up again. A frame is taken up when its photo
// lies in the album with a listed kind other than its planned kind; when a
// photo the upload did not make carries (by name key) a name the frame holds
// there, unless that possible duplicate is already listed to fix; or when the
// round worked on the frame and the listing no longer shows its photo.
#include <map>
#include <set>
#include <string>
#include <vector>
#include "desktop/src/upload/engine/prepared.hpp"
#include "desktop/src/upload_record/record.hpp"
namespace zev::upload::albums {
// The frames to take up, in frame-name order; `worked` are the frames the
// round holds work for.
std::vector<std::string> taken_up_by(const ledger::Record& record, const engine::Prepared& prepared,
                                     provider::AlbumId album, const std::vector<provider::AlbumPhoto>& listing,
                                     const std::set<std::string>& worked);

// The plan's frames by name, the first of each name.
using PlanFrames = std::map<std::string, const provider::UploadFrame*>;
PlanFrames plan_frames(const engine::Prepared& prepared);
// The same with the plan's frames found once for every album of a check:
// only the frames the record ties to the album or names in it are looked at.
std::vector<std::string> taken_up_by(const ledger::Record& record, const PlanFrames& frames, provider::AlbumId album,
                                     const std::vector<provider::AlbumPhoto>& listing,
                                     const std::set<std::string>& worked);
}  // namespace zev::upload::albums
