#pragma once

// The upload sheet: `sheet::shown` draws, from a job's survey, the engine's
// reading of it and the jobs queued ahead, what an upload would do under every
// album scheme, with each scheme's print that a press hands back. Pure.
//
// The engine's reading (`Surveyed`) is the upload survey's; until the survey
// is built it is held here in the shape the sheet reads.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/upload/confirm/survey.hpp"
#include "provider/values.hpp"
#include "wire/types.hpp"

namespace zev::upload::confirm {

// One album's standing under a scheme.
struct AlbumStanding {
    std::optional<provider::AlbumId> id;  // the job's album of that name, where it holds one
    std::string name;
    bool for_everyone = false;
    bool takes_a_person = false;  // would receive a person's photo
    friend bool operator==(const AlbumStanding&, const AlbumStanding&) = default;
};

// One scheme's standing in the engine's reading.
struct SchemeStanding {
    std::vector<AlbumStanding> albums;
    std::optional<std::vector<std::string>> fields;  // none for the one-album scheme
    std::uint64_t to_send = 0;
    std::uint64_t changes = 0;
    std::map<std::string, PhotoState> states;
    std::map<std::string, provider::AlbumId> followed;
    std::map<std::string, std::string> texts;
    friend bool operator==(const SchemeStanding&, const SchemeStanding&) = default;
};

// The engine's reading of a survey.
struct Surveyed {
    std::vector<SchemeStanding> schemes;
    std::vector<std::string> raws;
    provider::Storage storage;
    std::map<provider::AlbumId, std::string> album_names;
    bool planning = false;  // the job's status is planning; anything else sells
    friend bool operator==(const Surveyed&, const Surveyed&) = default;
};

// The names of the standings held for everyone that would receive a person's
// photo, by the platform's name where it knows the album.
std::vector<std::string> into_everyone(const std::vector<AlbumStanding>& albums,
                                       const std::map<provider::AlbumId, std::string>& names);

// The jobs queued before this one and the bytes they still have to send.
struct Ahead {
    std::uint64_t jobs = 0;
    std::uint64_t bytes = 0;
};

namespace sheet {

// The sheet's record.
wire::UploadSheet shown(const Survey& survey, const Surveyed& reading, const std::optional<Ahead>& ahead);

}  // namespace sheet

}  // namespace zev::upload::confirm
