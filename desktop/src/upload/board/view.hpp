#pragma once

// The uploads view: everything the page draws about uploads in one read. The
// queue's state, one row per job (the queued jobs in the order they run, then
// the finished ones newest first), another login's waiting queue, and the
// start timing and album re-reads for Diagnostics. `board::shown` computes it
// without effects from a reading of the engine, the queue entries and the
// board; `own_uploads` gathers those for the signed-in login; `uploads`, the
// command's body, adds the other login's queue. None of them refuses.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/domain/job.hpp"
#include "desktop/src/upload/board/board.hpp"
#include "desktop/src/upload/board/elsewhere.hpp"
#include "desktop/src/upload/board/names.hpp"
#include "desktop/src/upload/board/row_shown.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload/confirm/read.hpp"
#include "desktop/src/upload/engine/uploads.hpp"

namespace zev::upload::board {

// One job's row.
struct UploadRow {
    JobId job;
    std::string name;
    bool listed = false;
    std::uint32_t press = 0;
    RowShown standing;
    bool stopping = false;
    bool cleared = false;
    friend bool operator==(const UploadRow&, const UploadRow&) = default;
};

// Another login's queue on this machine.
struct ElsewhereShown {
    std::optional<std::string> login;
    std::uint32_t jobs = 0;
    std::vector<UploadRow> rows;
    friend bool operator==(const ElsewhereShown&, const ElsewhereShown&) = default;
};

// How the last upload of this launch got to its first photo upload.
struct StartedShown {
    JobId job;
    std::optional<std::uint32_t> press_ms;
    std::uint32_t before_ms = 0;
    std::uint32_t making_ms = 0;
    std::uint32_t listing_ms = 0;
    std::uint32_t total_ms = 0;
    static StartedShown from(const net::StartTiming& timing);
    friend bool operator==(const StartedShown&, const StartedShown&) = default;
};

// An album read again during a run.
struct RereadShown {
    JobId job;
    std::string album;
    std::uint64_t at_ms = 0;
    engine::Rereading how = engine::Rereading::refreshed;
    static RereadShown from(const engine::Reread& reread);
    friend bool operator==(const RereadShown&, const RereadShown&) = default;
};

// What the queue is doing, as the page is told it.
using QueueShown = engine::Queue;

struct UploadsShown {
    QueueShown queue;
    std::vector<UploadRow> rows;
    std::optional<ElsewhereShown> elsewhere;
    std::optional<StartedShown> started;
    std::vector<RereadShown> rereads;
    friend bool operator==(const UploadsShown&, const UploadsShown&) = default;
};

// The page's records of the view, which the generated writers write.
wire::QueueShown to_wire(const QueueShown& queue);
wire::UploadRow to_wire(const UploadRow& row);
wire::ElsewhereShown to_wire(const ElsewhereShown& elsewhere);
wire::StartedShown to_wire(const StartedShown& started);
wire::RereadShown to_wire(const RereadShown& reread);
wire::UploadsShown to_wire(const UploadsShown& shown);

// A photo body going now, read once off its live counter.
struct FlyingRead {
    JobId job;
    std::string frame;
    std::uint64_t sent = 0;
    std::uint64_t size = 0;
};

// What the engine read before the running job started.
struct BeforeStart {
    std::uint64_t to_send = 0;
    std::optional<StorageShown> storage;
};

// The engine's state as one view sees it. The progress' `photo_bytes` and
// `filled` are the view's own figures (see `own_uploads`).
struct Reading {
    engine::Queue queue;
    std::optional<engine::Progressing> progress;
    std::vector<FlyingRead> flying;
    std::optional<BeforeStart> before;
    std::set<std::pair<JobId, std::uint32_t>> stopping;
    std::optional<net::StartTiming> started;
    std::vector<engine::Reread> rereads;  // oldest first
};

// The arm of a job that got no queued row, and the time finished rows are
// sorted by (largest first).
std::pair<RowShown, std::int64_t> finished_row(const Read& read, const Naming& naming);

// The view of a reading, the queue entries (file order; only their jobs
// count), the board's readings, the shown job names and the people's names;
// "elsewhere" is left absent.
UploadsShown shown(const Reading& reading, std::span<const confirm::queue::Queued> queued,
                   const std::map<JobId, Read>& reads, const std::map<JobId, std::string>& names,
                   const std::map<JobId, PeopleNames>& people);

// The shown names of the held jobs list: the later entry where it lists a job twice.
std::map<JobId, std::string> job_names(std::span<const Job> listed);

// What the view reads beside the login.
struct ViewNeeds {
    engine::Uploads& engine;
    Board& board;
    // The held jobs list.
    std::function<std::vector<Job>()> listed;
};

struct OwnUploads {
    UploadsShown shown;
    std::map<JobId, std::string> names;
};

// The view of the login's own uploads ("elsewhere" absent) and the names map
// it built; nobody signed in gives no rows. Blocking.
OwnUploads own_uploads(ViewNeeds& needs, const std::optional<std::string>& login);

// The `uploads` command's body: the own view with the first other login's
// waiting queue. `look_up` gives an account's typed login off the keychain's
// account list. Blocking; never refuses.
UploadsShown uploads(ViewNeeds& needs, confirm::SignedIn& signed_in, Elsewhere& elsewhere, Logins& logins,
                     const std::function<std::optional<std::string>(const std::string&)>& look_up);

}  // namespace zev::upload::board
