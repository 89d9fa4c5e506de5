#include "desktop/src/upload/survey/provided.hpp"

#include <algorithm>
#include <thread>

#include "desktop/src/upload/albums/passwords.hpp"
#include "provider/pulls.hpp"

namespace zev::upload::survey {

namespace {

using ledger::Halt;
using ledger::JobStop;

// Runs `work(i)` for i in [0, n), at most `width` at once, each started
// only while `go()` holds; returns when every started one has ended.
template <class Go, class Work>
void at_most(std::size_t n, std::uint32_t width, Go go, Work work) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < n; i = next++) {
            if (!go()) continue;
            work(i);
        }
    };
    const std::size_t threads = std::min<std::size_t>(std::max<std::uint32_t>(width, 1), n);
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    if (threads > 0) worker();
}

}  // namespace

std::expected<std::optional<JobStatus>, Halt> status(SurveyRun& run) {
    const JobId job = run.job();
    auto reply = run.requests().read(
        run.run_requests(), [&](std::string_view token) { return run.platform().job_status_request(token, job); });
    if (!reply) return std::unexpected(halt_of(run, reply.error()));
    auto read = run.platform().parse_job_status(*reply, job);
    if (!read) {
        if (read.error().kind() == provider::ProviderError::Kind::not_found)
            return std::unexpected(Halt::job(JobStop::JobNotFound{}));
        return std::unexpected(Halt::job(JobStop::Refused{read.error()}));
    }
    return *read;
}

std::expected<provider::Storage, Halt> storage(SurveyRun& run) {
    const std::optional<StudioId> studio = run.studio();
    if (!studio) return std::unexpected(Halt::job(JobStop::Refused{provider::ProviderError::unreadable(0)}));
    auto reply = run.requests().read(
        run.run_requests(), [&](std::string_view token) { return run.platform().storage_request(token, *studio); });
    if (!reply) return std::unexpected(halt_of(run, reply.error()));
    auto read = run.platform().parse_storage(*reply);
    if (!read) return std::unexpected(Halt::job(JobStop::Refused{read.error()}));
    return *read;
}

std::expected<std::map<provider::AlbumId, std::vector<provider::AlbumPhoto>>, Halt> list_albums(
    SurveyRun& run, const std::vector<provider::AlbumId>& albums, const std::set<provider::AlbumId>& spare,
    Checking& checking) {
    const std::uint32_t width = std::max<std::uint32_t>(run.width(), 1);
    engine::JobRun& job_run = run.run();
    auto go = [&] { return !job_run.halt_held(); };
    // The spare-album rule: a job stop of a spare album leaves it out.
    auto spared = [&](provider::AlbumId album, const Halt& halt) {
        if (!halt.is<Halt::Job>() || !spare.contains(album)) return false;
        checking.settle(album);
        return true;
    };
    auto count = [&](provider::AlbumId album, const provider::AlbumPhotoPull& pull) {
        checking.page(album, pull.held(), pull.total().value_or(0));
    };

    std::vector<std::optional<provider::AlbumPhotoPull>> pulls(albums.size());
    std::vector<std::optional<std::vector<provider::AlbumPhoto>>> listed(albums.size());
    // Every first page before any further page.
    at_most(albums.size(), width, go, [&](std::size_t i) {
        auto page = album_page(run, provider::AlbumPhotoPull(run.job(), albums[i], 1, 100));
        if (!page) {
            if (!spared(albums[i], page.error())) job_run.halt(page.error());
            return;
        }
        if (!*page) {  // the platform does not know the album
            checking.settle(albums[i]);
            return;
        }
        count(albums[i], **page);
        pulls[i] = std::move(*page);
    });
    if (auto halt = job_run.halt_held()) return std::unexpected(*halt);

    at_most(albums.size(), width, go, [&](std::size_t i) {
        if (!pulls[i]) return;
        const provider::AlbumId album = albums[i];
        provider::AlbumPhotoPull pull = std::move(*pulls[i]);
        for (int restarts = 0;;) {
            while (!pull.done()) {
                auto page = album_page(run, std::move(pull));
                if (!page) {
                    if (!spared(album, page.error())) job_run.halt(page.error());
                    return;
                }
                if (!*page) {
                    checking.settle(album);
                    return;
                }
                pull = std::move(**page);
                count(album, pull);
            }
            if (auto photos = pull.finish()) {
                // The pages it took, whatever the first page let expect: the
                // platform's pages need not all be full.
                checking.settle(album);
                listed[i] = std::move(*photos);
                return;
            }
            if (++restarts > 3) {
                const Halt halt = Halt::job(JobStop::AlbumWillNotList{album});
                if (!spared(album, halt)) job_run.halt(halt);
                return;
            }
            if (!go()) return;
            pull = provider::AlbumPhotoPull(run.job(), album, 1, 100);
        }
    });
    if (auto halt = job_run.halt_held()) return std::unexpected(*halt);

    std::map<provider::AlbumId, std::vector<provider::AlbumPhoto>> out;
    for (std::size_t i = 0; i < albums.size(); ++i)
        if (listed[i]) out.emplace(albums[i], std::move(*listed[i]));
    return out;
}

