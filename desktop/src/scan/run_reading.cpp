// The readings of a run: phase one (metadata and carried codes) and phase
// two (tiles and clock-screen codes), on a few workers, one collector
// appending the rows.

#include <algorithm>
#include <atomic>
#include <thread>

#include "desktop/src/images/names.hpp"
#include "desktop/src/images/photo_read.hpp"
#include "desktop/src/ledger/digests.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/run_parts.hpp"
#include "desktop/src/scan/state.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan::running {

using scan_dir::FileStamp;

namespace {

// Makes row `make(i)` for each of `count` jobs on `workers` threads while
// `keep_going` says so, and hands each to `take` on this thread as it comes;
// answers when every worker has ended.
template <class KeepGoing, class Make, class Take>
void on_workers(unsigned workers, std::size_t count, KeepGoing keep_going, Make make, Take take) {
    // One sender is counted per worker, so receive comes back empty only after every worker has
    // called sender_done and the queue is drained.
    Channel<PhotoRow> channel(workers);
    std::atomic<std::size_t> next{0};
    // Declared after the channel and the counter, which the workers use by reference: the threads
    // are destroyed first, and a jthread joins when destroyed, so neither goes away under a
    // running worker.
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // A stop is looked for between jobs only: a job already begun is finished and its row
            // still sent.
            while (keep_going()) {
                // Each index goes to one worker. With 4 workers and 3 jobs the counter gives 0, 1,
                // 2 and then 3 and above, and those last ones end their workers.
                const std::size_t i = next.fetch_add(1);
                if (i >= count) break;
                channel.send(make(i));
            }
            // Both ways out of the loop come here; a worker that skipped it would leave the
            // collector waiting forever. That is why make must not throw: read_guarded and
            // thumb_one turn exceptions into rows.
            channel.sender_done();
        });
    }
    while (auto row = channel.receive()) take(std::move(*row));
}

}  // namespace

// 15. Phase one: the files read, the rows appended as they come.
std::optional<Scanned> Run::phase_one(Decided decided) {
    // Filled before the workers start and not changed after, since they index it without a lock.
    std::vector<ReadJob> jobs;
    jobs.reserve(decided.to_read.size() + decided.to_retag.size());
    for (auto* queue : {&decided.to_read, &decided.to_retag}) {
        // Sorted by the number paired with each job, within its own queue: to_read holding 7 and 2
        // and to_retag holding 1 run as 2, 7, 1.
        std::ranges::sort(*queue, {}, &std::pair<std::size_t, ReadJob>::first);
        for (auto& [at, job] : *queue) jobs.push_back(std::move(job));
    }
    auto writer = IndexWriter::open(dir_);
    if (!writer) return Scanned::could_not_keep(writer.error().message());
    photo::Provenance provenance = photo::Provenance::of(*ledger_);
    // Only the reading runs on the workers. The collecting lambda runs on this thread, so rows_,
    // the writer and the teller need no lock.
    on_workers(
        worker_count(processors_online()), jobs.size(), [&] { return keep_going(); },
        [&](std::size_t i) { return read_guarded(jobs[i], provenance); },
        [&](PhotoRow row) {
            collect(std::move(row), *writer);
            if (step_due())
                tell(ScanStep::read({.detail = {.done = sat::u32(reached_among(rows_, names_)),
                                                .of = total_,
                                                .bodies = bodies_among(rows_, names_)}}));
        });
    // Told without asking step_due, so the count after the last row goes out even where the step
    // for that row was held back.
    tell(ScanStep::read(
        {.detail = {
             .done = sat::u32(reached_among(rows_, names_)), .of = total_, .bodies = bodies_among(rows_, names_)}}));
    last_step_ = c_.clock.now();
    // A stop or a failed append gives no answer here; they stay in the ask flag and
    // could_not_keep_.
    return std::nullopt;
}

