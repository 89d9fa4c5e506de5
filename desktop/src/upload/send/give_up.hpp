#pragma once
// When a frame stops trying: a frame whose sends keep losing their answers
// gives up rather than send the same photo again and again.
#include <cstdint>
#include "desktop/src/upload_record/record.hpp"
namespace zev::upload::send {

using ::zev::provider::AlbumId;
// How long a lost answer keeps counting against a frame, and how many it takes.
inline constexpr std::int64_t lost_answer_ms = 3'600'000;
inline constexpr std::uint64_t lost_answers_to_give_up = 3;
// A new photo: three or more names lost (the pending send of a new photo
// counting as one), none of those in `album` an hour old or older at `now_ms`.
bool gives_up_naming(const ledger::FrameRecord& frame, AlbumId album, std::int64_t now_ms);
// New bytes for a held photo: three or more replacements lost within the hour.
bool gives_up_replacing(const ledger::FrameRecord& frame, std::int64_t now_ms);
}  // namespace zev::upload::send
