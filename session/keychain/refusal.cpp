#include "session/keychain/refusal.hpp"

#include <fmt/format.h>

#include <limits>

namespace zev::keychain {
namespace {

std::uint32_t saturated(std::uint64_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace

KeychainRefusal KeychainRefusal::wrong_size(std::uint64_t filed, std::uint64_t expected) {
    return KeychainRefusal(WrongSize{saturated(filed), saturated(expected)});
}

std::string_view KeychainRefusal::fault() const {
    static constexpr std::string_view names[] = {"refused",    "wrong-size", "unreadable",
                                                 "no-entropy", "not-a-key",  "did-not-finish",
                                                 "unentitled", "not-moved",  "unsupported"};
    static_assert(std::size(names) == std::variant_size_v<Arm>);
    return names[arm_.index()];
}

json::Out KeychainRefusal::to_json() const {
    json::Out out = json::Out::object();
    out["fault"] = std::string(fault());
    std::visit(Overload{
                   [&](const Refused& r) {
                       out["detail"] = json::Out{{"status", r.status}};
                   },
                   [&](const WrongSize& w) {
                       json::Out detail = json::Out::object();
                       detail["filed"] = w.filed;
                       detail["expected"] = w.expected;
                       out["detail"] = std::move(detail);
                   },
                   [&](const Unreadable& u) {
                       out["detail"] = json::Out{{"status", u.status}};
                   },
                   [&](const NotMoved& n) {
                       out["detail"] = json::Out{{"status", n.status ? json::Out(*n.status) : json::Out(nullptr)}};
                   },
                   [](const auto&) {},
               },
               arm_);
    return out;
}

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