// Runs on several workers at once, so it must not touch what collect changes meanwhile, such as
// rows_. A rescan source stands in for the file's path, size, time and stamp, while the row keeps
// the candidate's id.
PhotoRow Run::read_one(const ReadJob& job, const photo::Provenance& provenance,
                       const struct timespec& read_began) const {
    const Candidate& candidate = *job.candidate;
    const RescanSource* source = nullptr;
    if (auto found = rescan_.by_id.find(candidate.id); found != rescan_.by_id.end()) source = &found->second;
    const std::filesystem::path path = source ? source->copy : candidate.path;
    const std::uint64_t size = source ? source->size : candidate.size;
    const std::int64_t mtime_ms = source ? source->mtime_ms : candidate.mtime_ms;
    // The row keeps the walk's stamp only where it holds for this read (a
    // later scan then keeps the row while the file shows it): a file changed
    // moments before may change again and keep it. A rescan source's stamp
    // was weighed against the read of the bytes its copy holds.
    const std::optional<FileStamp> stamp = source ? source->stamp : ledger::holding(candidate.stamp, read_began);

    PhotoRow row;
    photo::Container container = candidate.container;
    // A kept row carries its metadata, tile, code and stamp over unread; only its tag can change
    // below.
    if (job.kept) {
        row = *job.kept;
        container = row.container;
    } else {
        container = walk::sniffed(path, candidate.container);
        photo::MetaReading meta = std::unexpected(photo::Unreadable{});
        try {
            // Caught here rather than left to read_guarded, so that a file whose metadata reading
            // throws still gets a row that goes on to its tag.
            meta = c_.readers.read_meta(path, container);
        } catch (...) {
            meta = std::unexpected(
                photo::Unreadable{photo::Unreadable::Why::Container, panic_text(std::current_exception())});
        }
        row = PhotoRow{std::nullopt,
                       candidate.id,
                       size,
                       mtime_ms,
                       stamp,
                       container,
                       std::move(meta),
                       ThumbState{ThumbState::Pending{}},
                       CodeState{CodeState::NotACandidate{}},
                       photo::TagState::not_read(),
                       current_read_by};
        // The earlier tile and code are carried over only when the metadata was read again; a tile
        // already made then stays made instead of going back to pending.
        if (auto kept = kept_tiles_.find(candidate.id); kept != kept_tiles_.end()) {
            if (row.meta) {
                row.thumb = kept->second.first;
                row.code = kept->second.second;
            } else if (!held_) {
                // The images the earlier reading made, its tile among them.
                PhotoRow earlier = row;
                // The tile's state tells which images there are to drop, so it is put on a copy
                // while the row itself stays pending. While a reading is held nothing is dropped
                // here: accepted does that once the held reading is let go.
                earlier.thumb = kept->second.first;
                drop_thumbnails(dir_, earlier);
            }
        }
    }
    if (c_.tagging) {
        // A copy, since the provenance is shared by all workers and the original below belongs to
        // this one photo.
        photo::Provenance own = provenance;
        if (source && source->origin_key) {
            auto saved = ledger_->saved_header(*source->origin_key);
            if (saved && *saved) {
                own.original = photo::Original{photo::Original::Is::Saved, std::move(**saved)};
            } else {
                // A failed lookup and a header that was not found both end as Unknown, in place of
                // whatever the shared provenance had.
                own.original = photo::Original{photo::Original::Is::Unknown, {}};
            }
        }
        // A throw here costs the tag alone. When tagged answers nothing, the row keeps the tag it
        // had: not read for a new row, the earlier one for a kept row.
        try {
            const photo::HeaderReader header = [this](const std::filesystem::path& p, photo::Container k) {
                return c_.readers.read_header(p, k);
            };
            if (auto tag = tagged(header, *c_.tagging, own, photo::TagCandidate{path, size, mtime_ms}, container))
                row.tag = std::move(*tag);
        } catch (...) {
            row.tag = photo::TagState::unreadable();
        }
    }
    return row;
}

PhotoRow Run::read_guarded(const ReadJob& job, const photo::Provenance& provenance) const {
    // Taken before anything of the file is read, so that the stamp is weighed against the whole
    // reading, in the fallback row as well.
    const struct timespec read_began = ledger::read_begins();
    try {
        return read_one(job, provenance, read_began);
    } catch (...) {
        // The earlier row is better than an unreadable one: its metadata was not what was being
        // read.
        if (job.kept) return *job.kept;
        const Candidate& candidate = *job.candidate;
        return PhotoRow{
            std::nullopt,
            candidate.id,
            candidate.size,
            candidate.mtime_ms,
            ledger::holding(candidate.stamp, read_began),
            candidate.container,
            std::unexpected(photo::Unreadable{photo::Unreadable::Why::Container, panic_text(std::current_exception())}),
            ThumbState{ThumbState::Pending{}},
            CodeState{CodeState::NotACandidate{}},
            photo::TagState::not_read(),
            current_read_by};
    }
}

