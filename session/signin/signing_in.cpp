#include "session/signin/signing_in.hpp"

#include <limits>

#include "provider/gotphoto.hpp"
#include "session/keychain/keys.hpp"

namespace zev::signin {
namespace {

using Fault = SignInFault;

bool is_renewing(const State& state) { return std::holds_alternative<SessionPhase::Renewing>(state.phase.arm); }

void signed_out(State& state) { state.phase.arm = SessionPhase::SignedOut{}; }

void fail(State& state, SignInFault::Arm fault) {
    state.standing = SessionStanding::failed(std::move(fault));
    signed_out(state);
}

Fault::Refused refused(ProviderRefusal::Code code) { return Fault::Refused{ProviderRefusal{code}}; }

}  // namespace

bool due_for_renewal(const direct_session::DirectSession& session, std::int64_t now_ms) {
    if (!session.refresh_token) return false;
    std::int64_t from = 0;
    if (__builtin_sub_overflow(session.access_expires_at_ms, renewal_window_ms, &from))
        from = std::numeric_limits<std::int64_t>::min();
    return now_ms >= from;
}

Holding::Holding(std::shared_ptr<std::atomic<bool>> flag, RefreshHold hold)
    : flag_(std::move(flag)), hold_(std::move(hold)) {
    flag_->store(true);
}

Holding::~Holding() { flag_->store(false); }

SigningIn::SigningIn(Setup setup)
    : secrets_(setup.secrets),
      endpoint_(std::move(setup.endpoint)),
      api_base_(std::move(setup.api_base)),
      transport_(setup.transport),
      pair_(std::move(setup.pair)),
      items_(setup.items) {
    state_.can_sign_in = !pair_.pair().client_id.empty() && !pair_.pair().client_secret.empty();
}

SessionView SigningIn::view() {
    std::lock_guard lock(mutex_);
    return state_.view();
}

Found SigningIn::found() {
    auto index = secrets_.accounts().get();
    if (!index || !index->selected) return NoSession{};
    const account::AccountRecord* record = nullptr;
    for (const account::AccountRecord& r : index->accounts)
        if (r.id == *index->selected) {
            record = &r;
            break;
        }
    if (!record) return NoSession{};
    FoundSession filed = secrets_.session(record->id).get();
    if (std::holds_alternative<UnreadableSession>(filed)) return UnreadableFound{*record};
    auto* held = std::get_if<HeldSession>(&filed);
    if (!held || held->session.account != record->id) return NoSession{};
    return FiledSession{*record, std::move(*held)};
}

std::optional<FiledSession> SigningIn::filed_session() {
    Found found_now = found();
    if (auto* filed = std::get_if<FiledSession>(&found_now)) return std::move(*filed);
    return std::nullopt;
}

std::optional<std::pair<account::AccountId, std::vector<StudioId>>> SigningIn::filed_login() {
    auto filed = filed_session();
    if (!filed) return std::nullopt;
    return std::pair{filed->record.id, filed->held.session.studios};
}

std::optional<net::LoginToken> SigningIn::token_to_spend() {
    auto filed = filed_session();
    if (!filed) return std::nullopt;
    return net::LoginToken{filed->record.id.text(), filed->held.session.access_token};
}

std::optional<std::string> SigningIn::holding_login() {
    std::lock_guard lock(mutex_);
    const bool in_use = std::holds_alternative<SignedIn>(state_.phase.arm) || is_renewing(state_);
    if (!in_use || !state_.account) return std::nullopt;
    return state_.account->text();
}

void SigningIn::show(State& state, const HeldSession& held, const account::AccountRecord& record) {
    state.account = record.id;
    state.phase.arm = SignedIn{record.label, held.session.studios, held.session.access_expires_at_ms,
                               held.session.refresh_token.has_value()};
}

void SigningIn::draw(State& state, const HeldSession& held, const account::AccountRecord& record, std::int64_t now_ms) {
    if (now_ms < held.session.access_expires_at_ms) {
        show(state, held, record);
        return;
    }
    state.account.reset();
    signed_out(state);
}

void SigningIn::present(State& state, std::int64_t now_ms) {
    auto filed = filed_session();
    if (!filed) {
        state.account.reset();
        signed_out(state);
        return;
    }
    draw(state, filed->held, filed->record, now_ms);
}

void SigningIn::ended(State& state, const account::AccountRecord& record,
                      const direct_session::DirectSession* session) {
    FoundSession filed = secrets_.session(record.id).get();
    if (auto* held = std::get_if<HeldSession>(&filed)) {
        if (!held->session.refresh_token || (session && held->session == *session))
            (void)secrets_.drop_session(record.id).get();
    }
    if (auto index = secrets_.accounts().get()) {
        index->selected.reset();
        (void)secrets_.file_accounts(std::move(*index)).get();
    }
    ++state.generation;
    state.standing.arm = SessionStanding::Ended{};
    signed_out(state);
}

std::optional<RefreshHold> SigningIn::around_other_copies() {
    if (holding_->load()) return std::nullopt;
    return secrets_.hold_refresh().get();
}

direct::SendOutcome SigningIn::send(const direct::HttpRequest& request) const {
    auto answer =
        transport_.send_once(request.method == direct::HttpMethod::get, request.url, request.headers, request.body);
    if (answer) return direct::Replied{answer->status, std::move(answer->body)};
    if (answer.error() == net::SendFailure::never_sent) return direct::NotSent{};
    return direct::Unanswered{};
}

// --- Signing in ----------------------------------------------------------

SigningIn::Attempt SigningIn::attempt(const std::string& login, std::string_view password) {
    using C = ProviderRefusal::Code;
    direct::HttpRequest request = password_grant_request(endpoint_, pair_.pair(), login, password);
    direct::SendOutcome sent = send(request);
    direct::wipe(request.body);  // it held the password
    std::expected<direct::DirectGrant, direct::DirectError> grant =
        std::unexpected(direct::DirectError::Kind::no_reply);
    if (auto* reply = std::get_if<direct::Replied>(&sent)) {
        grant = parse_grant(endpoint_, reply->status, reply->body);
        direct::wipe(reply->body);  // it held the grant's tokens
    } else if (std::holds_alternative<direct::NotSent>(sent)) {
        grant = std::unexpected(direct::DirectError::Kind::never_sent);
    }
    if (!grant) return Fault::Refused{refusal_of(grant.error())};

    const provider::GotPhoto platform = provider::GotPhoto::at(api_base_);
    const provider::ProviderReply reply = transport_.fetch(platform.get(grant->access_token, "/accounts"));
    auto studios = platform.parse_accounts(reply);
    if (!studios)
        return refused(studios.error().kind() == provider::ProviderError::Kind::no_reply ? C::no_reply
                                                                                         : C::studios_not_read);
    if (studios->empty()) return Fault::NoStudio{};
    return std::pair{std::move(*grant), std::move(*studios)};
}

void SigningIn::adopt(State& state, const std::string& login, direct::DirectGrant grant, std::vector<StudioId> studios,
                      std::int64_t now_ms) {
    auto index = secrets_.accounts().get();
    if (!index) return fail(state, Fault::Accounts{index.error()});

    std::optional<account::AccountId> id;
    for (const account::AccountRecord& record : index->accounts) {
        if (account::normalized_login(record.label) == login) {
            id = record.id;
            break;
        }
    }
    if (!id) {
        auto fresh = fresh_handle();
        if (!fresh) return fail(state, Fault::NotKept{fresh.error()});
        id = std::move(*fresh);
    }

    auto session = direct_session::DirectSession::from_grant(*id, std::move(grant), studios, now_ms);
    if (!session) return fail(state, Fault::NoStudio{});

    account::AccountRecord record{*id, account::Provider::got_photo, std::move(studios), login};
    index->upsert(record);
    if (auto filed = secrets_.file_accounts(std::move(*index)).get(); !filed)
        return fail(state, Fault::NotKept{filed.error()});

    HeldSession held{std::move(*session), pair_};
    if (auto filed = secrets_.file_session(held).get(); !filed) return fail(state, Fault::NotKept{filed.error()});

    state.standing.arm = SessionStanding::Nothing{};
    show(state, held, record);
}

SessionView SigningIn::sign_in(std::string_view typed_login, std::string_view password, std::int64_t now_ms) {
    const std::string login(account::normalized_login(typed_login));
    std::uint64_t g = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_.in_air && state_.in_air->kind == RequestKind::sign_in) return state_.view();
        if (login.empty()) {
            fail(state_, Fault::NoLogin{});
            return state_.view();
        }
        state_.standing.arm = SessionStanding::Nothing{};
        g = ++state_.generation;
        state_.in_air = InAir{g, RequestKind::sign_in};
    }

    Attempt outcome = attempt(login, password);

    std::optional<RefreshHold> hold = around_other_copies();
    SessionView answer;
    bool signed_in = false;
    {
        std::lock_guard lock(mutex_);
        if (state_.in_air && state_.in_air->generation == g) state_.in_air.reset();
        if (state_.generation != g) return state_.view();
        if (auto* fault = std::get_if<SignInFault::Arm>(&outcome)) {
            fail(state_, std::move(*fault));
        } else {
            auto& [grant, studios] = std::get<1>(outcome);
            adopt(state_, login, std::move(grant), std::move(studios), now_ms);
            signed_in = std::holds_alternative<SignedIn>(state_.phase.arm);
        }
        answer = state_.view();
    }
    hold.reset();
    // The device identity exists from the first sign-in on; a seed already
    // filed is kept, and a failure here is the launch's to report.
    if (signed_in && items_) (void)keychain::mint_device_seed(*items_).get();
    return answer;
}

