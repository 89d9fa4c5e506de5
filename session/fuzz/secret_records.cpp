#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/account/account.hpp"
#include "session/direct_session/direct_session.hpp"
#include "session/signin/secrets.hpp"

// Keychain item values as another program may have filed them: the session
// record, the account list and the stored platform session. Whatever reads
// must write back to something that reads the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto held = zev::signin::read_filed(bytes)) {
        auto again = zev::signin::filed_bytes(*held);
        if (again && !(zev::signin::read_filed(*again) == held)) __builtin_trap();
    }
    if (auto index = zev::json::read_document(bytes, zev::account::read_account_index)) {
        const std::string written = zev::json::write_compact(zev::account::write_json(*index));
        if (zev::json::read_document(written, zev::account::read_account_index) != index) __builtin_trap();
    }
    if (auto session = zev::direct_session::DirectSession::decode(bytes)) {
        auto encoded = session->encode();
        if (encoded && zev::direct_session::DirectSession::decode(*encoded) != session) __builtin_trap();
    }
    return 0;
}
