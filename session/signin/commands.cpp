#include "session/signin/commands.hpp"

namespace zev::signin {
namespace {

bool is_signed_in(const SessionView& view) { return std::holds_alternative<SignedIn>(view.phase.arm); }

}  // namespace

SessionView session(SigningIn& signing_in) { return signing_in.view(); }

SessionView restore_session(SigningIn& signing_in, SessionFollowers& followers, const net::Clock& clock) {
    const std::int64_t now = clock.wall_ms();
    SessionView view = signing_in.restore(now);
    if (is_signed_in(view)) {
        followers.read_the_board(false);
    } else {
        followers.forget_jobs();
        followers.forget_selection();
        followers.uploads_signed_out();
    }
    return view;
}

SessionView sign_in(SigningIn& signing_in, SessionFollowers& followers, const net::Clock& clock, std::string username,
                    direct::Password password) {
    const direct::Password held = std::move(password);
    followers.forget_jobs();
    followers.forget_selection();
    const std::int64_t now = clock.wall_ms();
    SessionView view = signing_in.sign_in(username, held.text(), now);
    if (is_signed_in(view)) {
        followers.forget_logins();
        followers.read_the_board(true);
        followers.run_uploads_after_sign_in();
    }
    return view;
}

SessionView renew_if_due(SigningIn& signing_in, const net::Clock& clock) {
    const std::int64_t now = clock.wall_ms();
    return signing_in.renew_if_due(now);
}

SessionView sign_out(SigningIn& signing_in, SessionFollowers& followers) {
    SessionView view = signing_in.sign_out();
    followers.uploads_signed_out();
    followers.forget_jobs();
    followers.forget_selection();
    if (!is_signed_in(view)) followers.close_settings();
    return view;
}

std::string normalize_login(std::string_view raw) { return std::string(account::normalized_login(raw)); }

}  // namespace zev::signin
