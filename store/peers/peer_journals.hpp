#pragma once

// The read side of a job's peer store: the colleagues' journals kept in the
// "peers" directory of the job's journal directory. Each peer has a sidecar
// "<name>.state" beside its journal file, compact JSON:
//
//   {"device":"..","file":"..","generation":N,
//    "batches":[{"index":N,"end":N,"sha256":".."}],"frozen":false}
//
// `file` names the peer's current journal file in the same directory. Only
// the vouched prefix of that file (the largest batch end not beyond the file's
// length) is ever replayed. No lock is taken.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "store/journal/store_error.hpp"

namespace zev::peers {

struct PeerJournal {
    DeviceId device;
    std::string bytes;        // the whole current journal file; empty when it could not be read
    bool unreadable = false;  // the journal file could not be read
    std::uint64_t vouched = 0;
    std::uint64_t generation = 0;
    bool frozen = false;

    std::string_view vouched_bytes() const { return std::string_view(bytes).substr(0, vouched); }
};

// Every peer whose sidecar reads, in sidecar name order. A sidecar that does
// not read, or names a device or file that is not one safe path component, is
// left out. A missing peer store is an empty list; a failure to list it is `Io`.
std::expected<std::vector<PeerJournal>, store::journal::StoreError> peer_journals(
    const std::filesystem::path& job_directory);

// The same peers in the same order, each read and handed to `visit` in turn
// and released before the next is read, so one journal is held at a time. A
// failure to list the store is `Io` and visits none.
std::expected<void, store::journal::StoreError> each_peer_journal(const std::filesystem::path& job_directory,
                                                                  const std::function<void(PeerJournal&)>& visit);

}  // namespace zev::peers
