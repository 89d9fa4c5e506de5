#pragma once

// Why this machine could not be given a secret it needs. A closed set with no
// free text: the page holds the words for each arm, and the secret store's own
// status crosses only as a number.
//
// JSON: {"fault": <kebab-case arm>} and, for an arm with fields,
// "detail": {<fields>}; e.g. {"fault":"wrong-size","detail":{"filed":16,"expected":32}}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/strict.hpp"

namespace zev::wire {
struct KeychainRefusal;
}  // namespace zev::wire

namespace zev::keychain {

class KeychainRefusal {
public:
    // The store refused an add, a read, a replacement or a removal.
    struct Refused {
        std::int32_t status = 0;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    // A value is filed under the name and is not the size it should be; it is
    // surfaced, never replaced. Both counts saturate at 4294967295.
    struct WrongSize {
        std::uint32_t filed = 0;
        std::uint32_t expected = 0;
        friend bool operator==(const WrongSize&, const WrongSize&) = default;
    };
    // A value is filed and could not be read back.
    struct Unreadable {
        std::int32_t status = 0;
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    struct NoEntropy {
        friend bool operator==(const NoEntropy&, const NoEntropy&) = default;
    };
    // What is filed is the right size and is no key this machine can sign with.
    struct NotAKey {
        friend bool operator==(const NotAKey&, const NotAKey&) = default;
    };
    // The call ran on a task that ended without answering: whether it took
    // effect is unknown.
    struct DidNotFinish {
        friend bool operator==(const DidNotFinish&, const DidNotFinish&) = default;
    };
    struct Unentitled {
        friend bool operator==(const Unentitled&, const Unentitled&) = default;
    };
    // The move out of a legacy store did not settle in this process. Linux
    // has no legacy store, so this arm is never produced here.
    struct NotMoved {
        std::optional<std::int32_t> status;
        friend bool operator==(const NotMoved&, const NotMoved&) = default;
    };
    // No secret store is reachable: on Linux, no Secret Service answers on
    // the session bus.
    struct Unsupported {
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };

    using Arm = std::variant<Refused, WrongSize, Unreadable, NoEntropy, NotAKey, DidNotFinish, Unentitled, NotMoved,
                             Unsupported>;

    KeychainRefusal(Arm arm) : arm_(arm) {}  // NOLINT: implicit on purpose, each arm is a refusal

    static KeychainRefusal refused(std::int32_t status) { return KeychainRefusal(Refused{status}); }
    // Lengths above 4294967295 are given as 4294967295.
    static KeychainRefusal wrong_size(std::uint64_t filed, std::uint64_t expected);
    static KeychainRefusal unreadable(std::int32_t status) { return KeychainRefusal(Unreadable{status}); }
    static KeychainRefusal no_entropy() { return KeychainRefusal(NoEntropy{}); }
    static KeychainRefusal not_a_key() { return KeychainRefusal(NotAKey{}); }
    static KeychainRefusal did_not_finish() { return KeychainRefusal(DidNotFinish{}); }
    static KeychainRefusal unentitled() { return KeychainRefusal(Unentitled{}); }
    static KeychainRefusal not_moved(std::optional<std::int32_t> status) { return KeychainRefusal(NotMoved{status}); }
    static KeychainRefusal unsupported() { return KeychainRefusal(Unsupported{}); }

    const Arm& arm() const { return arm_; }
    template <class A>
    bool is() const {
        return std::holds_alternative<A>(arm_);
    }

    // The kebab-case arm name: "refused", "wrong-size", "unreadable",
    // "no-entropy", "not-a-key", "did-not-finish", "unentitled", "not-moved",
    // "unsupported".
    std::string_view fault() const;
    // The refusal as the page reads it.
    wire::KeychainRefusal to_wire() const;
    json::Out to_json() const;
    // One sentence for logs and diagnostics.
    std::string message() const;

    friend bool operator==(const KeychainRefusal&, const KeychainRefusal&) = default;

private:
    Arm arm_;
};

}  // namespace zev::keychain
