#pragma once
// The Zev service's requests on the application's HTTP transport (its short
// client): the sender the running application hands to the directory, the
// relay and usage code.

#include "directory/service/service.hpp"
#include "net/transport.hpp"

namespace zev::service {

class TransportSender final : public Sender {
public:
    explicit TransportSender(const net::Transport& transport) : transport_(transport) {}
    // GET or POST as the request says; a failed exchange is status 0 with an
    // empty body.
    Reply send(const Request& request) override;

private:
    const net::Transport& transport_;
};

}  // namespace zev::service
