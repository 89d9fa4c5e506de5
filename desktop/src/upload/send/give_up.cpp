/*
 * Decides from a frame's recorded lost answers whether to stop sending, with separate rules for
 * new photos and for replacements.
 */
#include "desktop/src/upload/send/give_up.hpp"

#include <algorithm>

namespace zev::upload::send {

using ::zev::provider::AlbumId;

// Names left by posts a stop cut off were not lost answers: they do not count.
bool gives_up_naming(const ledger::FrameRecord& frame, AlbumId album, std::int64_t now_ms) {
    auto lost_answer = [](const ledger::LostName& name) { return !name.cut; };
    auto lost =
        static_cast<std::uint64_t>(std::count_if(frame.lost_names.begin(), frame.lost_names.end(), lost_answer));
    // A pending send is counted beside the recorded names: two lost names and one pending new
    // photo make three. A pending replacement is left out here.
    if (frame.attempt) {
        const ledger::Attempt::Pending* pending = frame.attempt->pending();
        if (pending && !pending->replacing) ++lost;
    }
    if (lost < lost_answers_to_give_up) return false;
    return std::none_of(frame.lost_names.begin(), frame.lost_names.end(), [&](const ledger::LostName& name) {
        // One lost name in this album aged 3,600,000 ms or more is enough to let the frame go on.
        return lost_answer(name) && name.album == album && now_ms - name.at_ms >= lost_answer_ms;
    });
}

bool gives_up_replacing(const ledger::FrameRecord& frame, std::int64_t now_ms) {
    return frame.lost_replaces_since(now_ms - lost_answer_ms) >= lost_answers_to_give_up;
}

}  // namespace zev::upload::send
