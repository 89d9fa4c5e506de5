/*
 * Renders a refusal in its outward forms: a short fault name, a wire record, JSON and a sentence
 * for logs. Each form is chosen from the arm held in the variant, by index for the name and by
 * visiting for the wire record and the sentence. JSON is built from the wire record, so those two
 * cannot drift apart.
 */
#include "session/keychain/refusal.hpp"

#include "wire/records.hpp"
#include "core/saturating/saturating.hpp"

#include <fmt/format.h>

#include <limits>

namespace zev::keychain {
namespace {

// Merges several lambdas into one callable so that std::visit picks the one whose parameter
// matches the arm. No lambda below takes a generic parameter, so a new arm fails to compile until
// it is handled.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace

KeychainRefusal KeychainRefusal::wrong_size(std::uint64_t filed, std::uint64_t expected) {
    // Saturating keeps a huge length from wrapping to a small, plausible one: 4294967296 becomes
    // 4294967295 instead of 0, while 16 and 32 pass unchanged.
    return KeychainRefusal(WrongSize{sat::u32(filed), sat::u32(expected)});
}

std::string_view KeychainRefusal::fault() const {
    // Listed in the order of Arm's alternatives: WrongSize is index 1 and gives "wrong-size". The
    // assertion below checks the count only, so reordering the arms means reordering these names
    // too.
    static constexpr std::string_view names[] = {"refused",    "wrong-size", "unreadable",
                                                 "no-entropy", "not-a-key",  "did-not-finish",
                                                 "unentitled", "not-moved",  "unsupported"};
    static_assert(std::size(names) == std::variant_size_v<Arm>);
    return names[arm_.index()];
}

wire::KeychainRefusal KeychainRefusal::to_wire() const {
    using W = wire::KeychainRefusal;
    return std::visit(
        Overload{
            [](const Refused& r) { return W::refused({.detail = {.status = r.status}}); },
            [](const WrongSize& w) { return W::wrong_size({.detail = {.filed = w.filed, .expected = w.expected}}); },
            [](const Unreadable& u) { return W::unreadable({.detail = {.status = u.status}}); },
            [](const NoEntropy&) { return W::no_entropy(); },
            [](const NotAKey&) { return W::not_a_key(); },
            [](const DidNotFinish&) { return W::did_not_finish(); },
            [](const Unentitled&) { return W::unentitled(); },
            [](const NotMoved& n) {
                // The wire field is 64 bits wide; a missing status stays missing and does not
                // become 0.
                std::optional<std::int64_t> status;
                if (n.status) status = *n.status;
                return W::not_moved({.detail = {.status = status}});
            },
            [](const Unsupported&) { return W::unsupported(); },
        },
        arm_);
}

json::Out KeychainRefusal::to_json() const { return wire::to_json(to_wire()); }

// The sentences carry statuses and byte counts, never an item name or secret bytes, since a
// refusal holds neither.
std::string KeychainRefusal::message() const {
    return std::visit(
        Overload{
            [](const Refused& r) { return fmt::format("the secret store refused the call (status {})", r.status); },
            [](const WrongSize& w) {
                return fmt::format("the secret store holds {} bytes under this name where {} belong", w.filed,
                                   w.expected);
            },
            [](const Unreadable& u) {
                return fmt::format("a value is filed in the secret store and could not be read back (status {})",
                                   u.status);
            },
            [](const NoEntropy&) { return std::string("the system would not supply randomness for a new secret"); },
            [](const NotAKey&) { return std::string("the filed seed is not a key this machine can sign with"); },
            [](const DidNotFinish&) {
                return std::string("the secret store call did not finish, so whether it took effect is unknown");
            },
            [](const Unentitled&) { return std::string("this build is not entitled to use the secret store"); },
            [](const NotMoved& n) {
                // The status is optional for this arm, so the sentence leaves out the parenthesis
                // when there is none.
                return n.status ? fmt::format("the secrets were not moved out of the old store (status {})", *n.status)
                                : std::string("the secrets were not moved out of the old store");
            },
            [](const Unsupported&) {
                return std::string("no Secret Service is reachable on the session bus: the keychain is unavailable");
            },
        },
        arm_);
}

}  // namespace zev::keychain
