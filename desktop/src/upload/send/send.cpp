/*
 * Delivers one photo: the file is read again and compared with the planned reading, the attempt is
 * recorded, the body is posted under a stall watch, and the reply becomes a `DeliverOutcome`.
 * `Need` merges such outcomes into the albums that must be listed before trying again. While a
 * send runs, guard objects keep it counted per press and visible among the posts on the wire. The
 * record gets the attempt before the transport is called, and the answer before the listings and
 * pace learn of it.
 */
#include "desktop/src/upload/send/send.hpp"

#include <algorithm>

#include "desktop/src/upload/engine/commands.hpp"
#include "desktop/src/upload/engine/tallies.hpp"

namespace zev::upload::send {

// Agreement and lost answers only accumulate: an album added with `agreed` false and then true
// stays true, and a later false does not undo it. Outcomes of other kinds change nothing.
void Need::add(const DeliverOutcome& outcome) {
    if (const auto* list = std::get_if<DeliverOutcome::ListAlbum>(&outcome.arm)) {
        auto [entry, _] = albums.try_emplace(list->album, false);
        entry->second = entry->second || list->agreed;
        answer_lost = answer_lost || list->answer_lost;
    } else if (const auto* none = std::get_if<DeliverOutcome::NothingWent>(&outcome.arm)) {
        albums.insert_or_assign(none->album, true);
        nothing_went = true;
    }
}

using ledger::Event;
using ledger::FailedWhy;
using O = DeliverOutcome;

// A request halt that maps to a ledger halt wins, then the halt recorded on the run; with neither,
// the job ends as faulted with the request's status.
ledger::Halt engine_halt(const ::zev::net::Halt& halt, const std::optional<ledger::Halt>& recorded) {
    if (auto named = ledger::Halt::of_request(halt)) return *named;
    if (recorded) return *recorded;
    return ledger::Halt::job(ledger::JobStop::Faulted{halt.status});
}

// ---- PostingTable ---------------------------------------------------------

PostingTable::Posting::Posting(PostingTable& table, JobId job, std::uint32_t press)
    : table_(table), job_(job), press_(press) {
    {
        std::lock_guard lock(table_.mutex_);
        ++table_.counts_[{job_, press_}];
    }
    // Made after the table's lock is released, so the engine is not called with it held.
    if (table_.engine_) engine_count_ = std::make_unique<engine::Posting>(*table_.engine_, job_, press_);
}

// The last posting of a press removes the entry instead of leaving a zero: 2 becomes 1, 1 becomes
// no entry. `empty` depends on this.
PostingTable::Posting::~Posting() {
    std::lock_guard lock(table_.mutex_);
    auto it = table_.counts_.find({job_, press_});
    if (it == table_.counts_.end()) return;
    if (it->second <= 1)
        table_.counts_.erase(it);
    else
        --it->second;
}

std::uint32_t PostingTable::count(JobId job, std::uint32_t press) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find({job, press});
    return it == counts_.end() ? 0 : it->second;
}

bool PostingTable::empty() const {
    std::lock_guard lock(mutex_);
    return counts_.empty();
}

// ---- PostsOnWire ----------------------------------------------------------

PostsOnWire::Going PostsOnWire::put(Post post) {
    std::uint64_t number = counter_.fetch_add(1) + 1;
    std::unique_ptr<engine::Going> flight;
    if (engine_) {
        const std::uint64_t key = engine_->next_flying.fetch_add(1) + 1;
        // This pointer addresses only the byte counter but shares ownership of the whole
        // `Progress`, so the engine can read it for as long as it holds the flight.
        std::shared_ptr<const std::atomic<std::uint64_t>> sent(post.progress, &post.progress->sent);
        engine_->flying.lock()->insert_or_assign(key,
                                                 engine::Flight{post.job, post.frame, std::move(sent), post.length});
        flight = std::make_unique<engine::Going>(*engine_, key);
        // Signalled after the flight is in the table, so whoever reacts can find it.
        engine_->changed();
    }
    std::lock_guard lock(mutex_);
    posts_.emplace(number, std::move(post));
    return Going(*this, number, std::move(flight));
}

PostsOnWire::Going::Going(PostsOnWire& posts, std::uint64_t number, std::unique_ptr<engine::Going> flight)
    : posts_(posts), number_(number), flight_(std::move(flight)) {}

// The post leaves this table first, and the engine's guard is released only after the lock is
// gone.
PostsOnWire::Going::~Going() {
    {
        std::lock_guard lock(posts_.mutex_);
        posts_.posts_.erase(number_);
    }
    flight_.reset();  // off the engine's table, its bytes kept for the frame
}

