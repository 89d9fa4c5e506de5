#pragma once
// Filing one uploaded photo under a frame's access codes, one code after the
// other. Every request goes through the run's request path, which absorbs
// 429 answers (their Retry-After and the pace) and renews a refused token;
// what reaches this loop is a reply. A reply that leaves the filing open
// (no reply, a server that is unavailable, a reply that does not read) is
// tried again after a nap that doubles from 2 s up to 60 s; after the ninth
// such try the filing is given up.
#include <chrono>
#include <string>
#include <vector>
#include "desktop/src/upload/albums/passwords.hpp"
#include "desktop/src/upload/send/send.hpp"
namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
// What filing needs of one job's run beside its platform reads.
class FilingRun : public albums::PlatformReads {
public:
    virtual albums::FilingCache& filing_cache() = 0;
    virtual std::optional<ledger::Halt> append(std::vector<ledger::Event> events) = 0;
    // This run gave the frame's filing under the code up as failed.
    virtual void filing_failed(const std::string& frame, PasswordId password) = 0;
};
struct FilingTuning {
    std::chrono::milliseconds first_nap{2'000};
    std::chrono::milliseconds longest_nap{60'000};
    std::uint32_t tries = 9;
};
// Files `photo` (the frame's, in `album`) under each of `passwords` in order,
// recording a "filed" event per code. `MoveOn` when every code is filed;
// `Finished` (not-filed) when the platform refuses or a code keeps failing;
// `ListAlbum` when the platform does not find the photo; `Halted` for a gone
// code, a platform that never answers, or a record that cannot be written.
DeliverOutcome file_photo(FilingRun& run, const std::string& frame, const PhotoId& photo, AlbumId album,
                          const std::vector<PasswordId>& passwords, const FilingTuning& tuning = {});
}  // namespace zev::upload::send
