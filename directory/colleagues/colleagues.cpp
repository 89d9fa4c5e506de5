/*
 * Turns the service's signed reply into DirectoryClaims, answers questions about those claims and
 * keeps them fresh. A reply is parsed in two steps with the signature check between them: the
 * envelope yields the document as a string, its bytes are checked, and then that string is parsed.
 * The keychain keeps the reply as received, so a kept directory passes through verify_directory
 * again whenever it is read. refresh_directory joins the parts in order: device key, held copy,
 * challenge, signed request, check, store. Once it has the key, a failing step falls back to the
 * reading of the held copy.
 */
#include "directory/colleagues/colleagues.hpp"

#include "wire/records.hpp"

#include <botan/ed25519.h>
#include <botan/pubkey.h>

#include <limits>
#include <map>

#include "core/support/try.hpp"
#include "directory/device/device.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::directory {
namespace {

// The object check comes first so that the error names the expected shape: a string where a member
// belongs is reported as an invalid type against "struct Member".
json::Result<json::Record> open_object(const json::Value& v, std::string_view name,
                                       std::initializer_list<std::string_view> fields) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct " + std::string(name)));
    return json::Record::open(v, name, fields);
}

// Without "removed_at_ms" the optional stays empty, which member() and counts() take as a standing
// membership.
json::Result<Member> read_member(const json::Value& v) {
    auto r = ZEV_TRY(open_object(v, "Member", {"person_id", "display_name", "removed_at_ms"}));
    auto person = ZEV_TRY(r.required("person_id", read_person_id));
    auto name = ZEV_TRY(r.required("display_name", json::read_string));
    auto removed = ZEV_TRY(r.optional("removed_at_ms", json::read_i64));
    return Member{std::move(person), std::move(name), removed};
}

json::Result<DirectoryStudio> read_studio(const json::Value& v) {
    auto r = ZEV_TRY(open_object(v, "Studio", {"studio", "members"}));
    auto studio = ZEV_TRY(r.required("studio", read_studio_id));
    auto members =
        ZEV_TRY(r.required("members", [](const json::Value& m) { return json::read_array(m, read_member); }));
    return DirectoryStudio{studio, std::move(members)};
}

json::Result<DirectoryProvider> read_provider(const json::Value& v) {
    auto r = ZEV_TRY(open_object(v, "Provider", {"provider", "studios"}));
    auto provider = ZEV_TRY(r.required("provider", json::read_string));
    auto studios =
        ZEV_TRY(r.required("studios", [](const json::Value& s) { return json::read_array(s, read_studio); }));
    return DirectoryProvider{std::move(provider), std::move(studios)};
}

json::Result<OwnEntry> read_own(const json::Value& v) {
    auto r = ZEV_TRY(open_object(v, "Own", {"person_id", "display_name"}));
    auto person = ZEV_TRY(r.required("person_id", read_person_id));
    auto name = ZEV_TRY(r.required("display_name", json::read_string));
    return OwnEntry{std::move(person), std::move(name)};
}

json::Result<DirectoryClaims> read_document(const json::Value& v) {
    auto r = ZEV_TRY(
        open_object(v, "Directory", {"format", "device_id", "own", "issued_at_ms", "expires_at_ms", "providers"}));
    // Read for its check alone; the value is dropped. A document saying "zev-directory.v2" fails
    // here and leaves verify_directory as unreadable.
    ZEV_TRY(r.required("format", [](const json::Value& f) {
        return json::read_variant(f, {"zev-directory.v1"}, "enum DirectoryFormat");
    }));
    DirectoryClaims claims;
    claims.device = ZEV_TRY(r.required("device_id", read_device_id));
    claims.own = ZEV_TRY(r.optional("own", read_own));
    claims.issued_at_ms = ZEV_TRY(r.required("issued_at_ms", json::read_i64));
    claims.expires_at_ms = ZEV_TRY(r.required("expires_at_ms", json::read_i64));
    claims.providers =
        ZEV_TRY(r.required("providers", [](const json::Value& p) { return json::read_array(p, read_provider); }));
    return claims;
}

// The document is JSON carried as a string, not as a nested object, because the signature covers
// its exact bytes; parsing and rewriting it could change spacing or key order and break the match.
// The signature is still base64url text here.
struct SignedReply {
    std::string document;
    std::string signature;
};

