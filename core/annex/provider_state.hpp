#pragma once

// Where the platform stands with a walk-up's creation (`ProviderState`) and
// with an edit's pending change (`EditState`), and the runs of refusals both
// may carry. Read from the walk-up annex, kept, and decided on only for
// whether a walk-up is answered and which subject it became.

#include <cstdint>
#include <optional>
#include <variant>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "core/support/try.hpp"

namespace zev::annex {

enum class RefusalClass : std::uint8_t { rate_limited, unavailable, no_reply, declined };

// Refusals of one class that came one after another; `consecutive` >= 1.
struct RefusalRun {
    RefusalClass refusal_class = RefusalClass::declined;
    std::uint32_t consecutive = 1;
    friend bool operator==(const RefusalRun&, const RefusalRun&) = default;
};

struct ProviderState {
    struct Unsent {
        friend bool operator==(const Unsent&, const Unsent&) = default;
    };
    struct Sent {
        std::int64_t at_ms = 0;
        std::optional<RefusalRun> refused;
        friend bool operator==(const Sent&, const Sent&) = default;
    };
    struct AwaitingCredential {
        SubjectId subject_id;
        std::int64_t at_ms = 0;
        std::optional<RefusalRun> refused;
        friend bool operator==(const AwaitingCredential&, const AwaitingCredential&) = default;
    };
    struct Created {
        SubjectId subject_id;
        friend bool operator==(const Created&, const Created&) = default;
    };
    struct Refused {
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    std::variant<Unsent, Sent, AwaitingCredential, Created, Refused> state;

    // Created and refused are answered; unsent, sent and awaiting a
    // credential are not (although the last carries a subject id).
    bool answered() const { return state.index() == 3 || state.index() == 4; }
    // The subject id of a created walk-up only.
    std::optional<SubjectId> created() const;

    friend bool operator==(const ProviderState&, const ProviderState&) = default;
};

struct EditState {
    struct Pending {
        std::optional<std::int64_t> attempted_at_ms;
        std::optional<RefusalRun> refused;
        std::optional<std::int64_t> refused_token_expires_at_ms;
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct Refused {
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    std::variant<Pending, Refused> state;
    friend bool operator==(const EditState&, const EditState&) = default;
};

// The annex's JSON forms: objects tagged by "state" (at any position, once);
// every key of the arm required, null only where the value may be null;
// unknown keys ignored. A refusal run is {"class": "rate_limited" |
// "unavailable" | "no_reply" | "declined", "consecutive": 1..4294967295}.
json::Result<ProviderState> read_provider_state(const json::Value& v);
json::Result<EditState> read_edit_state(const json::Value& v);
json::Result<RefusalRun> read_refusal_run(const json::Value& v);

// A key that must be present but may be null: null reads as nothing.
template <class F>
auto read_nullable(const json::Record& record, std::string_view name, F&& reader)
    -> json::Result<std::optional<typename std::invoke_result_t<F, const json::Value&>::value_type>> {
    using T = typename std::invoke_result_t<F, const json::Value&>::value_type;
    auto v = ZEV_TRY(record.required(name));
    if (v->is_null()) return std::optional<T>{};
    auto read = ZEV_TRY(reader(*v));
    return std::optional<T>{std::move(read)};
}

}  // namespace zev::annex
