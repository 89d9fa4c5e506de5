/*
 * Works out which planned albums need not be made and where their group photos go instead.
 * unmade_and_followed first tallies the frames per album key, then judges each tally.
 * followed_frames runs it and applies the result to the group frames still to send. Both use
 * key_of, so the keys of the tallies and the lookups agree.
 */
#include "desktop/src/upload/albums/followed.hpp"

#include <optional>

#include "desktop/src/upload/engine/job_run.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::PhotoKind;
using ::zev::provider::UploadFrame;

namespace {

// What the frames going into one album name amount to.
struct AlbumFrames {
    std::uint32_t individuals = 0;
    std::map<AlbumId, std::uint32_t> sitting;  // individual frames sitting elsewhere, per album
    bool all_elsewhere = true;                 // every frame, group or not
    bool individuals_elsewhere = true;         // every individual frame
};

// A frame without an album of its own counts under the plan's `one_album`.
std::string key_of(const engine::Prepared& prepared, const UploadFrame& frame) {
    return engine::JobRun::key_of(frame.album ? *frame.album : prepared.one_album);
}

// The album the frame's photo sits in when that is not its planned album.
std::optional<AlbumId> elsewhere(const std::map<std::string, confirm::PhotoState>& states, const std::string& frame) {
    auto it = states.find(frame);
    if (it == states.end()) return std::nullopt;
    if (const auto* e = std::get_if<confirm::PhotoState::Elsewhere>(&it->second.value)) return e->album;
    return std::nullopt;
}

}  // namespace

UnmadeAndFollowed unmade_and_followed(const engine::Prepared& prepared,
                                      const std::map<std::string, confirm::PhotoState>& states) {
    std::map<std::string, AlbumFrames> albums;
    for (const UploadFrame& frame : prepared.frames) {
        // An entry arises only with a frame to count, so flags that start true never stand for an
        // album without frames.
        AlbumFrames& album = albums[key_of(prepared, frame)];
        const std::optional<AlbumId> sits = elsewhere(states, frame.photo);
        if (!sits) album.all_elsewhere = false;
        // Group frames bear on `all_elsewhere` alone; they neither count as individuals nor help
        // choose the album to follow.
        if (frame.kind == PhotoKind::group) continue;
        ++album.individuals;
        if (sits) {
            ++album.sitting[*sits];
        } else {
            album.individuals_elsewhere = false;
        }
    }
    UnmadeAndFollowed out;
    for (const auto& [key, album] : albums) {
        if (album.individuals == 0) {
            if (album.all_elsewhere) out.unmade.insert(key);
            continue;
        }
        // One individual frame not sitting elsewhere is enough for the album to be made. Group
        // frames have no say here: the album stays unmade even when they are still to be sent.
        if (!album.individuals_elsewhere) continue;
        out.unmade.insert(key);
        // The map runs in ascending album order: the first of the most wins.
        std::optional<std::pair<AlbumId, std::uint32_t>> most;
        // Only a strictly greater count replaces the leader: with 2 frames in album 3, 5 in album
        // 7 and 5 in album 9, album 7 wins.
        for (const auto& [id, count] : album.sitting)
            if (!most || count > most->second) most = std::pair{id, count};
        // `most` is filled here: the album has at least one individual frame, and each of them
        // added to `sitting`.
        out.followed.emplace(key, most->first);
    }
    return out;
}

std::map<std::string, AlbumId> followed_frames(const engine::Prepared& prepared,
                                               const std::map<std::string, confirm::PhotoState>& states) {
    const auto followed = unmade_and_followed(prepared, states).followed;
    std::map<std::string, AlbumId> out;
    for (const UploadFrame& frame : prepared.frames) {
        if (frame.kind != PhotoKind::group) continue;
        auto state = states.find(frame.photo);
        // Group frames without a state, or in a state other than ToSend, keep out of the result.
        if (state == states.end() || !std::holds_alternative<confirm::PhotoState::ToSend>(state->second.value))
            continue;
        // No entry means the album is made or is unmade without being followed, so the frame gets
        // no other album.
        if (auto it = followed.find(key_of(prepared, frame)); it != followed.end())
            out.emplace(frame.photo, it->second);
    }
    return out;
}

}  // namespace zev::upload::albums