// --- Renewal -------------------------------------------------------------

SessionView SigningIn::renew(HeldSession held, account::AccountRecord record, std::uint64_t g, std::int64_t now_ms) {
    return renew_once(std::move(held), std::move(record), g, now_ms);
}

SessionView SigningIn::renew_after_a_refused_token(std::int64_t now_ms) {
    std::unique_lock lock(mutex_);
    if (state_.in_air) return state_.view();
    auto filed = filed_session();
    if (!filed || !filed->held.session.refresh_token) return state_.view();
    state_.in_air = InAir{state_.generation, RequestKind::renewal};
    const std::uint64_t g = state_.generation;
    lock.unlock();
    return renew(std::move(filed->held), std::move(filed->record), g, now_ms);
}

SessionView SigningIn::renew_once(HeldSession held, account::AccountRecord record, std::uint64_t g,
                                  std::int64_t now_ms) {
    using C = ProviderRefusal::Code;
    auto clear = [g](State& state) {
        if (state.in_air && state.in_air->generation == g) state.in_air.reset();
    };

    // 1. Across copies of the application, one renewal at a time.
    std::optional<RefreshHold> lock_file = secrets_.hold_refresh().get();
    if (!lock_file) {
        std::lock_guard lock(mutex_);
        clear(state_);
        if (state_.generation != g) return state_.view();
        if (is_renewing(state_)) {
            fail(state_, Fault::RenewingElsewhere{});
        } else {
            present(state_, now_ms);
        }
        return state_.view();
    }
    std::optional<Holding> holding;
    holding.emplace(holding_, std::move(*lock_file));

    // 2. Superseded while waiting?
    std::unique_lock lock(mutex_);
    if (state_.generation != g) {
        clear(state_);
        return state_.view();
    }

    // 3. Another copy may have renewed meanwhile.
    auto filed = filed_session();
    if (!filed) {
        clear(state_);
        if (is_renewing(state_)) signed_out(state_);
        return state_.view();
    }
    if (filed->held.session.account != held.session.account) {
        clear(state_);
        draw(state_, filed->held, filed->record, now_ms);
        return state_.view();
    }
    if (!(filed->held == held)) {
        const direct_session::DirectSession& now_filed = filed->held.session;
        if (!now_filed.refresh_token) {
            clear(state_);
            if (now_ms >= now_filed.access_expires_at_ms) {
                ended(state_, filed->record, nullptr);
            } else {
                show(state_, filed->held, filed->record);
            }
            return state_.view();
        }
        if (!due_for_renewal(now_filed, now_ms)) {
            clear(state_);
            show(state_, filed->held, filed->record);
            return state_.view();
        }
        held = std::move(filed->held);
        record = std::move(filed->record);
    }

    // 4. Claim, file the session without its refresh token, confirm, release.
    auto stop_with = [&](SignInFault::Arm fault) {
        clear(state_);
        if (is_renewing(state_)) fail(state_, std::move(fault));
        return state_.view();
    };
    auto end_with = [&](const direct_session::DirectSession* session) {
        clear(state_);
        ended(state_, record, session);
        return state_.view();
    };
    std::optional<direct::Held> claim = gate_.claim(held.session.account);
    if (!claim) return stop_with(refused(C::never_sent));
    auto pending = direct::begin_refresh(held.session, endpoint_, held.pair.pair(), *claim);
    claim.reset();
    if (!pending)
        return end_with(pending.error() == direct_session::SessionRefusal::already_spent ? &held.session : nullptr);
    if (auto filed_spent = secrets_.file_session(HeldSession{pending->spent(), held.pair}).get(); !filed_spent)
        return stop_with(Fault::NotKept{filed_spent.error()});
    std::optional<direct::HttpRequest> request;
    FoundSession read_back = secrets_.session(held.session.account).get();
    if (auto* back = std::get_if<HeldSession>(&read_back)) {
        if (auto released = pending->confirm_persisted(back->session)) request = std::move(*released);
    }
    if (!request) return end_with(nullptr);

    // 5. Send once, without the state lock.
    lock.unlock();
    direct::SendOutcome sent = send(*request);
    direct::wipe(request->body);  // it held the refresh token
    lock.lock();
    clear(state_);
    direct::Settlement settlement = std::move(*pending).settle(std::move(sent), now_ms);
    if (state_.generation != g) return state_.view();

    // 6. Bring the keychain in line with the settlement.
    auto file_or_end = [&](const direct_session::DirectSession& session) {
        if (secrets_.file_session(HeldSession{session, held.pair}).get()) return true;
        ended(state_, record, nullptr);
        return false;
    };
    if (std::holds_alternative<direct::Settlement::Renewed>(settlement.outcome)) {
        if (!file_or_end(settlement.session)) return state_.view();
        HeldSession renewed{settlement.session, held.pair};
        state_.standing.arm = SessionStanding::Nothing{};
        show(state_, renewed, record);
        lock.unlock();
        holding.reset();
        {
            direct::Settlement released = std::move(settlement);
        }
        // 7. The studios may have changed with the renewal.
        return read_studios_after(renewed, record, g);
    }
    if (std::holds_alternative<direct::Settlement::Unsent>(settlement.outcome)) {
        if (file_or_end(settlement.session) && is_renewing(state_)) fail(state_, refused(C::never_sent));
        return state_.view();
    }
    if (auto* kept = std::get_if<direct::Settlement::TokenKept>(&settlement.outcome)) {
        if (file_or_end(settlement.session) && is_renewing(state_))
            fail(state_, Fault::Refused{refusal_of(kept->error)});
        return state_.view();
    }
    const auto& lost = std::get<direct::Settlement::TokenSpent>(settlement.outcome);
    if (lost.error.kind() != direct::DirectError::Kind::credentials_refused &&
        now_ms < settlement.session.access_expires_at_ms) {
        // The refresh token is gone; the access token is spent until it runs out.
        show(state_, HeldSession{settlement.session, held.pair}, record);
    } else {
        ended(state_, record, nullptr);
    }
    return state_.view();
}

