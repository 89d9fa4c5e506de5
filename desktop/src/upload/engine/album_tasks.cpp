#include "desktop/src/upload/engine/album_tasks.hpp"

#include <mutex>

namespace zev::upload::engine {

std::expected<AlbumId, Halt> make_planned(JobRun& run, AlbumWork& work, const std::string& key,
                                          const std::string& name) {
    std::shared_ptr<std::mutex> making = run.making(key);
    std::lock_guard hold(*making);
    {
        auto ids = run.album_ids_by_key.lock();
        if (auto it = ids->find(key); it != ids->end()) return it->second;
    }
    auto made = work.make_album(run, name);
    if (!made) return std::unexpected(std::move(made.error()));
    run.album_ids_by_key.lock()->insert_or_assign(key, *made);
    return *made;
}

Made make_task(JobRun& run, AlbumWork& work, const std::string& key, const std::string& name) {
    auto album = make_planned(run, work, key, name);
    if (!album) return Made{key, std::unexpected(std::move(album.error()))};
    auto prepared = work.prepare_album(run, *album, true, true);
    if (!prepared) return Made{key, std::unexpected(std::move(prepared.error()))};
    return Made{key, std::pair{*album, std::move(*prepared)}};
}

}  // namespace zev::upload::engine
