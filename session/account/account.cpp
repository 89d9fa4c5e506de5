/*
 * Validates account handles, keeps the account index, trims typed logins and converts the index to
 * and from JSON. Handles read from JSON pass through AccountId::make, so stored and newly made
 * ones obey the same rule. The login trimming decodes UTF-8 from either end and stops at the first
 * character it must keep or cannot decode. The index holds its selection as a handle, not a
 * position, and current() looks the record up on each call.
 */
#include "session/account/account.hpp"

#include <algorithm>

#include "core/support/try.hpp"

namespace zev::account {
namespace {

bool handle_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool cut_at_the_ends(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF;
}

// The code point of a well-formed UTF-8 sequence of `length` bytes at `s`,
// or nullopt.
std::optional<char32_t> decoded(std::string_view s, std::size_t length) {
    if (s.size() < length) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    char32_t c = 0;
    switch (length) {
        case 1:
            return byte(0) < 0x80 ? std::optional<char32_t>(byte(0)) : std::nullopt;
        case 2:
            c = byte(0) & 0x1F;
            break;
        case 3:
            c = byte(0) & 0x0F;
            break;
        case 4:
            c = byte(0) & 0x07;
            break;
        default:
            return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: for C2 A0 the lead leaves 0x02, and (0x02 << 6) |
        // 0x20 gives U+00A0.
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return c;
}

std::size_t lead_length(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 0;
}

}  // namespace

std::string BadAccountId::message() const { return "an account handle must be 1-64 characters of [A-Za-z0-9_-]"; }

std::expected<AccountId, BadAccountId> AccountId::make(std::string text) {
    // Size and characters are counted in bytes, so an accented letter in UTF-8 fails on its first
    // byte.
    if (text.empty() || text.size() > 64 || !std::ranges::all_of(text, handle_character))
        return std::unexpected(BadAccountId{});
    return AccountId(std::move(text));
}

void AccountIndex::upsert(AccountRecord record) {
    // Copied before the record is moved from, because the handle is still needed for the search
    // and the selection.
    AccountId id = record.id;
    auto at = std::ranges::find(accounts, id, &AccountRecord::id);
    if (at != accounts.end()) {
        *at = std::move(record);
    } else {
        // Appending may reallocate the vector, so a pointer obtained earlier from current() must
        // not be used after an upsert.
        accounts.push_back(std::move(record));
    }
    selected = std::move(id);
}

const AccountRecord* AccountIndex::current() const {
    if (!selected) return nullptr;
    auto at = std::ranges::find(accounts, *selected, &AccountRecord::id);
    // The selected handle may have no record, since `selected` can be set on its own and reading
    // JSON does not compare it with the accounts.
    return at == accounts.end() ? nullptr : &*at;
}

std::string_view normalized_login(std::string_view typed) {
    // From the start.
    while (!typed.empty()) {
        std::size_t length = lead_length(static_cast<unsigned char>(typed.front()));
        auto c = decoded(typed, length);
        if (!c || !cut_at_the_ends(*c)) break;
        typed.remove_prefix(length);
    }
    // From the end: step back over continuation bytes to the sequence's lead.
    while (!typed.empty()) {
        std::size_t start = typed.size() - 1;
        // Steps back at most three bytes, as a sequence has no more than four.
        while (start > 0 && typed.size() - start < 4 && (static_cast<unsigned char>(typed[start]) & 0xC0) == 0x80)
            --start;
        std::size_t length = typed.size() - start;
        // The lead must announce exactly the bytes stepped over. For C3 A9 A9 it announces 2 but 3
        // were covered, so trimming stops and the bytes stay.
        if (lead_length(static_cast<unsigned char>(typed[start])) != length) break;
        auto c = decoded(typed.substr(start), length);
        if (!c || !cut_at_the_ends(*c)) break;
        typed.remove_suffix(length);
    }
    // Still a view into the caller's text, with no copy made.
    return typed;
}

json::Result<AccountId> read_account_id(const json::Value& v) {
    auto text = ZEV_TRY(json::read_string(v));
    auto id = AccountId::make(std::move(text));
    if (!id) return std::unexpected(json::Error::custom(id.error().message()));
    return std::move(*id);
}

json::Result<account::Provider> read_account_provider(const json::Value& v) {
    // The index is dropped because one name is accepted; the call matters for its error on any
    // other name.
    ZEV_TRY(json::read_variant(v, {"got_photo"}, "enum Provider"));
    return account::Provider::got_photo;
}

json::Result<AccountRecord> read_account_record(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "AccountRecord", {"id", "provider", "studios", "label"}));
    auto id = ZEV_TRY(record.required("id", read_account_id));
    auto provider = ZEV_TRY(record.required("provider", read_account_provider));
    auto studios =
        ZEV_TRY(record.required("studios", [](const json::Value& s) { return json::read_array(s, read_studio_id); }));
    auto label = ZEV_TRY(record.required("label", json::read_string));
    return AccountRecord{std::move(id), provider, std::move(studios), std::move(label)};
}

json::Result<std::vector<AccountRecord>> read_account_records(const json::Value& v) {
    return json::read_array(v, read_account_record);
}

json::Result<AccountIndex> read_account_index(const json::Value& v) {
    // This order also serves the array form, where accounts come first and the selection second.
    auto record = ZEV_TRY(json::Record::open(v, "AccountIndex", {"accounts", "selected"}));
    auto accounts = ZEV_TRY(record.required("accounts", read_account_records));
    auto selected = ZEV_TRY(record.optional("selected", read_account_id));
    return AccountIndex{std::move(accounts), std::move(selected)};
}

json::Out write_json(const AccountId& id) { return id.text(); }

json::Out write_json(account::Provider) { return "got_photo"; }

json::Out write_json(const AccountRecord& record) {
    json::Out out = json::Out::object();
    out["id"] = write_json(record.id);
    out["provider"] = write_json(record.provider);
    json::Out studios = json::Out::array();
    for (StudioId studio : record.studios) studios.push_back(studio.value);
    out["studios"] = std::move(studios);
    out["label"] = record.label;
    return out;
}

json::Out write_json(const AccountIndex& index) {
    json::Out out = json::Out::object();
    json::Out accounts = json::Out::array();
    for (const auto& record : index.accounts) accounts.push_back(write_json(record));
    out["accounts"] = std::move(accounts);
    // The key is written even without a selection, as null, which reads back as none.
    out["selected"] = index.selected ? write_json(*index.selected) : json::Out(nullptr);
    return out;
}

}  // namespace zev::account