SessionView SigningIn::read_studios_after(const HeldSession& renewed, const account::AccountRecord& record,
                                          std::uint64_t g) {
    const provider::GotPhoto platform = provider::GotPhoto::at(api_base_);
    auto studios = platform.parse_accounts(transport_.fetch(platform.get(renewed.session.access_token, "/accounts")));

    std::optional<Holding> mine;
    if (!holding_->load()) {
        auto hold = secrets_.hold_refresh().get();
        if (!hold) return view();
        mine.emplace(holding_, std::move(*hold));
    }
    std::lock_guard lock(mutex_);
    if (!studios || state_.generation != g || *studios == renewed.session.studios) return state_.view();
    FoundSession filed = secrets_.session(renewed.session.account).get();
    auto* held = std::get_if<HeldSession>(&filed);
    if (!held || !(*held == renewed)) return state_.view();
    auto updated = direct_session::DirectSession::with_studios(renewed.session, *studios);
    if (!updated) return state_.view();
    HeldSession now_held{std::move(*updated), renewed.pair};
    if (!secrets_.file_session(now_held).get()) return state_.view();
    account::AccountRecord now_record{record.id, record.provider, *studios, record.label};
    if (auto index = secrets_.accounts().get()) {
        index->upsert(now_record);
        (void)secrets_.file_accounts(std::move(*index)).get();
    }
    show(state_, now_held, now_record);
    return state_.view();
}

