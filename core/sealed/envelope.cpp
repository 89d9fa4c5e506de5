#include "core/sealed/envelope.hpp"

#include <botan/aead.h>
#include <botan/exceptn.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "core/sealed/base64.hpp"
#include "core/support/try.hpp"

namespace zev::sealed {

namespace {

// Botan picks the variant by nonce length; a 24-byte nonce selects XChaCha20-Poly1305. A change of
// nonce_size would therefore change the cipher, and files already written would not open.
constexpr std::string_view cipher_name = "ChaCha20Poly1305";

// Trailing space, TAB, LF, form feed and CR; a vertical tab stays.
std::string_view trim_trailing_ascii_space(std::string_view text) {
    // seal ends the body with a line feed and decode_base64 refuses white space, so the end has to
    // be trimmed first. White space inside the body is still refused.
    while (!text.empty()) {
        char c = text.back();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') break;
        text.remove_suffix(1);
    }
    return text;
}

// Sets kind and text; callers fill in version, account, job or position where the kind needs them.
OpenFault fault(OpenFault::Kind kind, std::string text = {}) { return OpenFault{kind, std::move(text), 0, {}, {}, {}}; }

// Line and column after the last byte of `text`, as a reader that consumed it
// all would report them.
json::Position end_of(std::string_view text) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return json::Position{line, text.size() - line_start};
}

}  // namespace

std::string message(const OpenFault& fault, const FaultWords& words) {
    using Kind = OpenFault::Kind;
    switch (fault.kind) {
        case Kind::key_all_zero:
            return fmt::format("{} key is all zero", words.name);
        case Kind::nonce_all_zero:
            return fmt::format("{} nonce is all zero", words.name);
        case Kind::no_preamble_line:
            return fmt::format("{} has no preamble line", words.name);
        case Kind::preamble_unparsable:
            return fmt::format("{} preamble would not parse: {}", words.name, fault.text);
        case Kind::other_format:
            return fmt::format("{} claims format {}, not {}", words.name, fault.text, words.format);
        case Kind::other_version:
            return fmt::format("{} is version {}; this build reads {}", words.name, fault.version, words.reads);
        case Kind::nonce_unusable:
            return fmt::format("{} nonce is unusable: {}", words.name, fault.text);
        case Kind::other_job:
            // Account and job are the ones the file claims, not the ones asked for.
            return fmt::format("{} holds account {}'s job {}, which was not the one asked for", words.name,
                               fault.account, fault.job.value);
        case Kind::body_not_base64:
            return fmt::format("{} body is not base64: {}", words.name, fault.text);
        case Kind::not_sealed_under_key:
            return fmt::format("{} was not sealed under this key", words.name);
        case Kind::body_unparsable:
            return fmt::format("{} would not parse at line {} column {}", words.sealed_name, fault.position.line,
                               fault.position.column);
    }
    return {};
}

// Only the length is checked here. An all-zero key is still constructed; seal and probe refuse it.
std::optional<SealingKey> SealingKey::from(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != key_size) return std::nullopt;
    return SealingKey(std::span<const std::uint8_t, key_size>(bytes.data(), key_size));
}

// The qualifier reaches the free function, which this member's name would otherwise hide.
bool SealingKey::all_zero() const { return sealed::all_zero(bytes_); }

// An empty span counts as all zero.
bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string SealError::message() const {
    switch (kind_) {
        case Kind::key_all_zero:
            return "the roster cache key is all zero";
        case Kind::nonce_all_zero:
            return "the roster cache nonce is all zero";
        case Kind::would_not_serialize:
            return fmt::format("the roster cache would not serialize: {}", text_);
        case Kind::preamble_holds_line_break:
            return "the roster cache preamble holds a line break";
        case Kind::body_would_not_seal:
            return "the roster cache body would not seal";
    }
    return "the roster cache body would not seal";
}

std::expected<std::string, SealError> seal(const SealingKey& key, const Nonce& nonce, json::Out preamble,
                                           const json::Out& body) {
    if (key.all_zero()) return std::unexpected(SealError::key_all_zero());
    if (all_zero(nonce)) return std::unexpected(SealError::nonce_all_zero());
    preamble["nonce"] = encode_base64(nonce);
    std::string text;
    try {
        text = json::write_compact(preamble);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(SealError::would_not_serialize(e.what()));
    }
    // probe ends the preamble at the first line feed, so a raw one inside the JSON would cut it
    // short on reading.
    if (text.find_first_of("\r\n") != std::string::npos) return std::unexpected(SealError::preamble_holds_line_break());
    // Added before encryption because the associated data includes it; unseal passes the same
    // bytes as `line_end + 1`.
    text.push_back('\n');

    // Holds the plain body at first; finish encrypts it in place and appends a 16-byte tag. A
    // 10-byte body becomes 26 bytes, or 36 base64 characters.
    Botan::secure_vector<std::uint8_t> sealed;
    try {
        std::string body_text = json::write_compact(body);
        sealed.assign(body_text.begin(), body_text.end());
        std::fill(body_text.begin(), body_text.end(), '\0');
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(SealError::would_not_serialize(e.what()));
    }
    try {
        auto cipher = Botan::AEAD_Mode::create_or_throw(std::string(cipher_name), Botan::ENCRYPTION);
        cipher->set_key(key.bytes().data(), key_size);
        // Key and associated data must be set before start, and finish comes last.
        cipher->set_associated_data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        cipher->start(nonce.data(), nonce.size());
        cipher->finish(sealed);
    } catch (const std::exception&) {
        return std::unexpected(SealError::body_would_not_seal());
    }
    text += encode_base64(sealed);
    text.push_back('\n');
    return text;
}

