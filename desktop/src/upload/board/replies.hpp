#pragma once

// The replies of the uploads view's commands besides `uploads`: Stop on a
// row, marking photos to fix as done, Clear (the set-aside reply is the
// upload record's `SetAside`). The engine's own parts (stopping a press,
// writing a fix as done) come in as callables.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/jobs/where.hpp"
#include "desktop/src/upload/board/board.hpp"
#include "provider/values.hpp"
#include "wire/types.hpp"

namespace zev::upload {

// The reply of `stop_upload`.
using Stopping = wire::StoppingOutcome;
json::Out write_json(Stopping outcome);

// The reply of `mark_fix_done` and `mark_fixes_done`.
using Marked = wire::MarkedOutcome;
json::Out write_json(Marked outcome);

// One photo to fix as the page hands it back: {"frame","photo"} or [frame, photo].
struct FixKey {
    std::string frame;
    std::string photo;
    friend bool operator==(const FixKey&, const FixKey&) = default;
};
json::Result<FixKey> read_fix_key(const json::Value& v);

// Nobody signed in answers "no-login"; otherwise the engine's stop of the
// job for that press answers.
Stopping stop_upload(const std::optional<std::string>& login,
                     const std::function<Stopping(const std::string& login)>& discard);

// Every photo must read as a photo id first ("not-a-photo", nothing marked),
// then somebody must be signed in; the engine then marks them all.
Marked mark_fixes_done(
    const std::optional<std::string>& login, const std::vector<FixKey>& fixes,
    const std::function<bool(const std::string& login, const std::vector<std::pair<std::string, PhotoId>>&)>& mark);

// Asks the record of every job on the board's rows for the login to clear
// itself, in ascending job order, through `clear` (the engine's, which takes
// the time for each job as it writes); answers how many did (saturating).
// Nobody signed in: 0.
std::uint32_t clear_uploads(const Board& board, const std::optional<std::string>& login,
                            const std::function<bool(const std::string& login, JobId job)>& clear);

}  // namespace zev::upload
