#pragma once

// The platform OAuth client identity sent with every token grant.

#include <string>

namespace zev::direct {

struct ClientPair {
    std::string client_id;
    std::string client_secret;
    friend bool operator==(const ClientPair&, const ClientPair&) = default;
};

}  // namespace zev::direct
