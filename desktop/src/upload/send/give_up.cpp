#include "desktop/src/upload/send/give_up.hpp"

#include <algorithm>

namespace zev::upload {

bool gives_up_naming(const ledger::FrameRecord& frame, AlbumId album, std::int64_t now_ms) {
    std::uint64_t lost = frame.lost_names.size();
    if (frame.attempt) {
        const ledger::Attempt::Pending* pending = frame.attempt->pending();
        if (pending && !pending->replacing) ++lost;
    }
    if (lost < lost_answers_to_give_up) return false;
    return std::none_of(frame.lost_names.begin(), frame.lost_names.end(), [&](const ledger::LostName& name) {
        return name.album == album && now_ms - name.at_ms >= lost_answer_ms;
    });
}

bool gives_up_replacing(const ledger::FrameRecord& frame, std::int64_t now_ms) {
    return frame.lost_replaces_since(now_ms - lost_answer_ms) >= lost_answers_to_give_up;
}

}  // namespace zev::upload
