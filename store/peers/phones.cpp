#include "store/peers/phones.hpp"

#include <vector>

#include "store/journal/operations.hpp"
#include "store/peers/peer_journals.hpp"

namespace zev::phones {

Phones read(const std::filesystem::path& job_directory, JobId job) {
    auto peers = peers::peer_journals(job_directory);
    if (!peers) return Phones::from_files(job, Journals{Journals::Unreadable{}}, {});

    Journals log{Journals::NothingHere{}};
    if (auto merged = merged_with_peers(std::nullopt, *peers)) log.value = std::move(*merged);

    std::vector<JournalBytes> journals;
    journals.reserve(peers->size());
    for (const peers::PeerJournal& peer : *peers) journals.push_back(JournalBytes{peer.device, peer.bytes});
    return Phones::from_files(job, std::move(log), journals);
}

}  // namespace zev::phones
