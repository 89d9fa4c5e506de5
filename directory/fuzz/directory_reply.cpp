#include <botan/auto_rng.h>
#include <botan/ed25519.h>
#include <botan/pubkey.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json/strict.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "directory/device/device.hpp"
#include "directory/service/service.hpp"

// Replies of the Zev service: the input as a whole directory reply, the input
// as a document properly signed by the service (so the document reader is
// reached), a challenge reply, an error body and a device key text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static Botan::Ed25519_PrivateKey service(Botan::secure_vector<std::uint8_t>(32, 0x5a));
    static Botan::AutoSeeded_RNG rng;
    static const auto public_bytes = service.get_public_key();
    std::array<std::uint8_t, 32> service_key{};
    std::copy(public_bytes.begin(), public_bytes.end(), service_key.begin());
    const zev::DeviceId device{"p256.fuzz"};

    (void)zev::directory::verify_directory(text, service_key, device);

    Botan::PK_Signer signer(service, rng, "Pure");
    const auto signature = signer.sign_message(data, size, rng);
    zev::json::Out reply = zev::json::Out::object();
    reply["document"] = std::string(text);
    reply["signature"] = zev::device::base64url(signature);
    std::string reply_text;
    try {
        reply_text = zev::json::write_compact(reply);
    } catch (const nlohmann::json::exception&) {
        return 0;  // not UTF-8: no document the service could sign
    }
    if (auto claims = zev::directory::verify_directory(reply_text, service_key, device)) {
        (void)claims->counts();
        (void)claims->due(0);
        (void)claims->member("gotphoto", zev::StudioId{1}, zev::PersonId{"p"});
    }

    (void)zev::service::parse_enroll_challenge(zev::service::Reply{200, std::string(text)});
    (void)zev::service::read_error_body(text);
    if (auto key = zev::device::DevicePublicKey::from_encoded(text)) {
        if (key->encoded() != text) __builtin_trap();
    }
    return 0;
}
