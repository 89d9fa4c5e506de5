/*
 * Files relay pages into per-peer journal files and keeps the sidecars and the cursor in step with
 * them. MailboxPull::open takes the lock, loads the cursor and the sidecars, and brings each
 * journal file back to its recorded boundary. MailboxPull::record then passes each row of a page
 * to a Recorder, which appends it, holds it until its turn, drops it or freezes the peer, and the
 * cursor moves only after all rows went through. The pull is moved into record and handed back in
 * its result, so the caller continues with the returned one. read_pull_state and peers_status look
 * at the same files without the lock.
 */
#include "store/peers/pull.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "core/text/sha256.hpp"
#include "core/json/strict.hpp"
#include "core/support/try.hpp"
#include "store/fs/paths.hpp"

namespace zev::peers {

namespace {

// Bounds reads of the sidecars and the cursor at 4194304 bytes; journal files are not read here.
constexpr std::uint64_t small_file_limit = std::uint64_t{4} * 1024 * 1024;

// Compares before adding, so the sum cannot wrap: with a = 4294967290 the room left is 5, and b =
// 10 gives 4294967295.
std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
    return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

std::string sha256_hex(std::string_view bytes) { return text::sha256::hex_of(bytes); }

std::string sidecar_name(std::string_view device) { return std::string(device) + ".state"; }
// The generation is part of the name, so a restarted journal gets its own file: device "ab" at
// generation 3 gives "ab.3.journal".
std::string file_name(std::string_view device, std::uint64_t generation) {
    return std::string(device) + "." + std::to_string(generation) + ".journal";
}
// A device id names files only when every name it forms is one safe component.
bool names_files(std::string_view device, std::uint64_t generation) {
    return fs::is_safe_component(device) && fs::is_safe_component(sidecar_name(device)) &&
           fs::is_safe_component(file_name(device, generation));
}

// Reads the same five fields that write_peer writes; a change to one needs the same change in the
// other and in the read side's sidecar reader. `held` is not stored, so a peer read from disk
// starts with nothing held.
json::Result<MailboxPull::Peer> read_peer(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "PeerState", {"device", "file", "generation", "batches", "frozen"}));
    MailboxPull::Peer peer;
    peer.device = ZEV_TRY(r.required("device", json::read_string));
    peer.file = ZEV_TRY(r.required("file", json::read_string));
    peer.generation = ZEV_TRY(r.required("generation", json::read_u64));
    peer.batches =
        ZEV_TRY(r.required("batches", [](const json::Value& a) { return json::read_array(a, read_peer_batch); }));
    peer.frozen = ZEV_TRY(r.required("frozen", json::read_bool));
    return peer;
}

std::string write_peer(const MailboxPull::Peer& peer) {
    json::Out batches = json::Out::array();
    for (const auto& b : peer.batches) {
        json::Out o = json::Out::object();
        o["index"] = b.index;
        o["end"] = b.end;
        o["sha256"] = b.sha256;
        batches.push_back(std::move(o));
    }
    json::Out o = json::Out::object();
    o["device"] = peer.device;
    o["file"] = peer.file;
    o["generation"] = peer.generation;
    o["batches"] = std::move(batches);
    o["frozen"] = peer.frozen;
    return json::write_compact(o);
}

json::Result<PullState> read_state(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "PullState", {"epoch", "after"}));
    auto epoch = ZEV_TRY(r.required("epoch", json::read_string));
    auto after = ZEV_TRY(r.required("after", json::read_string));
    return PullState{std::move(epoch), std::move(after)};
}

std::string write_state(const PullState& state) {
    json::Out o = json::Out::object();
    o["epoch"] = state.epoch;
    o["after"] = state.after;
    return json::write_compact(o);
}

std::string io_text(const std::error_code& ec) { return ec.message(); }

