#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/direct/grant.hpp"

// Token endpoint replies as the network may bring them: the first two bytes
// pick the status, the rest is the body. Every reply reads as one outcome;
// a grant always holds a token and a lifetime above zero.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const zev::direct::TokenEndpoint endpoint{"https://auth.example/oauth/access_token",
                                                     "core.jobs.read core.jobs.write"};
    const auto status = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
    auto grant = zev::direct::parse_grant(endpoint, status, body);
    if (grant) {
        if (status != 200 || grant->access_token.empty() || grant->expires_in <= 0) __builtin_trap();
        if (grant->refresh_token && grant->refresh_token->empty()) __builtin_trap();
    } else if (grant.error().kind() == zev::direct::DirectError::Kind::never_sent) {
        __builtin_trap();
    }
    return 0;
}
