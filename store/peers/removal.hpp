#pragma once

// Removing a job's peers store: the "peers" directory and its lock file,
// never while a pull holds the lock.

#include "store/retention/neighbours.hpp"

namespace zev::peers {

store::retention::PeersRemoval remove_peers_store(const std::filesystem::path& job_directory);

class PeerStoreFiles final : public store::retention::PeerStores {
public:
    store::retention::PeersRemoval remove_peers_store(const std::filesystem::path& job_directory) const override {
        return peers::remove_peers_store(job_directory);
    }
};

}  // namespace zev::peers
