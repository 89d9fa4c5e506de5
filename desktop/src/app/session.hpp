#pragma once

// The platform session as the page's session commands reach it: the one
// `SigningIn` of the process over the keychain, the transport and the
// platform's endpoints, and what the rest of the application is told when
// the signed-in login changes.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/src/config/configured.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "net/clock.hpp"
#include "net/transport.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/signin/commands.hpp"
#include "session/signin/signing_in.hpp"

namespace zev::app {

// Where the platform is reached and which OAuth client the grants name, as
// this build was configured (desktop/src/config).
struct PlatformSettings {
    std::string api_base;
    std::string token_url;    // the platform's "/oauth/access_token"
    std::string client_pair;  // the pair's JSON text

    static PlatformSettings configured();
};

// "{scheme}://{host}[:port]/oauth/access_token" for an address.
using config::token_url_of;

// What the upload side hears of a change of login; each may be left empty.
struct UploadFollowing {
    std::function<void()> signed_out;                // the queue waits for a sign-in
    std::function<void(bool force)> read_the_board;  // the board is brought up to date
    std::function<void()> forget_logins;             // other accounts' logins are forgotten
    std::function<void()> after_sign_in;             // the new login's queue resumes
};

// What the jobs side and the windows hear of a change of login; each may be
// left empty.
struct SelectionFollowing {
    std::function<void()> forget_jobs;       // the held jobs list is emptied
    std::function<void()> forget_selection;  // the selected job and its page are forgotten
    std::function<void()> close_settings;    // the settings window is asked to close
};

// Followers for the parts of the application that hear of a change of
// login, each once start-up has set it.
class Followers final : public signin::SessionFollowers {
public:
    void forget_jobs() override {
        if (selection.forget_jobs) selection.forget_jobs();
    }
    void forget_selection() override {
        if (selection.forget_selection) selection.forget_selection();
    }
    void uploads_signed_out() override {
        if (uploads.signed_out) uploads.signed_out();
    }
    void read_the_board(bool force) override {
        if (uploads.read_the_board) uploads.read_the_board(force);
    }
    void forget_logins() override {
        if (uploads.forget_logins) uploads.forget_logins();
    }
    void run_uploads_after_sign_in() override {
        if (uploads.after_sign_in) uploads.after_sign_in();
    }
    void close_settings() override {
        if (selection.close_settings) selection.close_settings();
    }

    UploadFollowing uploads;
    SelectionFollowing selection;
};

// Everything the session commands use, held for the life of the process.
class SessionService {
public:
    // `data_dir` holds the refresh lock file. Nothing when the pair does not
    // read or the network client cannot be made (the message says which).
    static std::expected<std::shared_ptr<SessionService>, std::string> open(const std::filesystem::path& data_dir,
                                                                            const PlatformSettings& settings,
                                                                            std::string user_agent);

    signin::SigningIn& signing_in() { return *signing_in_; }
    signin::SessionFollowers& followers() { return *followers_; }
    // Set once at start-up, before any command runs.
    void follow_uploads(UploadFollowing following) { followers_->uploads = std::move(following); }
    void follow_selection(SelectionFollowing following) { followers_->selection = std::move(following); }
    const net::Clock& clock() const { return clock_; }
    keychain::Items& items() { return items_; }
    const net::Transport& transport() const { return transport_; }
    net::Transport& transport() { return transport_; }

    SessionService(const SessionService&) = delete;
    SessionService& operator=(const SessionService&) = delete;

private:
    SessionService(net::Transport transport, std::filesystem::path lock_path);

    keychain::SecretServiceStore store_;
    keychain::Items items_{store_};
    signin::Keychain secrets_;
    net::Transport transport_;
    net::SystemClock clock_;
    std::unique_ptr<Followers> followers_ = std::make_unique<Followers>();
    std::unique_ptr<signin::SigningIn> signing_in_;
};

// The User-Agent of this build on this machine: a Linux desktop and its
// architecture.
std::string desktop_user_agent(std::string_view version);

}  // namespace zev::app