// The error is bare text for the caller to wrap; unseal puts it into nonce_unusable. A valid
// base64 text of 12 bytes gives "12 bytes, not 24".
std::expected<Nonce, std::string> decode_nonce(std::string_view text) {
    auto bytes = decode_base64(text);
    if (!bytes) return std::unexpected(bytes.error().message());
    if (bytes->size() != nonce_size) return std::unexpected(fmt::format("{} bytes, not {}", bytes->size(), nonce_size));
    Nonce nonce{};
    std::copy(bytes->begin(), bytes->end(), nonce.begin());
    return nonce;
}

// Reads just the two keys probe needs, so another format or version can be named without knowing
// the rest of its preamble.
json::Result<Envelope> read_envelope(std::string_view line) {
    return json::read_document(line, [](const json::Value& v) -> json::Result<Envelope> {
        auto record = ZEV_TRY(json::Record::open(v, "Envelope", {"format", "version"}));
        auto format = ZEV_TRY(record.required("format", json::read_string));
        auto version = ZEV_TRY(record.required("version", json::read_u32));
        return Envelope{std::move(format), version};
    });
}

namespace detail {

std::expected<Probed, OpenFault> probe(const SealingKey& key, std::string_view file, const EnvelopeRules& rules) {
    if (key.all_zero()) return std::unexpected(fault(OpenFault::Kind::key_all_zero));
    // `line_end` is the offset of the line feed itself. An empty file has none and ends here too.
    std::size_t line_end = file.find('\n');
    if (line_end == std::string_view::npos) return std::unexpected(fault(OpenFault::Kind::no_preamble_line));
    auto envelope = read_envelope(file.substr(0, line_end));
    if (!envelope) return std::unexpected(fault(OpenFault::Kind::preamble_unparsable, envelope.error().message()));
    // Format goes before version, since a version number means something only within its own
    // format.
    if (envelope->format != rules.format)
        return std::unexpected(fault(OpenFault::Kind::other_format, std::move(envelope->format)));
    if (std::find(rules.versions.begin(), rules.versions.end(), envelope->version) == rules.versions.end()) {
        OpenFault other = fault(OpenFault::Kind::other_version);
        other.version = envelope->version;
        return std::unexpected(std::move(other));
    }
    return Probed{line_end, envelope->version};
}

std::expected<Plain, OpenFault> unseal(const SealingKey& key, std::string_view file, std::size_t line_end,
                                       const PreambleCore& core, std::string_view expected_account, JobId expected_job,
                                       const EnvelopeRules& rules) {
    // Compared before decryption, so a file for another job is reported as other_job even when the
    // key is wrong as well.
    if (core.account != expected_account || core.job != expected_job) {
        OpenFault other = fault(OpenFault::Kind::other_job);
        other.account = core.account;
        other.job = core.job;
        return std::unexpected(std::move(other));
    }
    auto nonce = decode_nonce(core.nonce);
    if (!nonce) return std::unexpected(fault(OpenFault::Kind::nonce_unusable, std::move(nonce).error()));
    if (all_zero(*nonce)) return std::unexpected(fault(OpenFault::Kind::nonce_all_zero));

    // `line_end` is a valid offset, so `line_end + 1` is at most the file's size and substr cannot
    // throw.
    std::string_view body_text = trim_trailing_ascii_space(file.substr(line_end + 1));
    // Without this rule an empty body decodes to zero bytes, too short to hold a tag, and ends as
    // not_sealed_under_key.
    if (body_text.empty() && rules.empty_body_is_no_preamble_line)
        return std::unexpected(fault(OpenFault::Kind::no_preamble_line));
    auto sealed = decode_base64(body_text);
    if (!sealed) return std::unexpected(fault(OpenFault::Kind::body_not_base64, sealed.error().message()));

    Botan::secure_vector<std::uint8_t> plain(sealed->begin(), sealed->end());
    try {
        auto cipher = Botan::AEAD_Mode::create_or_throw(std::string(cipher_name), Botan::DECRYPTION);
        cipher->set_key(key.bytes().data(), key_size);
        // Takes the file's own bytes, not a rewritten preamble: different spacing or key order
        // would already break the tag.
        cipher->set_associated_data(reinterpret_cast<const std::uint8_t*>(file.data()), line_end + 1);
        cipher->start(nonce->data(), nonce->size());
        // Checks the tag and removes it, leaving the plain body in `plain`; on a mismatch it
        // throws, so nothing unverified reaches the parser.
        cipher->finish(plain);
    } catch (const Botan::Exception&) {
        // A wrong key, a changed line 1, a changed or short body: all one
        // answer. Running out of memory is not one of them and is not caught
        // here, as anywhere else an allocation fails.
        return std::unexpected(fault(OpenFault::Kind::not_sealed_under_key));
    }
    std::string_view plaintext(reinterpret_cast<const char*>(plain.data()), plain.size());
    auto body = json::parse(plaintext);
    if (!body) return std::unexpected(body_fault(body.error(), end_of(plaintext)));
    // The end position goes along so that a later error about the body's shape can still report a
    // place through body_fault.
    return Plain{std::move(*body), end_of(plaintext)};
}

}  // namespace detail

// Serves both JSON that does not parse and JSON of the wrong shape; the error's own position wins
// over `body_end`.
OpenFault body_fault(const json::Error& error, json::Position body_end) {
    OpenFault unparsable = fault(OpenFault::Kind::body_unparsable);
    unparsable.position = error.position().value_or(body_end);
    return unparsable;
}

}  // namespace zev::sealed