// Appends to a peer file (creating it) and syncs it.
fs::IoResult<void> append_synced(const std::filesystem::path& path, std::string_view bytes) {
    // O_APPEND puts the bytes at the file's present end, so the recorded ends are right only if
    // the file ends at the peer's recorded boundary beforehand.
    fs::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(fs::IoError::from_errno(errno));
    if (auto w = fs::write_whole(fd.get(), bytes); !w) return w;
    return fs::sync(fd.get());
}

struct Listing {
    std::vector<std::filesystem::path> sidecars;
    bool missing = false;
};

std::expected<Listing, std::string> list_sidecars(const std::filesystem::path& store) {
    std::error_code ec;
    std::filesystem::directory_iterator it(store, ec);
    if (ec) {
        // A store that does not exist yet is an empty listing, not a failure.
        if (ec == std::errc::no_such_file_or_directory) return Listing{{}, true};
        return std::unexpected(io_text(ec));
    }
    Listing out;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->path().filename().string().ends_with(".state")) out.sidecars.push_back(it->path());
    // An error while advancing ends the loop early, so without this check a partial listing would
    // pass for a whole one.
    if (ec) return std::unexpected(io_text(ec));
    std::sort(out.sidecars.begin(), out.sidecars.end());
    return out;
}

}  // namespace

json::Result<MailboxPull::Batch> read_peer_batch(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "Batch", {"index", "end", "sha256"}));
    auto index = ZEV_TRY(r.required("index", json::read_u64));
    auto end = ZEV_TRY(r.required("end", json::read_u64));
    auto sha = ZEV_TRY(r.required("sha256", json::read_string));
    return MailboxPull::Batch{index, end, std::move(sha)};
}

// Applies the rows of one page to a pull and gathers what changed. It is declared outside the
// unnamed namespace because MailboxPull befriends zev::peers::Recorder, and it needs the private
// store path and peers. It holds the pull by reference, so the pull must outlive it.
struct Recorder {
    MailboxPull& pull;
    Applied applied;
    std::vector<std::string> touched;

    // Keeps each device once, in the order of its first change.
    void touch(const std::string& device) {
        if (std::find(touched.begin(), touched.end(), device) == touched.end()) touched.push_back(device);
    }

    fs::IoResult<void> save(const MailboxPull::Peer& peer) {
        return fs::atomic_write(pull.store_ / sidecar_name(peer.device), write_peer(peer));
    }

    // Sets a peer aside after its batches contradicted each other. Bytes already filed stay, held
    // batches are discarded, and the flag is saved so that it outlasts this pull. Only a higher
    // generation replaces a frozen peer.
    fs::IoResult<void> freeze(MailboxPull::Peer& peer) {
        peer.frozen = true;
        peer.held.clear();
        applied.frozen = add_saturating(applied.frozen, 1);
        touch(peer.device);
        return save(peer);
    }

    fs::IoResult<void> append(MailboxPull::Peer& peer, std::uint64_t index, const MailboxPull::Held& batch) {
        if (auto w = append_synced(pull.store_ / peer.file, batch.bytes); !w) return w;
        // The new end is worked out from the previous boundary before the entry is added: an end
        // of 250 and a batch of 50 bytes record 300.
        peer.batches.push_back({index, peer.end() + batch.bytes.size(), batch.sha256});
        // The batch counts as appended only once the sidecar naming it is saved.
        if (auto s = save(peer); !s) return s;
        applied.appended = add_saturating(applied.appended, 1);
        touch(peer.device);
        return {};
    }

