/*
 * Gives one job's run the shapes that sending, filing, album making and read-back expect. Calls
 * from those adapters land on the run's record, listings, pace and in-flight state, while the
 * answers gathered by sends are kept here under a mutex. Stop, discard and halt checks are built
 * once in the constructor and again in `interruption`, because the request path and the engine use
 * different halt types. A send is expected to ask about a listing before it reports its own
 * answer.
 */
#include "desktop/src/upload/send/run_of.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;

// The returned function keeps a reference to `cut`, not a copy, so `cut` must outlive every copy
// of the cutter.
engine::Cutter cutter(const embed::CodeCut& cut) {
    return [&cut](std::span<const std::uint8_t> file,
                  std::string_view prefix) -> std::optional<std::vector<std::uint8_t>> {
        auto sent = sent_bytes(file, prefix, cut);
        if (!sent) return std::nullopt;
        return std::move(*sent);
    };
}

namespace {

// Merges the codes of all places into one set: frames planned with {1, 2} and {2, 3} give {1, 2,
// 3}.
std::set<PasswordId> every_planned_code(const engine::JobRun& run) {
    std::set<PasswordId> out;
    for (const auto& [frame, place] : run.places) out.insert(place.second.begin(), place.second.end());
    return out;
}

}  // namespace

// The request path is built from `means_`, so `means_` must stay declared before `requests_`. Its
// callbacks capture `this`, which holds because the object can't be copied. The room is computed
// in 64 bits: 4,194,304 KiB becomes 4,294,967,296 bytes, which 32 bits could not hold.
RunOf::RunOf(engine::JobRun& run, Means means)
    : run_(run),
      means_(std::move(means)),
      requests_{means_.tokens,
                means_.spending,
                [this]() -> std::optional<::zev::net::Halt> {
                    if (run_.stop_asked && run_.stop_asked->load(std::memory_order_acquire))
                        return ::zev::net::Halt::of(::zev::net::Halt::Kind::stop);
                    if (means_.discarded && means_.discarded())
                        return ::zev::net::Halt::of(::zev::net::Halt::Kind::no_stop);
                    // This kind carries no reason; the recorded halt itself comes from
                    // `interruption`.
                    if (run_.halt_held()) return ::zev::net::Halt::of(::zev::net::Halt::Kind::other);
                    return std::nullopt;
                },
                [this]() -> std::optional<::zev::net::Halt> {
                    // Unlike the callback above, this one leaves out the run's recorded halt, so
                    // such a halt alone does not make it answer.
                    if (run_.stop_asked && run_.stop_asked->load(std::memory_order_acquire))
                        return ::zev::net::Halt::of(::zev::net::Halt::Kind::stop);
                    if (means_.discarded && means_.discarded())
                        return ::zev::net::Halt::of(::zev::net::Halt::Kind::no_stop);
                    return std::nullopt;
                },
                run.pace.unguarded(),
                run.pace.mutex(),
                means_.permits},
      room_(std::uint64_t{run.room_kib} * 1024),
      planned_codes_(every_planned_code(run)) {}

// The order decides which reason is reported: a stop hides a discarded press, and both hide a halt
// already recorded.
std::optional<ledger::Halt> RunOf::interruption() {
    if (run_.stop_asked && run_.stop_asked->load(std::memory_order_acquire))
        return ledger::Halt(ledger::Halt::Stopped{});
    // A discarded press ends this job alone; the queue goes on.
    if (means_.discarded && means_.discarded()) return ledger::Halt::job(ledger::JobStop::Discarded{});
    return run_.halt_held();
}

// Returns a copy made under the lock, so a caller can walk it while other sends add photos.
std::set<PhotoId> RunOf::answered() const {
    std::lock_guard hold(answers_mutex_);
    return answered_;
}

std::map<std::string, std::uint32_t> RunOf::new_photos() const {
    std::lock_guard hold(answers_mutex_);
    return new_photos_;
}

// A frame that got no new photo counts as 0; replacements are not counted.
std::uint32_t RunOf::new_photos_of(const std::string& frame) const {
    std::lock_guard hold(answers_mutex_);
    auto it = new_photos_.find(frame);
    return it == new_photos_.end() ? 0 : it->second;
}

std::map<PasswordId, SubjectId> RunOf::planned_subjects() {
    auto record = run_.record();
    std::map<PasswordId, SubjectId> out;
    for (const auto& [code, subject] : record->subjects)
        if (run_.frames_of.contains(code)) out.emplace(code, subject);
    return out;
}

std::optional<std::filesystem::path> RunOf::Sends::source_path(const std::string& frame) {
    return of_.run_.source_path(frame);
}

