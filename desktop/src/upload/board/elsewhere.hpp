#pragma once

// Upload queues of other logins on this machine: which accounts' queues wait
// (`board::waiting_elsewhere`), the kept reading of one such queue's records
// (`Elsewhere`), and the logins as they were typed (`Logins`).

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/jobs/where.hpp"
#include "desktop/src/upload/board/board.hpp"
#include "desktop/src/upload/confirm/queue.hpp"

namespace zev::upload::board {

// Every other account's non-empty queue, by account id in byte order;
// folders that are no account id and queues that will not read are left out.
std::vector<std::pair<std::string, std::vector<confirm::queue::Queued>>> waiting_elsewhere(
    const jobs::Where& where, const std::optional<std::string>& own);

class Elsewhere {
public:
    // The readings of the account's queued jobs; read again only when the
    // account or its job list changed or the kept reading was dropped.
    std::map<JobId, Read> rows(ledger::Ledgers& ledgers, const jobs::Where& where, const std::string& account,
                               const std::vector<confirm::queue::Queued>& queued);
    void forget();
    // Drops the kept reading when a changed folder lies in its account's folder.
    void changed(const jobs::Where& where, const std::set<std::filesystem::path>& folders);

private:
    struct Kept {
        std::string account;
        std::vector<JobId> queued_jobs;
        std::map<JobId, Read> reads;
    };
    std::mutex mutex_;
    std::optional<Kept> kept_;
};

// Account id -> the login as typed at its sign-in (nothing where the
// keychain's account list does not name it).
class Logins {
public:
    // The account's typed login, looked up once until the map is emptied.
    std::optional<std::string> of(const std::string& account,
                                  const std::function<std::optional<std::string>(const std::string&)>& look_up);
    void forget();

private:
    std::mutex mutex_;
    std::map<std::string, std::optional<std::string>> typed_;
};

}  // namespace zev::upload::board