// The entries are copies but share their `Progress`, so the byte counts in them keep moving after
// the call.
std::vector<PostsOnWire::Post> PostsOnWire::now() const {
    std::lock_guard lock(mutex_);
    std::vector<Post> out;
    for (const auto& [number, post] : posts_) out.push_back(post);
    return out;
}

// The wait grows with the body up to a cap. With 2,000,000 counted bytes at most and an allowance
// of 100,000 per second, a body of 3,000,000 bytes gets the base plus 20,000 ms. The allowance
// must not be zero.
std::chrono::milliseconds answer_deadline(std::uint64_t body_length, const SendTuning& tuning) {
    std::uint64_t counted = std::min(body_length, tuning.answer_counted);
    return tuning.answer_base + std::chrono::milliseconds(counted * 1000 / tuning.answer_allowance);
}

// ---- send -----------------------------------------------------------------

namespace {

provider::ListedKind listed_kind(provider::PhotoKind kind) {
    return kind == provider::PhotoKind::group ? provider::ListedKind::group : provider::ListedKind::individual;
}

// For a send that got no byte out; `lost` halves the pace itself, so a path that calls it must not
// call this too.
void halve(SendRun& run) {
    net::RunRequests& r = run.requests();
    std::lock_guard lock(r.pace_mutex);
    r.pace.halve();
}

// What the stall watch saw of one post.
struct Watch {
    net::Clock& clock;
    SendRun& run;
    const Progress& progress;
    std::uint64_t length;
    std::chrono::milliseconds stall;
    std::chrono::milliseconds deadline;
    net::Clock::Instant started = clock.now();
    // Starts at the beginning of the post, so a post that never moves a byte is timed from there.
    net::Clock::Instant last_change = started;
    net::Clock::Instant last_wake = started;
    std::uint64_t last_bytes = 0;
    bool stalled = false;
    std::optional<::zev::net::Halt> interrupted = std::nullopt;

    // Polled by the transport while the post runs: true ends it, as stalled
    // or because the run was stopped or its press discarded (a stop must not
    // wait for a slow platform to answer).
    bool operator()() {
        // Asked before the stall test, so a post that is both stopped and idle ends as
        // interrupted, with `stalled` still false.
        const net::Interruption& stopped = run.requests().stopped;
        if (stopped) interrupted = stopped();
        if (interrupted) return true;
        net::Clock::Instant now = clock.now();
        std::uint64_t bytes = progress.sent.load();
        if (bytes != last_bytes) {
            last_bytes = bytes;
            last_change = now;
            // Progress is signalled at most once a second, however often the transport polls.
            if (now - last_wake >= std::chrono::seconds(1)) {
                last_wake = now;
                run.changed();
            }
            return false;
        }
        // If the clock reads earlier than the last change, the idle time counts as zero.
        auto idle = now >= last_change ? std::chrono::duration_cast<std::chrono::milliseconds>(now - last_change)
                                       : std::chrono::milliseconds(0);
        // Two limits apply: with 400 of 1,000 bytes sent the post may idle for `stall`, and with
        // all 1,000 sent it waits for the answer until `deadline`.
        if (bytes < length ? idle >= stall : idle >= deadline) stalled = true;
        return stalled;
    }
};

}  // namespace

