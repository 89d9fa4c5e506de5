#include "store/peers/phones.hpp"

#include <utility>

#include "core/journal/replay.hpp"
#include "store/journal/operations.hpp"
#include "store/peers/peer_journals.hpp"

namespace zev::peers::phones {

using store::journal::merged_with;
using store::journal::PeerEvents;

clock::Phones read(const std::filesystem::path& job_directory, JobId job) {
    clock::PhonesFold fold(job);
    PeerEvents theirs;
    // One journal held at a time: each is replayed once, folded into the
    // phones and its events kept before the next is read.
    auto listed = peers::each_peer_journal(job_directory, [&](const peers::PeerJournal& peer) {
        const journal::Replay replayed = journal::replay(peer.bytes);
        theirs.add(peer, replayed);
        fold.add(peer.device, replayed);
    });
    if (!listed) return std::move(clock::PhonesFold(job)).finish(clock::Journals{clock::Journals::Unreadable{}});

    clock::Journals log{clock::Journals::NothingHere{}};
    if (auto merged = merged_with(std::nullopt, std::move(theirs))) log.value = std::move(*merged);
    return std::move(fold).finish(std::move(log));
}

}  // namespace zev::peers::phones