    // Places held batches that now fit, in index order.
    fs::IoResult<void> place_held(MailboxPull::Peer& peer) {
        // The map is ordered by index, so the first entry is the only candidate. If batch 4 was
        // filed last and 5, 6 and 8 are held, 5 and 6 are appended in turn and 8 stays until 7
        // arrives.
        while (!peer.frozen && !peer.held.empty()) {
            auto first = peer.held.begin();
            // The first batch of a file is known by its start of 0, whatever its index; later ones
            // must follow the last index directly.
            const bool fits =
                peer.batches.empty() ? first->second.start == 0 : first->first == peer.batches.back().index + 1;
            if (!fits) {
                if (!peer.batches.empty() && first->first <= peer.batches.back().index) {
                    peer.held.erase(first);
                    continue;
                }
                return {};
            }
            // The index follows on but the start does not meet the file's end, so bytes would be
            // missing or doubled; the peer is frozen instead.
            if (first->second.start != peer.end()) return freeze(peer);
            // The batch and its index are taken out first, because erasing the entry invalidates
            // `first`.
            auto batch = std::move(first->second);
            const auto index = first->first;
            peer.held.erase(first);
            if (auto a = append(peer, index, batch); !a) return a;
        }
        return {};
    }

    // Decides what becomes of one row. A row that is passed over returns success, so it does not
    // stop the page; only a failed write does.
    fs::IoResult<void> file(const PageRow& row) {
        if (row.device == pull.own_device_) return {};
        if (!names_files(row.device, row.generation)) return {};
        if (sha256_hex(row.bytes) != row.sha256) return {};  // a row that disagrees with its own digest is not filed

        auto found = pull.peers_.find(row.device);
        // Only a strictly higher generation replaces a known peer, and it drops that peer's
        // batches, held rows and frozen flag from memory. The older generation's file is left on
        // disk.
        if (found == pull.peers_.end() || row.generation > found->second.generation) {
            // A new peer, or the peer started its journal over: a new file for the new generation.
            MailboxPull::Peer fresh;
            fresh.device = row.device;
            fresh.generation = row.generation;
            fresh.file = file_name(row.device, row.generation);
            std::error_code ec;
            std::filesystem::remove(pull.store_ / fresh.file, ec);  // never append to leftovers of a lost sidecar
            found = pull.peers_.insert_or_assign(row.device, std::move(fresh)).first;
        }
        auto& peer = found->second;
        // Rows of an older generation are late leftovers, and a frozen peer takes no more rows of
        // its generation.
        if (row.generation < peer.generation || peer.frozen) return {};

        // Pages may repeat rows, for instance after the cursor was reset. The same index with the
        // same digest is a repeat and is ignored; with another digest there are two versions of
        // one batch, and the peer is frozen.
        for (const auto& filed : peer.batches) {
            if (filed.index != row.batch) continue;
            if (filed.sha256 == row.sha256) return {};  // the same batch again
            return freeze(peer);
        }
        // An index below the last one that was never filed cannot be put in its place in an
        // append-only file: with 3 and 4 filed, a row for 2 freezes the peer.
        if (!peer.batches.empty() && row.batch < peer.batches.back().index) return freeze(peer);
        // Rows that are in order take this path too; place_held appends them at once.
        peer.held.insert_or_assign(row.batch, MailboxPull::Held{row.start, row.sha256, row.bytes});
        return place_held(peer);
    }
};

