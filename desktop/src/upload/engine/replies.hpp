#pragma once

// The replies of the uploads view's commands the engine answers: Stop on a
// row and marking photos to fix as done, with their argument checks. The
// engine's own parts (stopping a press, writing a fix as done) come in as
// callables; the board's Clear is the board's (board/replies.hpp).

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/strict.hpp"
#include "provider/values.hpp"
#include "wire/types.hpp"

namespace zev::upload::engine::replies {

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
Marked mark_fixes_done(const std::optional<std::string>& login, const std::vector<FixKey>& fixes,
                       const std::function<bool(const std::string& login,
                                                const std::vector<std::pair<std::string, provider::PhotoId>>&)>& mark);

}  // namespace zev::upload::engine::replies
