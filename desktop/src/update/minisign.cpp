/*
 * Verifies a signature in two stages that share one parser. `checked` reads the key and the
 * signature text and verifies the signature over the trusted comment; `minisign_signed_comment`
 * then pulls the message through its reader and verifies that too. `minisign_trusted_comment`
 * stops after the first stage, so a caller can judge the comment before it reads a large message.
 * Malformed text, another key's id and a signature that does not verify all give nothing, without
 * telling which it was.
 */
#include "desktop/src/update/minisign.hpp"

#include <botan/base64.h>
#include <botan/ed25519.h>
#include <botan/hash.h>
#include <botan/pubkey.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zev::update {
namespace {

// Line ends and spaces are trimmed at the end only. Text that is empty after that gives nothing
// rather than zero bytes, and Botan's exception for invalid base64 becomes nothing as well.
std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    try {
        auto bytes = Botan::base64_decode(std::string(text));
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(at, end - at));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        // Stepping past the line feed means a final one adds no empty line: "a\r\nb\n" gives "a"
        // and "b". A last line without a line feed is still kept.
        at = end + 1;
    }
    return out;
}

// The file text of a key or signature, given as base64 of the file; or the
// file itself.
std::vector<std::string> file_lines(std::string_view given) {
    // Text with a line feed is split as it stands. Without one it is decoded, and the result
    // counts as a file only if it holds a line feed itself; otherwise the given text is the single
    // line.
    if (given.find('\n') == std::string_view::npos) {
        if (auto decoded = base64(given)) {
            std::string text(decoded->begin(), decoded->end());
            if (text.find('\n') != std::string::npos) return lines(text);
        }
        return {std::string(given)};
    }
    return lines(given);
}

// `signature` must point at 64 readable bytes, since no length is passed; both callers check sizes
// first. "Pure" signs the bytes as given, so any prehashing has to be done before the call.
bool verify(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& message,
            const std::uint8_t* signature) {
    try {
        Botan::Ed25519_PublicKey public_key(key);
        Botan::PK_Verifier verifier(public_key, "Pure");
        return verifier.verify_message(message.data(), message.size(), signature, 64);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

namespace {

// A signature whose key id and trusted comment check out: what is left to
// verify is the message.
struct Checked {
    std::vector<std::uint8_t> public_key;
    // The whole decoded line of 74 bytes: 2 of algorithm, 8 of key id, then the 64 of the
    // signature, which start at offset 10.
    std::vector<std::uint8_t> sig;
    std::string comment;
};

std::optional<Checked> checked(std::string_view pubkey, std::string_view signature) {
    const auto key = minisign_public_key(pubkey);
    if (!key) return std::nullopt;

    // The signature: an untrusted comment, "Ed" or "ED" with the key id and
    // 64 bytes, "trusted comment: ..." and 64 bytes over signature and comment.
    auto sig_lines = file_lines(signature);
    // The indexes 0 to 3 used below rest on this count; further lines are ignored.
    if (sig_lines.size() < 4 || !sig_lines[0].starts_with("untrusted comment:")) return std::nullopt;
    auto sig = base64(sig_lines[1]);
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    if (!sig || sig->size() != 74 || !sig_lines[2].starts_with(trusted_prefix)) return std::nullopt;
    auto global = base64(sig_lines[3]);
    if (!global || global->size() != 64) return std::nullopt;
    if ((*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D')) return std::nullopt;
    if (!std::equal(sig->begin() + 2, sig->begin() + 10, key->id.begin())) return std::nullopt;

    // The comment's own signature first: it needs none of the message.
    std::vector<std::uint8_t> public_key(key->key.begin(), key->key.end());
    // The signed text is the 64 signature bytes followed by the comment without its prefix, so a
    // 20-byte comment makes 84 bytes. This ties the comment to this one signature: it cannot be
    // moved to another.
    std::vector<std::uint8_t> global_message(sig->begin() + 10, sig->end());
    const auto comment = std::string_view(sig_lines[2]).substr(trusted_prefix.size());
    global_message.insert(global_message.end(), comment.begin(), comment.end());
    if (!verify(public_key, global_message, global->data())) return std::nullopt;
    // `comment` is a view into `sig_lines`, so it is copied before those lines go out of scope.
    return Checked{std::move(public_key), std::move(*sig), std::string(comment)};
}

}  // namespace

std::optional<MinisignKey> minisign_public_key(std::string_view pubkey) {
    // The key: "Ed", 8 bytes of key id, 32 bytes of key.
    std::optional<std::vector<std::uint8_t>> raw;
    for (const auto& line : file_lines(pubkey)) {
        // The first line that is neither empty nor the untrusted comment decides: if it does not
        // decode, no later line is tried.
        if (line.starts_with("untrusted comment:") || line.empty()) continue;
        raw = base64(line);
        break;
    }
    // 42 is 2 + 8 + 32. A key is marked "Ed" even when its signatures are prehashed, so "ED" is
    // refused here.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
    MinisignKey key;
    std::copy(raw->begin() + 2, raw->begin() + 10, key.id.begin());
    std::copy(raw->begin() + 10, raw->end(), key.key.begin());
    return key;
}

std::optional<std::string> minisign_trusted_comment(std::string_view pubkey, std::string_view signature) {
    auto signed_parts = checked(pubkey, signature);
    if (!signed_parts) return std::nullopt;
    return std::move(signed_parts->comment);
}

std::optional<std::string> minisign_signed_comment(std::string_view pubkey, std::string_view signature,
                                                   const MessageReader& read) {
    auto signed_parts = checked(pubkey, signature);
    if (!signed_parts) return std::nullopt;
    const auto& public_key = signed_parts->public_key;
    const auto& sig = signed_parts->sig;

    // A prehashed signature is over the message's BLAKE2b-512 digest, taken
    // as the message streams by; a plain one is over the message itself.
    const bool prehashed = sig[1] == 'D';
    // Stays null for a plain signature, which is what picks the branch in the loop.
    auto hash = prehashed ? Botan::HashFunction::create_or_throw("BLAKE2b(512)") : nullptr;
    std::vector<std::uint8_t> signed_bytes;
    std::vector<std::uint8_t> chunk(std::size_t{64} * 1024);
    while (true) {
        auto got = read(std::span<std::uint8_t>(chunk));
        // A count above the buffer's size would make the code below read past its end. Short reads
        // are fine, as only 0 ends the message.
        if (!got || *got > chunk.size()) return std::nullopt;
        if (*got == 0) break;
        if (hash)
            hash->update(chunk.data(), *got);
        else
            signed_bytes.insert(signed_bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    if (hash) {
        auto digest = hash->final();
        signed_bytes.assign(digest.begin(), digest.end());
    }
    if (!verify(public_key, signed_bytes, sig.data() + 10)) return std::nullopt;
    return std::move(signed_parts->comment);
}

bool minisign_verifies(std::string_view pubkey, std::string_view signature, std::string_view message) {
    std::size_t at = 0;
    const auto read = [&](std::span<std::uint8_t> into) -> std::optional<std::size_t> {
        // `at` never passes the message's size, so the subtraction cannot wrap; at the end it
        // gives 0, which ends the reading loop.
        const std::size_t n = std::min(into.size(), message.size() - at);
        std::copy_n(message.data() + at, n, into.data());
        at += n;
        return n;
    };
    return minisign_signed_comment(pubkey, signature, read).has_value();
}

}  // namespace zev::update
