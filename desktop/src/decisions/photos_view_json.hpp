#pragma once

// The page's form of the job's photos (`assign::PhotosView`) and the records
// nested in it, each key and word spelled through the declared contract.

#include "core/json/strict.hpp"
#include "core/match/photos_view.hpp"

namespace zev::assign {

// camelCase keys in field order, every key written, absent values as null.
json::Out write_json(const SubjectRefDto& ref);
json::Out write_json(const GroupReadingDto& reading);
json::Out write_json(const TapNamesDto& names);
json::Out write_json(const FallsDto& falls);
json::Out write_json(const NearbyTapDto& tap);
json::Out write_json(const TaggedDto& tagged);
json::Out write_json(const MovedDto& moved);
json::Out write_json(const PhotoDto& photo);
// The six written fields; `matched_targets` stays out.
json::Out write_json(const PhotosView& view);

}  // namespace zev::assign
