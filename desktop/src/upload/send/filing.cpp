/*
 * Works through the codes in order, with a retry loop for each. A filing is recorded as soon as it
 * is answered, so codes already filed stay recorded when a later one ends the call. Clear answers
 * end the loop at once, and only replies that leave the filing open are tried again.
 */
#include "desktop/src/upload/send/filing.hpp"

#include <algorithm>

namespace zev::upload::send {

namespace {

using ledger::Event;
using ledger::FailedWhy;
using ledger::Halt;
using O = DeliverOutcome;
using Kind = provider::ProviderError::Kind;

// A reply that leaves it open whether the photo was filed.
bool open_ended(Kind kind) {
    return kind == Kind::rate_limited || kind == Kind::unavailable || kind == Kind::unreadable ||
           kind == Kind::no_reply;
}

O not_filed(std::uint16_t status) { return O::Finished{FailedWhy{FailedWhy::NotFiled{status}}, std::nullopt, status}; }

}  // namespace

DeliverOutcome file_photo(FilingRun& run, const std::string& frame, const provider::PhotoId& photo,
                          provider::AlbumId album, const std::vector<provider::PasswordId>& passwords,
                          const FilingTuning& tuning) {
    const provider::GotPhoto& platform = run.platform();
    for (provider::PasswordId password : passwords) {
        // Failures are counted per code, so each code starts with the full number of tries.
        for (std::uint32_t failures = 0;;) {
            auto reply = run.requests().ask_spending(run.run_requests(), [&](std::string_view token) {
                return platform.filing_request(token, password, photo);
            });
            if (!reply) return O::Halted{halt_of(run, reply.error())};
            const auto& [answer, token] = *reply;
            provider::Read<provider::Filing> read = platform.parse_filing(answer, password);
            if (read && *read == provider::Filing::filed) {
                // Comes before the token and cache updates: if the record cannot be written,
                // neither of them is touched.
                if (auto halt = run.append({Event::Filed{frame, photo, {password}}})) return O::Halted{*halt};
                run.run_requests().tokens.proven(token);
                run.filing_cache().filed_now(password, photo);
                break;
            }
            if (read && *read == provider::Filing::password_gone) return O::Halted{Halt(Halt::PasswordGone{password})};
            if (read && *read == provider::Filing::photos_not_found) return O::ListAlbum{album, true, false};
            const provider::ProviderError& error = read.error();
            // Not found here concerns the code, since a missing photo has its own answer, handled
            // above.
            if (error.kind() == Kind::not_found) return O::Halted{Halt(Halt::PasswordGone{password})};
            if (!open_ended(error.kind())) return not_filed(error.status());
            if (++failures >= tuning.tries) {
                // Status 0 stops the queue as unreachable instead of failing this one filing.
                if (error.status() == 0)
                    return O::Halted{Halt::queue(ledger::QueueStop{ledger::QueueStop::Unreachable{}})};
                run.filing_failed(frame, password);
                return not_filed(error.status());
            }
            // Naps run 2, 4, 8, 16 and 32 s, then 60 s where doubling would give 64. With nine
            // tries there are at most eight naps. The cap of 16 on the shift keeps the product in
            // range for larger settings of `tries`.
            const auto doubled = tuning.first_nap * (std::int64_t{1} << std::min<std::uint32_t>(failures - 1, 16));
            if (auto halt = run.requests().nap(run.run_requests(), std::min(doubled, tuning.longest_nap)))
                return O::Halted{halt_of(run, *halt)};
        }
    }
    return O::MoveOn{};
}

}  // namespace zev::upload::send
