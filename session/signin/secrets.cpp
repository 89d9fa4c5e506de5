#include "session/signin/secrets.hpp"

#include <botan/mem_ops.h>
#include <unicode/utf8.h>

#include "core/json/holding.hpp"
#include "core/support/try.hpp"
#include "core/text/hex.hpp"
#include "session/keychain/blocking.hpp"

namespace zev::signin {
namespace {

using keychain::off_the_runtime;
using keychain::SecretBytes;

bool valid_utf8(std::string_view text) {
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(text.data(), at, length, c);  // NOLINT(bugprone-inc-dec-in-conditions): ICU's macro
        if (c < 0) return false;
    }
    return true;
}

// Overwrites a text's whole buffer with zeros before it is freed.
void wipe(std::string& text) {
    Botan::secure_scrub_memory(text.data(), text.capacity());
    text.clear();
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view text_of(const SecretBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

json::Result<direct::ClientPair> read_pair(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct ClientPair"));
    auto record = ZEV_TRY(json::Record::open(v, "ClientPair", {"client_id", "client_secret"}));
    auto id = ZEV_TRY(record.required("client_id", json::read_string));
    auto secret = ZEV_TRY(record.required("client_secret", json::read_string));
    return direct::ClientPair{std::move(id), std::move(secret)};
}

struct FiledRecord {
    std::string session;
    std::string pair;
};

json::Result<FiledRecord> read_record(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "Record", {"format", "session", "pair"}));
    ZEV_TRY(record.required("format", [](const json::Value& f) {
        return json::read_variant(f, {"desktop.direct.v1"}, "enum RecordFormat");
    }));
    auto session = ZEV_TRY(record.required("session", json::read_string));
    auto pair = ZEV_TRY(record.required("pair", json::read_string));
    return FiledRecord{std::move(session), std::move(pair)};
}

KeychainResult<void> unfinished_void() { return std::unexpected(KeychainRefusal::did_not_finish()); }

}  // namespace

std::optional<DeliveredPair> DeliveredPair::read(std::string text) {
    auto pair = json::read_document(text, read_pair);
    if (!pair) return std::nullopt;
    return DeliveredPair(std::move(text), std::move(*pair));
}

std::string session_item(const account::AccountId& account) { return "session.gotphoto." + account.text(); }

std::expected<std::string, direct_session::SessionRefusal> filed_bytes(const HeldSession& held) {
    auto session = ZEV_TRY(held.session.encode());
    json::Out out = json::Out::object();
    // Room for every member up front: a member moved as the object grows
    // leaves a copy behind.
    out.get_ref<json::Out::object_t&>().reserve(3);
    out["format"] = "desktop.direct.v1";
    out["session"] = session;
    out["pair"] = held.pair.text();
    wipe(session);
    std::expected<std::string, direct_session::SessionRefusal> bytes =
        std::unexpected(direct_session::SessionRefusal::malformed);
    try {
        bytes = json::write_compact_holding_secrets(out);
    } catch (const nlohmann::json::exception&) {
        // A text that is not UTF-8: the answer stays `malformed`.
    }
    json::wipe_strings(out);
    return bytes;
}

std::optional<HeldSession> read_filed(std::string_view bytes) {
    if (!valid_utf8(bytes)) return std::nullopt;
    auto record = json::read_document_holding_secrets(bytes, read_record);
    if (!record) return std::nullopt;
    auto session = direct_session::DirectSession::decode(record->session);
    auto pair = DeliveredPair::read(record->pair);
    wipe(record->session);
    if (!session || !pair) return std::nullopt;
    return HeldSession{std::move(*session), std::move(*pair)};
}

KeychainResult<account::AccountId> fresh_handle(const keychain::Entropy& entropy) {
    SecretBytes drawn(16);
    if (!entropy(drawn)) return std::unexpected(KeychainRefusal::no_entropy());
    return *account::AccountId::make(text::hex::encode(drawn));
}

std::future<FoundSession> Keychain::session(account::AccountId account) {
    return off_the_runtime(
        [this, item = session_item(account)]() -> FoundSession {
            auto read = items_.read_now(item);
            if (!read || !*read) return NothingFiled{};
            auto held = read_filed(text_of(**read));
            if (!held) return UnreadableSession{};
            return std::move(*held);
        },
        // A task that died read nothing the caller can use.
        []() -> FoundSession { return NothingFiled{}; });
}

std::future<KeychainResult<void>> Keychain::file_session(HeldSession held) {
    return off_the_runtime(
        [this, held = std::move(held)]() -> KeychainResult<void> {
            auto bytes = filed_bytes(held);
            if (!bytes) return std::unexpected(KeychainRefusal::refused(-50));
            auto written = items_.write_now(session_item(held.session.account), bytes_of(*bytes));
            wipe(*bytes);
            return written;
        },
        unfinished_void);
}

std::future<KeychainResult<void>> Keychain::drop_session(account::AccountId account) {
    return off_the_runtime([this, item = session_item(account)] { return items_.delete_now(item); }, unfinished_void);
}

std::future<std::expected<account::AccountIndex, AccountsFault>> Keychain::accounts() {
    using Answer = std::expected<account::AccountIndex, AccountsFault>;
    return off_the_runtime(
        [this]() -> Answer {
            auto read = items_.read_now(accounts_item);
            if (!read) return std::unexpected(AccountsFault(AccountsFault::Refused{read.error()}));
            if (!*read) return account::AccountIndex{};
            const std::string_view text = text_of(**read);
            if (!valid_utf8(text)) return std::unexpected(AccountsFault(AccountsFault::Damaged{}));
            auto index = json::read_document(text, account::read_account_index);
            if (!index) return std::unexpected(AccountsFault(AccountsFault::Damaged{}));
            return std::move(*index);
        },
        []() -> Answer {
            return std::unexpected(AccountsFault(AccountsFault::Refused{KeychainRefusal::did_not_finish()}));
        });
}

std::future<KeychainResult<void>> Keychain::file_accounts(account::AccountIndex index) {
    return off_the_runtime(
        [this, index = std::move(index)]() -> KeychainResult<void> {
            std::string text;
            try {
                text = json::write_compact(write_json(index));
            } catch (const nlohmann::json::exception&) {
                return std::unexpected(KeychainRefusal::refused(-50));
            }
            return items_.write_now(accounts_item, bytes_of(text));
        },
        unfinished_void);
}

std::future<std::optional<RefreshHold>> Keychain::hold_refresh() { return hold_lock_file(lock_path_, wait_); }

}  // namespace zev::signin