json::Result<SignedReply> read_reply(const json::Value& v) {
    auto r = ZEV_TRY(open_object(v, "SignedDirectory", {"document", "signature"}));
    auto document = ZEV_TRY(r.required("document", json::read_string));
    auto signature = ZEV_TRY(r.required("signature", json::read_string));
    return SignedReply{std::move(document), std::move(signature)};
}

// "Pure" is Ed25519 over the message itself, with no hashing beforehand. Botan reports some bad
// input by throwing, so an exception counts as a signature that does not match and the caller has
// a single failure to handle.
bool signed_by(ServiceKey key, std::string_view document, std::span<const std::uint8_t> signature) {
    try {
        Botan::Ed25519_PublicKey public_key(std::vector<std::uint8_t>(key.begin(), key.end()));
        Botan::PK_Verifier verifier(public_key, "Pure");
        return verifier.verify_message(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(),
                                       signature.data(), signature.size());
    } catch (const std::exception&) {
        return false;
    }
}

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The directory kept in the keychain, checked for this device.
std::optional<DirectoryClaims> held_claims(keychain::Items& items, ServiceKey key, const DeviceId& device) {
    auto kept = items.read_now(directory_item);
    // The outer test is a failed keychain read, the inner one a read that found no item; both mean
    // that nothing is held.
    if (!kept || !*kept) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>((*kept)->data()), (*kept)->size());
    auto claims = verify_directory(text, key, device);
    // A kept reply that no longer verifies, for instance because the device key changed, counts as
    // not held. The item stays in the keychain until refresh_directory writes over it.
    if (!claims) return std::nullopt;
    return std::move(*claims);
}

}  // namespace

// The pointer refers into this object's vectors, so it is good only while the claims are neither
// changed nor destroyed.
const Member* DirectoryClaims::member(std::string_view provider, StudioId studio, const PersonId& person) const {
    const Member* former = nullptr;
    for (const auto& p : providers) {
        if (p.provider != provider) continue;
        for (const auto& s : p.studios) {
            if (s.studio != studio) continue;
            for (const auto& m : s.members) {
                if (m.person != person) continue;
                if (!m.removed_at_ms) return &m;
                // Only remembered, not returned, since a standing entry may still follow. With
                // "Bob (left)" removed and then a standing "Bob" under the same person, the second
                // one is returned.
                if (!former) former = &m;
            }
        }
    }
    return former;
}

// People are keyed by person id across all providers and studios. The map starts a new person at
// false and one standing membership turns the entry true for good, so somebody who left one studio
// but remains in another is not former. Entries Bob (removed), Bob, Ann, Cy (removed) and Dee give
// four people and one former.
DirectoryClaims::Counts DirectoryClaims::counts() const {
    std::map<std::string, bool> standing;  // person -> has a standing membership
    for (const auto& p : providers)
        for (const auto& s : p.studios)
            for (const auto& m : s.members) standing[m.person.text] |= !m.removed_at_ms.has_value();
    std::size_t former = 0;
    for (const auto& [person, stands] : standing)
        if (!stands) ++former;
    return Counts{sat::u32(standing.size()), sat::u32(former)};
}

// Each instant is halved before subtracting, because the difference of two extreme values might
// not fit in 64 bits; the remainder term makes up for what the two halvings cut off. Issued at
// 1'700'000'000'000 and expiring 1'000'000 later, the halves differ by 500'000 and both remainders
// are 0, so half is 500'000.
bool DirectoryClaims::due(std::int64_t now_ms) const {
    if (now_ms >= expires_at_ms) return true;
    // Half its life, computed without overflow.
    const std::int64_t half = expires_at_ms / 2 - issued_at_ms / 2 + (expires_at_ms % 2 - issued_at_ms % 2) / 2;
    // The boundary is inclusive: in that example 499'999 ms after issue is not due and 500'000 is.
    return now_ms - issued_at_ms >= half;
}

DirectoryReading DirectoryReading::of(const DirectoryClaims& claims) {
    const auto counts = claims.counts();
    return DirectoryReading{counts.people, counts.former, claims.issued_at_ms, claims.expires_at_ms};
}

wire::DirectoryReading DirectoryReading::to_wire() const {
    return {.people = people, .former = former, .issuedAtMs = issued_at_ms, .expiresAtMs = expires_at_ms};
}

