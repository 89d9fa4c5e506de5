/*
 * Walks the peer store of a job and works out how much of each filed journal is vouched for.
 * each_peer_journal lists the sidecars, reads each one, loads the journal file it names and hands
 * the result to a visitor; peer_journals is the same walk with a visitor that collects. A listing
 * failure is returned as an error, while trouble with a single peer only skips it or marks it
 * unreadable.
 */
#include "store/peers/peer_journals.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "core/json/strict.hpp"
#include "core/support/try.hpp"
#include "store/fs/files.hpp"
#include "store/fs/paths.hpp"
#include "store/peers/pull.hpp"

namespace zev::peers {

using store::journal::StoreError;

namespace {

// A sidecar is a few hundred bytes per thousand batches.
constexpr std::uint64_t sidecar_limit = std::uint64_t{4} * 1024 * 1024;
// A peer's journal is read whole; this bounds what one hostile file can cost.
constexpr std::uint64_t journal_limit = 1024ull * 1024 * 1024;

struct Sidecar {
    DeviceId device;
    std::string file;
    std::uint64_t generation = 0;
    std::vector<MailboxPull::Batch> batches;
    bool frozen = false;
};

json::Result<Sidecar> read_sidecar(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "PeerState", {"device", "file", "generation", "batches", "frozen"}));
    auto device = ZEV_TRY(r.required("device", read_device_id));
    auto file = ZEV_TRY(r.required("file", json::read_string));
    auto generation = ZEV_TRY(r.required("generation", json::read_u64));
    auto batches =
        ZEV_TRY(r.required("batches", [](const json::Value& a) { return json::read_array(a, read_peer_batch); }));
    auto frozen = ZEV_TRY(r.required("frozen", json::read_bool));
    return Sidecar{std::move(device), std::move(file), generation, std::move(batches), frozen};
}

}  // namespace

std::expected<void, StoreError> each_peer_journal(const std::filesystem::path& job_directory,
                                                  const std::function<void(PeerJournal&)>& visit) {
    const auto store = job_directory / "peers";
    std::error_code ec;
    std::filesystem::directory_iterator it(store, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return {};
        return std::unexpected(StoreError{StoreError::Io{ec.message()}});
    }
    std::vector<std::filesystem::path> sidecars;
    // A failed increment turns the iterator into the end iterator, so the loop just stops and the
    // error shows only in `ec`, which is checked after it.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto& path = it->path();
        if (path.filename().string().ends_with(".state")) sidecars.push_back(path);
    }
    if (ec) return std::unexpected(StoreError{StoreError::Io{ec.message()}});
    // Directory order is unspecified; sorting makes the visiting order repeatable.
    std::sort(sidecars.begin(), sidecars.end());

    for (const auto& path : sidecars) {
        auto text = fs::read_whole(path, sidecar_limit);
        if (!text) continue;
        auto sidecar = json::read_document(*text, read_sidecar);
        if (!sidecar) continue;
        // Device ids and file names come from outside: they never form a path unchecked.
        if (!fs::is_safe_component(sidecar->device.text) || !fs::is_safe_component(sidecar->file)) continue;
        PeerJournal peer{sidecar->device, {}, false, 0, sidecar->generation, sidecar->frozen};
        // A journal that cannot be read still gets its visit, with empty bytes and the flag set.
        if (auto bytes = fs::read_whole(store / sidecar->file, journal_limit))
            peer.bytes = std::move(*bytes);
        else
            peer.unreadable = true;
        // Takes the largest end the file really reaches: with ends 100, 250 and 400 and a file of
        // 300 bytes, vouched is 250.
        for (const auto& batch : sidecar->batches)
            if (batch.end <= peer.bytes.size()) peer.vouched = std::max(peer.vouched, batch.end);
        visit(peer);
    }
    return {};
}

std::expected<std::vector<PeerJournal>, StoreError> peer_journals(const std::filesystem::path& job_directory) {
    std::vector<PeerJournal> out;
    // The visitor may move the peer away because each_peer_journal does not touch it after the
    // call.
    ZEV_TRY(each_peer_journal(job_directory, [&out](PeerJournal& peer) { out.push_back(std::move(peer)); }));
    return out;
}

}  // namespace zev::peers