std::expected<MailboxPull, PullNotOpened> MailboxPull::open(const std::filesystem::path& job_directory,
                                                            std::string own_device) {
    using Kind = PullNotOpened::Kind;
    std::error_code ec;
    // The lock file lies beside the store, so the job directory has to exist before the lock is
    // taken.
    std::filesystem::create_directories(job_directory, ec);
    if (ec) return std::unexpected(PullNotOpened{Kind::could_not_be_read, io_text(ec)});
    auto lock = fs::hold_journal_lock(job_directory / "peers");
    if (!lock) return std::unexpected(PullNotOpened{Kind::could_not_be_read, lock.error().message()});
    // An empty result without an error means the lock is held elsewhere, which is reported apart
    // from a failure.
    if (!*lock) return std::unexpected(PullNotOpened{Kind::already_being_read, {}});

    MailboxPull pull;
    pull.store_ = job_directory / "peers";
    pull.lock_ = std::move(**lock);
    pull.own_device_ = std::move(own_device);
    std::filesystem::create_directories(pull.store_, ec);
    if (ec) return std::unexpected(PullNotOpened{Kind::could_not_be_read, io_text(ec)});

    bool reset_owed = false;
    auto state = read_pull_state(job_directory);
    // A cursor that will not read is not fatal: the pull starts again from an empty one. A missing
    // cursor leaves the state empty as well, but counts as a whole resume.
    if (!state) {
        reset_owed = true;
        pull.resumed_whole_ = false;
    } else if (*state) {
        pull.state_ = std::move(**state);
    }

    auto listing = list_sidecars(pull.store_);
    if (!listing) return std::unexpected(PullNotOpened{Kind::could_not_be_read, listing.error()});
    for (const auto& path : listing->sidecars) {
        auto text = fs::read_whole(path, small_file_limit);
        if (!text) return std::unexpected(PullNotOpened{Kind::could_not_be_read, text.error().message()});
        auto peer = json::read_document(*text, read_peer);
        // Unlike the read side, which skips a bad sidecar, opening fails on it.
        if (!peer)
            return std::unexpected(
                PullNotOpened{Kind::could_not_be_read, path.filename().string() + ": " + peer.error().message()});
        // The sidecar's own name must match its device, so two sidecars cannot claim the same
        // peer.
        if (!fs::is_safe_component(peer->device) || !fs::is_safe_component(peer->file) ||
            path.filename() != sidecar_name(peer->device))
            return std::unexpected(
                PullNotOpened{Kind::could_not_be_read, path.filename().string() + ": names no peer file"});

        // Reconcile the file with its recorded boundary.
        const auto file = pull.store_ / peer->file;
        const auto size = std::filesystem::file_size(file, ec);
        // A size that cannot be had, as for a missing file, counts as 0, so all recorded bytes are
        // then treated as lost.
        const std::uint64_t have = ec ? 0 : size;
        // Bytes past the boundary were never recorded and are cut off: a boundary of 300 and a
        // file of 350 bytes leave 300. The cursor is kept, since it is written after the sidecar
        // and so did not pass them.
        if (have > peer->end()) {
            if (::truncate(file.c_str(), static_cast<off_t>(peer->end())) != 0)
                return std::unexpected(
                    PullNotOpened{Kind::could_not_be_read, fs::IoError::from_errno(errno).message()});
            pull.resumed_whole_ = false;
        } else if (have < peer->end()) {
            // Recorded batches went missing: keep what is there and read the rest again.
            while (!peer->batches.empty() && peer->batches.back().end > have) peer->batches.pop_back();
            if (have > peer->end() && ::truncate(file.c_str(), static_cast<off_t>(peer->end())) != 0)
                return std::unexpected(
                    PullNotOpened{Kind::could_not_be_read, fs::IoError::from_errno(errno).message()});
            reset_owed = true;
            pull.resumed_whole_ = false;
            if (auto w = fs::atomic_write(pull.store_ / sidecar_name(peer->device), write_peer(*peer)); !w)
                return std::unexpected(PullNotOpened{Kind::could_not_be_stored, w.error().message()});
        }
        auto device = peer->device;
        pull.peers_.insert_or_assign(std::move(device), std::move(*peer));
    }

    // An empty cursor makes the relay's pages start over; batches still on file are then
    // recognised by index and digest and not appended twice.
    if (reset_owed) {
        pull.state_ = {};
        if (auto w = fs::atomic_write(pull.store_ / cursor_name, write_state(pull.state_)); !w)
            return std::unexpected(PullNotOpened{Kind::could_not_be_stored, w.error().message()});
    }
    return pull;
}