void read_files(SurveyRun& run, const std::vector<std::string>& frames, Checking& checking,
                const std::atomic<bool>& stop) {
    engine::JobRun& job_run = run.run();
    std::vector<std::pair<std::string, std::filesystem::path>> paths;
    for (const std::string& frame : frames)
        if (auto path = job_run.source_path(frame)) paths.emplace_back(frame, std::move(*path));
    const auto changed = job_run.unread(paths);
    std::uint64_t bytes = 0;
    for (const auto& [frame, size] : changed) bytes = size > UINT64_MAX - bytes ? UINT64_MAX : bytes + size;
    checking.files_known(bytes);
    at_most(
        changed.size(), std::max<std::uint32_t>(job_run.reads_at_once, 1), [] { return true; },
        [&](std::size_t i) {
            if (!stop.load(std::memory_order_acquire) && !job_run.halt_held()) (void)job_run.now_of(changed[i].first);
            checking.file_done(changed[i].second);
        });
}

std::expected<std::pair<std::shared_ptr<const Provided>, Keep>, Halt> provided_after_plan(
    SurveyRun& run, const Before& before, const std::vector<std::string>& frames,
    const std::set<std::string>& album_keys, const std::atomic<bool>& stop, const BarCallback& bar) {
    // 1: where the reading starts.
    Provided start;
    if (before.kept) {
        start = *before.kept->first;
    } else {
        start.passwords = before.passwords;
        if (before.fresh) {
            start.albums = before.fresh->albums;
            start.held = before.fresh->held;
            start.names_by_id = before.fresh->names_by_id;
            start.for_everyone = before.fresh->for_everyone;
        }
        if (before.fresh_status) start.status = *before.fresh_status;
    }
    // 2, 3: the albums to list, and those no scheme sends photos into.
    std::set<provider::AlbumId> all(start.held);
    for (const auto& [key, id] : start.albums) all.insert(id);
    std::vector<provider::AlbumId> to_list;
    for (provider::AlbumId id : all)
        if (!start.pages.contains(id)) to_list.push_back(id);
    std::set<provider::AlbumId> spare = all;
    for (const auto& [key, id] : start.albums)
        if (album_keys.contains(key)) spare.erase(id);
    // 4, 5.
    Checking checking = Checking::over(to_list, bar);
    const bool ask_storage = before.fresh_status.has_value();
    std::optional<std::expected<provider::Storage, Halt>> stored;
    std::optional<std::expected<std::map<provider::AlbumId, std::vector<provider::AlbumPhoto>>, Halt>> listed;
    {
        std::jthread storage_read;
        if (ask_storage) storage_read = std::jthread([&] { stored = drained(run, storage(run)); });
        std::jthread album_read([&] { listed = drained(run, list_albums(run, to_list, spare, checking)); });
        read_files(run, frames, checking, stop);
    }
    // 6.
    if (auto halt = run.run().halt_held()) return std::unexpected(*halt);
    if (stored && !*stored) return std::unexpected((*stored).error());
    if (!*listed) return std::unexpected((*listed).error());
    // 7.
    Provided made = std::move(start);
    Keep keep;
    if (before.kept) {
        keep = Keep{Keep::Kind::at, before.kept->second};
        if (ask_storage) {
            made.passwords = before.passwords;
            made.storage = **stored;
            made.status = *before.fresh_status;
        }
    } else {
        keep = Keep{Keep::Kind::new_reading, {}};
        if (stored) made.storage = **stored;
    }
    for (auto& [id, photos] : **listed) made.pages.insert_or_assign(id, std::move(photos));
    return std::pair{std::make_shared<const Provided>(std::move(made)), keep};
}

}  // namespace zev::upload::survey
