#pragma once

// The sign-in's secret store: each account's platform session as its own
// keychain item, the list of accounts as a second item, fresh account
// handles, and the cross-process refresh lock. Nothing is cached: every read
// goes to the keychain and every write replaces the whole item. Every keychain
// call goes through the keychain layer (its mutex, a blocking thread).
//
// Items:
//   "session.gotphoto.<handle>"  {"format":"desktop.direct.v1","session":<the
//                                DirectSession's stored form as one string>,
//                                "pair":<the client pair's text as one string>}
//   "accounts.index"             the AccountIndex as JSON
//
// The client pair is delivered and filed as the text
// {"client_id":"...","client_secret":"..."}.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "session/account/account.hpp"
#include "session/direct/client_pair.hpp"
#include "session/direct_session/direct_session.hpp"
#include "session/keychain/items.hpp"
#include "session/signin/refresh_lock.hpp"

namespace zev::signin {

using keychain::KeychainRefusal;
using keychain::KeychainResult;

// The client pair as delivered, and the pair read from it.
class DeliveredPair {
public:
    // The pair from its text: one JSON object with the strings "client_id"
    // and "client_secret" (other keys skipped); nullopt for text that holds
    // no pair.
    static std::optional<DeliveredPair> read(std::string text);
    const std::string& text() const { return text_; }
    const direct::ClientPair& pair() const { return pair_; }

private:
    DeliveredPair(std::string text, direct::ClientPair pair) : text_(std::move(text)), pair_(std::move(pair)) {}
    std::string text_;
    direct::ClientPair pair_;
};

// A filed session as the sign-in holds it. Equal when the sessions are equal
// and the client pairs are equal field by field.
struct HeldSession {
    direct_session::DirectSession session;
    DeliveredPair pair;
    friend bool operator==(const HeldSession& a, const HeldSession& b) {
        return a.session == b.session && a.pair.pair() == b.pair.pair();
    }
};
// Moving a held session takes its tokens along, never copying them.
static_assert(std::is_nothrow_move_constructible_v<HeldSession> && std::is_nothrow_move_assignable_v<HeldSession>);

// What `session` found for an account.
struct NothingFiled {
    friend bool operator==(const NothingFiled&, const NothingFiled&) = default;
};
struct UnreadableSession {
    friend bool operator==(const UnreadableSession&, const UnreadableSession&) = default;
};
using FoundSession = std::variant<NothingFiled, HeldSession, UnreadableSession>;

// Why the account list could not be given.
class AccountsFault {
public:
    struct Refused {
        KeychainRefusal refusal;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    // Something is filed and does not read as the list.
    struct Damaged {
        friend bool operator==(const Damaged&, const Damaged&) = default;
    };
    using Arm = std::variant<Refused, Damaged>;
    AccountsFault(Arm arm) : arm_(std::move(arm)) {}  // NOLINT: each arm is a fault
    const Arm& arm() const { return arm_; }
    friend bool operator==(const AccountsFault&, const AccountsFault&) = default;

private:
    Arm arm_;
};

// The keychain item of an account's session: "session.gotphoto.<handle>".
std::string session_item(const account::AccountId& account);
inline constexpr std::string_view accounts_item = "accounts.index";

// The record's bytes: {"format":"desktop.direct.v1","session":..,"pair":..}.
// `malformed` when the session cannot be written as text.
std::expected<std::string, direct_session::SessionRefusal> filed_bytes(const HeldSession& held);
// The held session in a record, or nullopt when the bytes are not UTF-8, not
// the record (an object, or an array of the three values in order; a key
// given twice or missing fails; others are skipped), of another format, or
// hold a session or pair that does not read.
std::optional<HeldSession> read_filed(std::string_view bytes);

// A new account handle: 16 random bytes as 32 lower-case hexadecimal
// characters, high half first; `NoEntropy` without randomness.
KeychainResult<account::AccountId> fresh_handle(const keychain::Entropy& entropy = keychain::system_entropy);

// What the sign-in keeps secret, behind one interface.
class Secrets {
public:
    virtual ~Secrets() = default;
    // A refusal of the read counts as nothing filed. The account inside the
    // record is not compared with the one asked for.
    virtual std::future<FoundSession> session(account::AccountId account) = 0;
    // Files the held session under its own account's item, replacing any
    // earlier value.
    virtual std::future<KeychainResult<void>> file_session(HeldSession held) = 0;
    // Removes the account's session item; one that is not there counts as removed.
    virtual std::future<KeychainResult<void>> drop_session(account::AccountId account) = 0;
    // The filed index; an empty one when nothing is filed. A list that is
    // filed and does not read is `Damaged`, never taken as empty.
    virtual std::future<std::expected<account::AccountIndex, AccountsFault>> accounts() = 0;
    virtual std::future<KeychainResult<void>> file_accounts(account::AccountIndex index) = 0;
    // The refresh lock; nothing when another copy holds it past the bound.
    virtual std::future<std::optional<RefreshHold>> hold_refresh() = 0;
};

// The secret store on the keychain. It holds the refresh lock's path; every
// other piece of state lives in the keychain.
class Keychain final : public Secrets {
public:
    Keychain(keychain::Items& items, std::filesystem::path lock_path, LockWait wait = {})
        : items_(items), lock_path_(std::move(lock_path)), wait_(std::move(wait)) {}

    std::future<FoundSession> session(account::AccountId account) override;
    // A session that cannot be written as text (a token that is not UTF-8)
    // is refused as `Refused` with status -50, the status of a bad parameter.
    std::future<KeychainResult<void>> file_session(HeldSession held) override;
    std::future<KeychainResult<void>> drop_session(account::AccountId account) override;
    std::future<std::expected<account::AccountIndex, AccountsFault>> accounts() override;
    // A label that is not UTF-8 is refused the same way.
    std::future<KeychainResult<void>> file_accounts(account::AccountIndex index) override;
    std::future<std::optional<RefreshHold>> hold_refresh() override;

private:
    keychain::Items& items_;
    std::filesystem::path lock_path_;
    LockWait wait_;
};

}  // namespace zev::signin