// `now` is the reading the send was planned with. With `replacing` set, that photo's content is
// replaced and its id kept; otherwise a new photo goes into `album`. `MoveOn` means this attempt
// is over without a verdict on the frame.
DeliverOutcome send(Sender& sender, SendRun& run, const provider::UploadFrame& frame, const std::string& name,
                    const naming::FrameNow& now, provider::AlbumId album,
                    const std::optional<provider::PhotoId>& replacing) {
    const std::string& f = frame.photo;
    std::optional<std::filesystem::path> path = run.source_path(f);
    if (!path) return O::Finished{FailedWhy{FailedWhy::Unreadable{}}, std::nullopt, 0};

    // Bytes that differ from the file are held in memory: their share of the
    // run's budget is taken first (a closed budget gives none and the send
    // goes on).
    std::optional<Room::Reservation> held;
    if (now.cut()) held = run.room().reserve(now.sent.bytes()->size);

    fs::IoResult<Reading> reading = run.read_file(*path, f);
    if (!reading) return O::Finished{FailedWhy{FailedWhy::Unreadable{}}, std::nullopt, 0};
    naming::FrameNow read_now = reading->now();
    // Remembered before the comparison below, so even a changed file leaves its newest reading
    // with the run.
    if (std::optional<confirm::FileTime> stamp = confirm::stamp_of(*path)) run.remember_now(f, *stamp, read_now);
    // A file changed since planning, or one that can't be sent now, ends the attempt before
    // anything is recorded or posted.
    if (read_now.sha256 != now.sha256 || !read_now.sent.sendable()) return O::MoveOn{};
    const ledger::SizeCrc sent = *read_now.sent.bytes();
    std::optional<FileBody> body = std::move(*reading).body(*path);
    // The format found in the bytes wins over the planned one, which serves only when none is
    // recognised.
    provider::PhotoFormat photo_format = format(*body).value_or(frame.format);

    net::RunRequests& requests = run.requests();
    // The token is fetched after this wait, so time spent waiting does not age it.
    if (std::optional<::zev::net::Halt> halt = sender.requests.waited_out(requests))
        return O::Halted{engine_halt(*halt, run.interruption())};
    std::expected<std::string, net::Halt> token = requests.tokens.current(requests.spending, requests.interrupted);
    if (!token) return O::Halted{engine_halt(token.error(), run.interruption())};

    std::optional<PostingTable::Posting> posting;
    // Counted before the interruption is checked: a stop set earlier ends the send here, and one
    // set later finds this posting already counted.
    posting.emplace(sender.postings, run.job(), run.press());
    if (std::optional<ledger::Halt> halt = run.interruption()) return O::Halted{*halt};

    provider::FilePart part{name, photo_format};
    provider::PhotoUpload form = replacing
                                     ? sender.platform.replace_request(*token, *replacing, part)
                                     : sender.platform.upload_request(*token, album, part, frame.order, frame.kind);
    auto mark = boundary();
    if (!mark) return O::Halted{ledger::Halt::job(ledger::JobStop::Refused{provider::ProviderError::unreadable(0)})};
    std::optional<Multipart> multipart = Multipart::of(form, *mark, std::move(*body));
    if (!multipart) return O::Finished{FailedWhy{FailedWhy::DidNotSettle{}}, std::nullopt, 0};
    // The memory share moves along with the body it pays for, instead of staying with this
    // function.
    if (held) multipart->holding(std::move(*held));

    // The attempt is on record before any byte goes out.
    Event::Sending sending{f,         album,        name,        read_now.sha256, sent, read_now.original,
                           replacing, std::nullopt, std::nullopt};
    // Only a new photo records its order and album name; order 0 is left unset, and a frame
    // without an album takes the run's single one.
    if (!replacing) {
        if (frame.order != 0) sending.order = frame.order;
        sending.album_name = frame.album.value_or(run.one_album());
    }
    // If the record can't take the attempt, nothing is posted.
    if (std::optional<ledger::Halt> halt = run.append({Event(std::move(sending))})) return O::Halted{*halt};
    run.first_send(album);

    std::uint64_t halvings_at_start = 0;
    {
        // The halving count is noted before the post and passed to `grow` on success, so halvings
        // made by other sends in the meantime can be told apart.
        std::lock_guard lock(requests.pace_mutex);
        halvings_at_start = requests.pace.halvings();
    }

    auto progress = std::make_shared<Progress>();
    progress->run_sent = run.sent_bytes();
    provider::ProviderReply reply;
    bool stalled = false;
    std::optional<::zev::net::Halt> interrupted;
    {
        // This block bounds the guards: the post is off the wire tables, the stream destroyed and
        // the flying guard released before the reply is judged.
        net::Flying::Guard flying = run.flying().of();
        BodyStream stream(std::move(*multipart), progress);
        const std::uint64_t length = stream.length();
        PostsOnWire::Going going = sender.posts.put({run.job(), f, progress, length});
        Watch watch{sender.clock, run, *progress, length, sender.tuning.stall, answer_deadline(length, sender.tuning)};
        reply = sender.transport.post(form.url, form.headers, stream, [&watch] { return watch(); });
        stalled = watch.stalled;
        interrupted = watch.interrupted;
    }
    const std::uint64_t went = progress->sent.load();
    // Ended for a stop: whether the platform kept the photo is not known, so
    // the next run looks for it in the album; but no answer was lost on the
    // way, and the record says so, that the cut does not count toward giving
    // the photo up.
    if (interrupted) {
        const ledger::Halt halt = engine_halt(*interrupted, run.interruption());
        (void)run.append({Event(Event::Failed{f, true})});
        return O::Halted{halt};
    }

    // Records a plain failure. Paths through `lost` skip it, because there the photo may have
    // arrived.
    auto failed = [&]() -> std::optional<ledger::Halt> { return run.append({Event(Event::Failed{f})}); };

    if (progress->broken.load()) {
        if (auto halt = failed()) return O::Halted{*halt};
        // Dropping the remembered reading keeps a later attempt from relying on it after the body
        // broke.
        run.forget_now(f);
        return O::MoveOn{};
    }
    // Status 0 means no HTTP reply. With no bytes sent the platform can't hold the photo, so the
    // attempt is a plain failure; a stall after some bytes is a lost answer. Status 0 after some
    // bytes without a stall goes on to the parsers below.
    if (stalled || reply.status == 0) {
        if (went == 0) {
            if (auto halt = failed()) return O::Halted{*halt};
            halve(run);
            return O::NothingWent{album};
        }
        if (stalled) return run.lost(f, album, 0);
    }

    std::expected<provider::PhotoId, provider::ProviderError> answer =
        std::unexpected(provider::ProviderError::unreadable(reply.status));
    if (replacing) {
        ::zev::provider::Read<void> replaced = sender.platform.parse_replaced(reply, *replacing);
        // A successful replacement keeps the id it was asked to replace.
        if (replaced)
            answer = *replacing;
        else
            answer = std::unexpected(replaced.error());
    } else {
        answer = sender.platform.read_photo_id(reply);
    }

    if (!answer) {
        using K = provider::ProviderError::Kind;
        const provider::ProviderError& error = answer.error();
        switch (error.kind()) {
            case K::needs_sign_in:
            case K::not_permitted: {
                if (auto halt = failed()) return O::Halted{*halt};
                // Released before the token is dealt with, so that pauses there are not counted as
                // posting.
                posting.reset();
                auto refused = requests.tokens.refused(
                    *token, requests.spending, sender.clock, [&run] { run.changed(); }, requests.interrupted,
                    sender.tuning.token_pause,
                    [&](std::chrono::milliseconds pause) { return sender.requests.nap(requests, pause); });
                if (!refused) return O::Halted{engine_halt(refused.error(), run.interruption())};
                return O::MoveOn{};
            }
            case K::not_found:
                if (auto halt = failed()) return O::Halted{*halt};
                // For a new photo the missing thing is the album, which halts the run; for a
                // replacement the album is listed again.
                if (!replacing) return O::Halted{ledger::Halt(ledger::Halt::AlbumGone{})};
                return O::ListAlbum{album, true, false};
            case K::rate_limited:
                if (auto halt = failed()) return O::Halted{*halt};
                // The wait is noted on the run's shared requests, and the next send meets it in
                // `waited_out`.
                sender.requests.asked_to_wait(requests, reply.headers);
                return O::MoveOn{};
            case K::refused:
                if (auto halt = failed()) return O::Halted{*halt};
                return O::Finished{FailedWhy{FailedWhy::Refused{error.status()}}, std::nullopt, error.status()};
            // None of these tells whether the photo was kept, so the album has to be listed.
            case K::unavailable:
            case K::unreadable:
            case K::endless:
            case K::no_reply:
                return run.lost(f, album, reply.status);
        }
        return run.lost(f, album, reply.status);
    }

    const provider::PhotoId& photo = *answer;
    // Read before `Answered` is appended, so `holds` tells whether the photo was known before this
    // send.
    ledger::FrameRecord before = run.frame_record(f);
    // A read-back is due when an upload returned an id new to this frame but already in the fresh
    // listing, which points to a photo that existed before.
    bool due = !replacing && !before.holds(photo) && run.fresh_lists(album, photo);
    std::vector<Event> events;
    events.emplace_back(Event::Answered{f, photo});
    if (due) events.emplace_back(Event::ReadBackDue{f, photo, false});
    // Both events go in one append, and a failure here returns before the pace, listings or
    // answers are touched.
    if (std::optional<ledger::Halt> halt = run.append_answer(std::move(events))) return O::Halted{*halt};
    {
        std::lock_guard lock(requests.pace_mutex);
        requests.pace.grow(halvings_at_start);
    }
    run.answered(f, photo, !replacing);
    // Size and checksum are those of the bytes sent, which differ from the file's when a code was
    // cut out.
    run.listed_answer(album, provider::AlbumPhoto{photo, name, sent.size, sent.crc, listed_kind(frame.kind), false});
    // Reached only once the platform has accepted a request made with this token.
    requests.tokens.proven(*token);
    return O::Answered{};
}

}  // namespace zev::upload::send
