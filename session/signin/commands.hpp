#pragma once

// The six commands through which the page reaches the platform session. Five
// answer the `SessionView` (written with `write_view`); `normalize_login`
// answers a text. None fails once its arguments were read: every failure of
// the sign-in is told through the view's standing.

#include <string>
#include <string_view>

#include "net/clock.hpp"
#include "session/direct/grant.hpp"
#include "session/signin/signing_in.hpp"

namespace zev::signin {

// What the other parts of the application are told when the signed-in login
// changes: the held jobs list, the selected job, the uploads board and queue,
// and the settings window.
class SessionFollowers {
public:
    virtual ~SessionFollowers() = default;
    virtual void forget_jobs() = 0;         // the held jobs list is emptied
    virtual void forget_selection() = 0;    // the selected job is forgotten
    virtual void uploads_signed_out() = 0;  // the upload queue stops for nobody signed in
    // The uploads board is brought up to date; `force` reads the records even
    // when the board already holds the signed-in account.
    virtual void read_the_board(bool force) = 0;
    virtual void forget_logins() = 0;              // the board's logins are forgotten
    virtual void run_uploads_after_sign_in() = 0;  // the new login's upload queue resumes
    // Asks the settings window, if one is open, to close as its own close
    // control would.
    virtual void close_settings() = 0;
};

// The current view; no keychain, clock or network.
SessionView session(SigningIn& signing_in);
// The launch call, and the call on every return to the window.
SessionView restore_session(SigningIn& signing_in, SessionFollowers& followers, const net::Clock& clock);
// `password` goes, wiped, before the command answers, on every path.
SessionView sign_in(SigningIn& signing_in, SessionFollowers& followers, const net::Clock& clock, std::string username,
                    direct::Password password);
SessionView renew_if_due(SigningIn& signing_in, const net::Clock& clock);
SessionView sign_out(SigningIn& signing_in, SessionFollowers& followers);
// The login with what a paste dragged along cut off each end.
std::string normalize_login(std::string_view raw);

}  // namespace zev::signin
