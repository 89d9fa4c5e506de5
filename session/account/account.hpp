#pragma once

// The accounts of this machine: each platform login kept here is an account
// known by a short handle (`AccountId`) that names its keychain items; the
// account index lists them in the order they were first added, with the one
// in use selected.
//
// JSON: the index is {"accounts":[...],"selected":<handle or null>}, each
// record {"id","provider","studios","label"} in that order. Reading takes an
// object or an array of the fields in order; "accounts" is required,
// "selected" may be missing (none); in a record all four keys are required;
// unknown keys are skipped; a repeated key is refused.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"

namespace zev::account {

class BadAccountId {
public:
    // "an account handle must be 1-64 characters of [A-Za-z0-9_-]"
    std::string message() const;
    friend bool operator==(const BadAccountId&, const BadAccountId&) = default;
};

// 1 to 64 characters, each an ASCII letter, an ASCII digit, "_" or "-".
// Compared byte for byte.
class AccountId {
public:
    static std::expected<AccountId, BadAccountId> make(std::string text);
    const std::string& text() const { return text_; }
    friend auto operator<=>(const AccountId&, const AccountId&) = default;

private:
    explicit AccountId(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The platform an account belongs to; one value, "got_photo".
enum class Provider : std::uint8_t { got_photo };

struct AccountRecord {
    AccountId id;
    account::Provider provider = account::Provider::got_photo;
    std::vector<StudioId> studios;
    // The login the account signed in with, as `normalized_login` gave it.
    std::string label;
    friend bool operator==(const AccountRecord&, const AccountRecord&) = default;
};

struct AccountIndex {
    std::vector<AccountRecord> accounts;
    std::optional<AccountId> selected;

    // Replaces the record with the same id in place, or appends it; either
    // way it becomes the selected account.
    void upsert(AccountRecord record);
    // The selected account's record; none when nothing is selected or no
    // record has the selected id.
    const AccountRecord* current() const;

    friend bool operator==(const AccountIndex&, const AccountIndex&) = default;
};

// The typed login with White_Space, control and invisible format characters
// cut from both ends (U+0000-U+0020, U+007F-U+00A0, U+00AD, U+1680,
// U+2000-U+200F, U+2028, U+2029, U+202F, U+205F-U+2064, U+3000, U+FEFF).
// Nothing inside is changed; letter case stays. Empty: nothing was typed.
std::string_view normalized_login(std::string_view typed);

json::Result<AccountId> read_account_id(const json::Value& v);
json::Result<account::Provider> read_account_provider(const json::Value& v);
json::Result<AccountRecord> read_account_record(const json::Value& v);
json::Result<std::vector<AccountRecord>> read_account_records(const json::Value& v);
json::Result<AccountIndex> read_account_index(const json::Value& v);

json::Out write_json(const AccountId& id);
json::Out write_json(account::Provider provider);
json::Out write_json(const AccountRecord& record);
json::Out write_json(const AccountIndex& index);

}  // namespace zev::account