// --- The command bodies --------------------------------------------------

SessionView SigningIn::restore(std::int64_t now_ms) {
    std::unique_lock lock(mutex_);
    if (state_.in_air) return state_.view();
    Found found_now = found();
    if (std::holds_alternative<NoSession>(found_now)) {
        signed_out(state_);
        return state_.view();
    }
    if (auto* unreadable = std::get_if<UnreadableFound>(&found_now)) {
        (void)secrets_.drop_session(unreadable->record.id).get();
        ++state_.generation;
        state_.account.reset();
        signed_out(state_);
        state_.standing.arm = SessionStanding::Nothing{};
        return state_.view();
    }
    auto& filed = std::get<FiledSession>(found_now);
    const direct_session::DirectSession& session = filed.held.session;
    if (!due_for_renewal(session, now_ms)) {
        if (session.refresh_token || now_ms < session.access_expires_at_ms) {
            show(state_, filed.held, filed.record);
        } else {
            ended(state_, filed.record, nullptr);
        }
        return state_.view();
    }
    if (now_ms < session.access_expires_at_ms) {
        show(state_, filed.held, filed.record);
    } else {
        state_.phase.arm = SessionPhase::Renewing{filed.record.label};
    }
    state_.in_air = InAir{state_.generation, RequestKind::renewal};
    const std::uint64_t g = state_.generation;
    lock.unlock();
    return renew(std::move(filed.held), std::move(filed.record), g, now_ms);
}

