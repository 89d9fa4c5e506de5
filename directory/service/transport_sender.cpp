/*
 * Sends service requests over the shared transport and folds a failed exchange into the default
 * Reply, so callers handle one result type.
 */
#include "directory/service/transport_sender.hpp"

namespace zev::service {

Reply TransportSender::send(const Request& request) {
    const provider::HeaderPairs headers(request.headers.begin(), request.headers.end());
    auto answer = transport_.perform(request.method == "GET", request.url, headers, request.body);
    if (!answer) return Reply{};
    return Reply{answer->status, std::move(answer->body)};
}

}  // namespace zev::service