fs::IoResult<Reading> RunOf::Sends::read_file(const std::filesystem::path& path, const std::string&) {
    const std::shared_ptr<engine::Permits> reads = of_.run_.reads;
    // When acquiring fails the file is not touched and no permit is given back, since none was
    // taken.
    if (reads && !reads->acquire()) return std::unexpected(fs::IoError::other("the run is stopping"));
    auto reading = read_frame(path, std::string_view(of_.run_.prefix), of_.means_.cut);
    if (reads) reads->release();
    return reading;
}

void RunOf::Sends::remember_now(const std::string& frame, const confirm::FileTime& stamp, const naming::FrameNow& now) {
    // A later reading of the same frame replaces both the stamp and the reading, so the pair stays
    // matched.
    of_.run_.nows.lock()->insert_or_assign(frame, std::pair{stamp, now});
}

std::optional<ledger::Halt> RunOf::Sends::append(std::vector<ledger::Event> events) {
    return of_.run_.append(std::move(events));
}

std::optional<ledger::Halt> RunOf::Sends::append_answer(std::vector<ledger::Event> events) {
    return of_.run_.append(std::move(events), ledger::Sync::later);
}

ledger::FrameRecord RunOf::Sends::frame_record(const std::string& frame) { return of_.run_.record()->frame(frame); }

// `send` asks this before it calls `listed_answer`, so its own photo has not been handed to the
// listings yet.
bool RunOf::Sends::fresh_lists(AlbumId album, const PhotoId& photo) {
    return of_.run_.listings.lock()->lists(album, photo);
}

void RunOf::Sends::listed_answer(AlbumId album, AlbumPhoto photo) {
    of_.run_.listings.lock()->answered(album, std::move(photo));
}

void RunOf::Sends::answered(const std::string& frame, const PhotoId& photo, bool new_photo) {
    {
        // The answers lock is released before `stored` is locked, so the two are not held
        // together. A replacement adds its photo to the set but leaves the frame's count alone.
        std::lock_guard hold(of_.answers_mutex_);
        of_.answered_.insert(photo);
        if (new_photo) ++of_.new_photos_[frame];
    }
    // What the platform keeps of the body just sent is known only once a
    // listing shows it.
    of_.run_.stored.lock()->insert(photo);
}

// Used when bytes went out but no usable answer came back. The returned outcome asks for the album
// to be listed, to learn whether the photo arrived.
DeliverOutcome RunOf::Sends::lost(const std::string& frame, AlbumId album, std::uint16_t status) {
    of_.run_.lost.record(frame, status);
    {
        of_.run_.pace.lock()->halve();
    }
    return DeliverOutcome::ListAlbum{album, true, true};
}

void RunOf::Sends::first_send(AlbumId album) {
    if (!of_.run_.press) return;
    // Only the send whose time is accepted here goes on to publish the start.
    if (!of_.run_.first_sent.set(of_.run_.clock.now())) return;
    // Stored before the callback below, so that `started` can already read when the album was
    // made.
    of_.run_.milestones.lock()->made = of_.album_state_.made_at(album);
    if (of_.means_.started) {
        of_.means_.started(of_.run_);
    } else {
        changed();
    }
}

void RunOf::Sends::changed() {
    if (of_.means_.changed) of_.means_.changed();
}

// No value means the album may be bound; a refusal ends this job rather than the whole queue.
std::optional<ledger::Halt> RunOf::Albums::may_bind(const std::string& key, AlbumId album) {
    if (auto stop = of_.run_.may_bind(key, album)) return ledger::Halt::job(std::move(*stop));
    return std::nullopt;
}

std::map<std::string, std::set<PasswordId>> RunOf::ReadingBack::filed_sets(const std::set<std::string>& frames) {
    auto record = of_.run_.record();
    std::map<std::string, std::set<PasswordId>> out;
    // Every requested frame gets an entry, taken from its record.
    for (const std::string& frame : frames) out.emplace(frame, record->frame(frame).passwords);
    return out;
}

// `every` covers the whole plan whatever frames are asked for. A requested frame without a place
// is left out of `of_frames` instead of getting an empty set.
albums::ReadBackRun::Planned RunOf::ReadingBack::planned_codes_of(const std::set<std::string>& frames) {
    Planned out;
    out.every = of_.planned_codes_;
    for (const std::string& frame : frames)
        if (auto place = of_.run_.places.find(frame); place != of_.run_.places.end())
            out.of_frames.emplace(frame,
                                  std::set<PasswordId>(place->second.second.begin(), place->second.second.end()));
    return out;
}

std::map<std::string, std::set<PasswordId>> RunOf::ReadingBack::planned_codes() {
    std::map<std::string, std::set<PasswordId>> out;
    for (const auto& [frame, place] : of_.run_.places)
        out.emplace(frame, std::set<PasswordId>(place.second.begin(), place.second.end()));
    return out;
}

}  // namespace zev::upload::send