Recorded MailboxPull::record(MailboxPull pull, const RelayAnswer& answer) {
    Applied applied;
    if (const auto* skew = std::get_if<ClockSkew>(&answer.value)) return {std::move(pull), *skew, applied};
    if (const auto* refusal = std::get_if<RelayRefusal>(&answer.value)) return {std::move(pull), *refusal, applied};
    const auto& page = std::get<Page>(answer.value);

    Recorder recorder{pull, {}, {}};
    recorder.applied.rows =
        static_cast<std::uint32_t>(std::min<std::size_t>(page.rows.size(), std::numeric_limits<std::uint32_t>::max()));
    // Ends the page at the first store failure. The cursor is not moved, rows filed before the
    // failure stay filed, and the result still reports them. It moves the pull out, so its result
    // must be returned straight away.
    auto fail = [&](const fs::IoError& e) {
        pull.broken_ = true;
        recorder.applied.devices = recorder.touched;
        return Recorded{std::move(pull), StoreFailed{e.message()}, recorder.applied};
    };
    for (const auto& row : page.rows)
        if (auto filed = recorder.file(row); !filed) return fail(filed.error());

    // An empty stored epoch means no page was recorded yet, so the first page is not a change of
    // epoch.
    const bool epoch_changed = !pull.state_.epoch.empty() && pull.state_.epoch != page.epoch;
    PullState next{page.epoch, page.next};
    // The cursor is written after every row, so a crash before this point asks for the same page
    // again instead of skipping it. The state in memory follows only once the write succeeded.
    if (auto w = fs::atomic_write(pull.store_ / cursor_name, write_state(next)); !w) return fail(w.error());
    pull.state_ = std::move(next);
    pull.finished_ = page.caught_up;
    recorder.applied.devices = recorder.touched;
    const PageRecorded recorded{page.caught_up, page.rows.empty() || epoch_changed};
    return {std::move(pull), recorded, recorder.applied};
}

// Names the batch each stalled peer needs next: with 6 filed last and 8 held, that is 7. With
// nothing filed, the lowest held index is given. Frozen peers wait for nothing and are left out.
std::vector<StrandedPeer> MailboxPull::waiting() const {
    std::vector<StrandedPeer> out;
    for (const auto& [device, peer] : peers_) {
        if (peer.frozen || peer.held.empty()) continue;
        out.push_back({device, peer.batches.empty() ? peer.held.begin()->first : peer.batches.back().index + 1});
    }
    return out;
}

std::expected<std::optional<PullState>, std::string> read_pull_state(const std::filesystem::path& job_directory) {
    auto text = fs::read_whole(job_directory / "peers" / cursor_name, small_file_limit);
    if (!text) {
        // Only a file that is not there counts as no cursor; other read failures are returned as
        // text.
        if (text.error().fault == fs::ReadFault::io && text.error().io.not_found()) return std::optional<PullState>{};
        return std::unexpected(text.error().message());
    }
    auto state = json::read_document(*text, read_state);
    if (!state) return std::unexpected(state.error().message());
    return std::optional<PullState>{std::move(*state)};
}

std::expected<PeersStatus, std::string> peers_status(const std::filesystem::path& job_directory) {
    const auto store = job_directory / "peers";
    auto listing = ZEV_TRY(list_sidecars(store));
    PeersStatus status;
    for (const auto& path : listing.sidecars) {
        auto text = fs::read_whole(path, small_file_limit);
        // A failed read is turned into a parse error so that one check below covers both.
        auto peer = text ? json::read_document(*text, read_peer) : std::unexpected(json::Error::custom("unread"));
        if (!peer || !fs::is_safe_component(peer->file)) {
            ++status.unreadable;
            continue;
        }
        ++status.peers;
        if (peer->frozen) ++status.frozen;
        fs::Fd fd(::open((store / peer->file).c_str(), O_RDONLY | O_CLOEXEC));
        // A missing file is in order when no batch is recorded, as after open dropped them all for
        // a lost file. Otherwise the peer counts both in `peers` and in `unreadable`.
        if (!fd && !(errno == ENOENT && peer->batches.empty())) ++status.unreadable;
    }
    return status;
}

}  // namespace zev::peers