json::Out DirectoryReading::to_json() const { return wire::to_json(to_wire()); }

std::expected<DirectoryClaims, DirectoryFault> verify_directory(std::string_view reply, ServiceKey service_key,
                                                                const DeviceId& device) {
    auto signed_reply = json::read_document(reply, read_reply);
    if (!signed_reply) return std::unexpected(DirectoryFault::unreadable);
    // The decoder refuses '+', '/' and '=', so a signature in padded or standard base64 is
    // unreadable, not a bad signature.
    auto signature = device::from_base64url(signed_reply->signature);
    if (!signature) return std::unexpected(DirectoryFault::unreadable);
    // This must stay ahead of parsing the document, so that claims are only ever read from bytes
    // the service's key has signed.
    if (!signed_by(service_key, signed_reply->document, *signature))
        return std::unexpected(DirectoryFault::bad_signature);
    auto claims = json::read_document(signed_reply->document, read_document);
    if (!claims) return std::unexpected(DirectoryFault::unreadable);
    // A good signature is not enough: a directory signed for "p256.you" is refused on the device
    // "p256.me".
    if (claims->device != device) return std::unexpected(DirectoryFault::other_device);
    return std::move(*claims);
}

// The parts must be the very strings sent in the request body, as the signature covers this text.
// Challenge "c" and device "p256.me" give "zev-directory.v1|c|p256.me".
std::string directory_proof_message(std::string_view challenge, std::string_view device_id) {
    return "zev-directory.v1|" + std::string(challenge) + "|" + std::string(device_id);
}

Colleagues held_directory(keychain::Items& items, ServiceKey service_key) {
    // Looks up the filed key instead of calling signing_key, so that merely reading never creates
    // one. The get() blocks until the keychain work is done.
    auto key = device::filed_public_key(items).get();
    if (!key || !*key) return {};
    auto claims = held_claims(items, service_key, DeviceId{(*key)->encoded()});
    if (!claims) return {};
    Colleagues colleagues;
    // Copied before the claims are moved from on the next line; own is therefore present both here
    // and inside claims.
    colleagues.own = claims->own;
    colleagues.claims = std::move(*claims);
    return colleagues;
}

std::optional<DirectoryReading> refresh_directory(keychain::Items& items, service::Sender& sender,
                                                  const ServiceConfig& config, std::int64_t now_ms) {
    // Mints a key on first use. If that fails there is no device id to check a held directory
    // against, so nothing is answered even if an item is filed.
    auto key = device::signing_key(items).get();
    if (!key) return std::nullopt;
    const std::string device_id = key->public_key().encoded();
    auto held = held_claims(items, config.directory_key, DeviceId{device_id});
    auto answer_held = [&]() -> std::optional<DirectoryReading> {
        if (!held) return std::nullopt;
        return DirectoryReading::of(*held);
    };
    // Checked before any traffic: a directory in the first half of its life costs no request.
    if (held && !held->due(now_ms)) return answer_held();

    auto challenge = service::parse_enroll_challenge(sender.send(service::enroll_challenge_request(config.base)));
    if (!challenge) return answer_held();

    // The message is a temporary that lives until the end of this full expression; sign returns
    // its own vector, so nothing refers to it afterwards.
    const auto proof = key->sign(bytes_of(directory_proof_message(*challenge, device_id)));
    json::Out body = json::Out::object();
    body["challenge"] = *challenge;
    body["device_id"] = device_id;
    body["signature"] = device::base64url(proof);
    const service::Request request{"POST", service::trimmed_base(config.base) + "/directory", service::json_headers(),
                                   json::write_compact(body)};
    const service::Reply reply = sender.send(request);
    if (reply.status != 200) return answer_held();
    // Checked before the write, so a bad reply cannot displace the directory already held.
    auto fresh = verify_directory(reply.body, config.directory_key, DeviceId{device_id});
    if (!fresh) return answer_held();
    // The whole reply is kept, signature included, because held_claims must be able to verify it
    // again. If the write fails the answer is the old reading, as the new directory is not held.
    if (!items.write_now(directory_item, bytes_of(reply.body))) return answer_held();
    return DirectoryReading::of(*fresh);
}

}  // namespace zev::directory
