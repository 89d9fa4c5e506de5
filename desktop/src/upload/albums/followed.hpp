#pragma once
// Which planned albums a run leaves unmade, and which of them its class
// photos follow their people into: an album whose individual frames all
// already sit in other albums on the platform is not made, and its class
// photos go into the album holding most of those people (the lowest album
// id among equals); an album of group frames alone is left unmade, and
// followed nowhere, when every one of them sits elsewhere.
#include <map>
#include <set>
#include <string>
#include "desktop/src/upload/confirm/survey.hpp"
#include "desktop/src/upload/engine/prepared.hpp"
namespace zev::upload::albums {
struct UnmadeAndFollowed {
    std::set<std::string> unmade;                       // lower-cased album names
    std::map<std::string, provider::AlbumId> followed;  // lower-cased album name -> album
    friend bool operator==(const UnmadeAndFollowed&, const UnmadeAndFollowed&) = default;
};
// Over the plan's frames and their photo states (by frame name; a frame
// without a state does not sit elsewhere).
UnmadeAndFollowed unmade_and_followed(const engine::Prepared& prepared,
                                      const std::map<std::string, confirm::PhotoState>& states);
// The class photos still to send whose album is followed, by frame name.
std::map<std::string, provider::AlbumId> followed_frames(const engine::Prepared& prepared,
                                                         const std::map<std::string, confirm::PhotoState>& states);
}  // namespace zev::upload::albums