// Tries the embedded thumbnail first and reads the preview only if that gave no tile or a code is
// wanted. With an embedded tile and decode set, the preview serves the code alone and the tile's
// source stays header.
PhotoRow Run::thumb_one(const ThumbJob& job) const {
    // For when no code could be looked for: None at the native rung if one was wanted, while a
    // preview searched without success gives None at the third rung.
    auto fail_code = [&](PhotoRow& row) {
        row.code =
            job.decode ? CodeState{CodeState::None{photo::qr::Rung::native}} : CodeState{CodeState::NotACandidate{}};
    };
    try {
        PhotoRow row = job.row;
        const std::filesystem::path tile =
            dir_.file(scan_dir::thumbs_dir) /
            (last_scan::thumb_key_of(row) + std::string(images::suffix_of(images::Kind::tile)));
        bool made = false;
        if (auto embedded = c_.readers.embedded_thumbnail(job.path, row.container); embedded && *embedded) {
            // A failed write is not final: made stays false and the tile is tried again from the
            // preview.
            if (c_.readers.write_tile(**embedded, job.orientation, tile)) {
                row.thumb = ThumbState{ThumbState::Made{TileSource::header}};
                made = true;
            }
        }
        if (made && !job.decode) {
            row.code = CodeState{CodeState::NotACandidate{}};
            return row;
        }
        auto bytes = c_.readers.preview_into(job.path, row.container, images::worker_buffer());
        if (bytes) {
            if (!made) {
                // A tile that fails here does not end the job; the code is still looked for in the
                // same bytes.
                auto thumb = c_.readers.make_thumb(*bytes, job.orientation, tile, images::Kind::tile);
                row.thumb = thumb ? ThumbState{ThumbState::Made{TileSource::full_decode}}
                                  : ThumbState{ThumbState::Failed{thumb.error().debug_text()}};
            }
            if (job.decode) {
                auto decoded = c_.readers.decode_cheap(*bytes);
                row.code =
                    decoded
                        ? CodeState{CodeState::Decoded{decoded->code.epoch_ms, decoded->code.session, decoded->rung}}
                        : CodeState{CodeState::None{photo::qr::Rung::third}};
            } else {
                row.code = CodeState{CodeState::NotACandidate{}};
            }
        } else {
            // A tile already made from the header outlives a preview that can't be read; only the
            // code is lost.
            if (!made) row.thumb = ThumbState{ThumbState::Failed{bytes.error().debug()}};
            fail_code(row);
        }
        return row;
    } catch (...) {
        // Starts again from the job's row, leaving behind whatever was set before the throw.
        PhotoRow row = job.row;
        row.thumb = ThumbState{ThumbState::Failed{panic_text(std::current_exception())}};
        fail_code(row);
        return row;
    }
}

void Run::collect(PhotoRow row, IndexWriter& writer) {
    rows_moved_ = true;
    // Only the first failure's text is kept; later appends are still tried.
    if (auto appended = writer.append(row); !appended && !could_not_keep_) {
        could_not_keep_ = appended.error().message();
        std::uint8_t expected = ask::nothing;
        // Exchanged only if nothing was asked yet, so a cancel or pause already there is not
        // overwritten. The workers' keep_going weighs this same flag.
        c_.ask->compare_exchange_strong(expected, ask::could_not_keep, std::memory_order_acq_rel);
    }
    // Done even when the append failed, and after it, as the row is moved from. A phase two row
    // replaces the phase one row of the same id.
    rows_.insert_or_assign(row.id, std::move(row));
    announcer_.notice();
}

void Run::phase_two(std::vector<ThumbJob> jobs) {
    auto writer = IndexWriter::open(dir_);
    if (!writer) {
        // There is no answer to return from this phase, so the text is left in the field and no
        // tile is made.
        could_not_keep_ = writer.error().message();
        return;
    }
    auto progress = [&] {
        return ScanStep::thumbnailed({.detail = {.done = settled_among(rows_, names_),
                                                 .of = total_,
                                                 .recent = std::vector<PhotoRefDto>(recent_.begin(), recent_.end())}});
    };
    on_workers(
        worker_count(processors_online()), jobs.size(), [&] { return keep_going(); },
        [&](std::size_t i) { return thumb_one(jobs[i]); },
        [&](PhotoRow row) {
            // Looked at before collect takes the row away. With a limit of 6, the seventh photo
            // pushes out the oldest.
            if (row.thumb.made() && row.meta) {
                recent_.push_back(photo_ref(c_.job, row, *row.meta));
                if (recent_.size() > recent_limit) recent_.pop_front();
            }
            collect(std::move(row), *writer);
            if (step_due()) tell(progress());
        });
    tell(progress());
    last_step_ = c_.clock.now();
}

}  // namespace zev::scan::running
