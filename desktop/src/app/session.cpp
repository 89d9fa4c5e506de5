/*
 * Opens the session service from the platform settings, then builds the User-Agent naming this
 * machine. The client pair is read before the network client is made, so a pair that does not read
 * ends start-up with its own message.
 */
#include "desktop/src/app/session.hpp"

#include <sys/utsname.h>

#include "core/user_agent/user_agent.hpp"
#include "provider/gotphoto.hpp"
#include "core/support/try.hpp"

namespace zev::app {

PlatformSettings PlatformSettings::configured() {
    auto configured = config::configured();
    return PlatformSettings{std::move(configured.api_base), std::move(configured.token_url),
                            std::move(configured.client_pair)};
}

// `secrets_` is built over `items_`, so `items_` has to stay declared before it in the class.
SessionService::SessionService(net::Transport transport, std::filesystem::path lock_path)
    : secrets_(items_, std::move(lock_path)), transport_(std::move(transport)) {}

std::expected<std::shared_ptr<SessionService>, std::string> SessionService::open(const std::filesystem::path& data_dir,
                                                                                 const PlatformSettings& settings,
                                                                                 std::string user_agent) {
    auto pair = signin::DeliveredPair::read(settings.client_pair);
    if (!pair)
        return std::unexpected(std::string("zev-desktop failed to start: the platform client pair does not read"));
    auto transport = ZEV_TRY(net::Transport::make(std::move(user_agent)));
    std::shared_ptr<SessionService> service(new SessionService(std::move(transport), data_dir / "refresh.lock"));
    // Built once the service is on the heap, because it is handed `&items_`, a pointer into the
    // service that must stay put.
    service->signing_in_ = std::make_unique<signin::SigningIn>(
        signin::SigningIn::Setup{service->secrets_, direct::TokenEndpoint{settings.token_url}, settings.api_base,
                                 service->transport_, std::move(*pair), &service->items_});
    return service;
}

std::string desktop_user_agent(std::string_view version) {
    struct utsname names{};
    // `uname` returns 0 on success; otherwise the architecture is sent as "unknown".
    std::string machine = ::uname(&names) == 0 ? names.machine : "unknown";
    user_agent::Sender sender{
        user_agent::Sender::Desktop{user_agent::Sender::OtherSystem{"Linux"}, std::move(machine)}};
    return user_agent::UserAgent::make(sender, version).text();
}

}  // namespace zev::app