SessionView SigningIn::renew_if_due(std::int64_t now_ms) {
    std::unique_lock lock(mutex_);
    if (state_.in_air) return state_.view();
    Found found_now = found();
    auto* filed = std::get_if<FiledSession>(&found_now);
    if (!filed || !due_for_renewal(filed->held.session, now_ms)) return state_.view();
    if (now_ms >= filed->held.session.access_expires_at_ms)
        state_.phase.arm = SessionPhase::Renewing{filed->record.label};
    state_.in_air = InAir{state_.generation, RequestKind::renewal};
    const std::uint64_t g = state_.generation;
    lock.unlock();
    return renew(std::move(filed->held), std::move(filed->record), g, now_ms);
}

SessionView SigningIn::sign_out() {
    std::optional<RefreshHold> hold = around_other_copies();
    std::lock_guard lock(mutex_);
    ++state_.generation;
    Found found_now = found();
    const account::AccountRecord* record = nullptr;
    if (auto* filed = std::get_if<FiledSession>(&found_now)) record = &filed->record;
    if (auto* unreadable = std::get_if<UnreadableFound>(&found_now)) record = &unreadable->record;
    if (!record) {
        state_.standing.arm = SessionStanding::Nothing{};
        signed_out(state_);
        return state_.view();
    }
    if (auto dropped = secrets_.drop_session(record->id).get(); !dropped) {
        state_.standing = SessionStanding::failed(Fault::NotReleased{dropped.error()});
        return state_.view();
    }
    auto index = secrets_.accounts().get();
    if (!index) {
        state_.standing = SessionStanding::failed(Fault::Accounts{index.error()});
        return state_.view();
    }
    if (const account::AccountRecord* current = index->current(); current && current->id == record->id)
        index->selected.reset();
    if (auto filed = secrets_.file_accounts(std::move(*index)).get(); !filed) {
        state_.standing = SessionStanding::failed(Fault::NotReleased{filed.error()});
        return state_.view();
    }
    state_.standing.arm = SessionStanding::Nothing{};
    signed_out(state_);
    return state_.view();
}

}  // namespace zev::signin
