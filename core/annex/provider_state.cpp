/*
 * Reads the tagged JSON states of walk-ups and edits into their variants. Each state object is
 * opened twice: read_tag looks at "state" alone to find the arm, then the arm's own keys are read
 * from the same value. Refusal runs inside either kind of state go through read_refusal_run, and a
 * read error is handed back to the caller instead of a partly filled state.
 */
#include "core/annex/provider_state.hpp"

#include <array>
#include <string_view>

#include "core/support/try.hpp"

namespace zev::annex {

namespace {

// Must keep the order of RefusalClass, since the index of the matched word is cast to it:
// "no_reply" is found at 2 and becomes the enumerator with value 2.
constexpr std::array<std::string_view, 4> class_words{"rate_limited", "unavailable", "no_reply", "declined"};
// The index of a word selects the case in read_provider_state, so reordering the words means
// reordering the cases. "awaiting_credential", for example, gives 2.
constexpr std::array<std::string_view, 5> provider_words{"unsent", "sent", "awaiting_credential", "created", "refused"};
// read_edit_state tests for index 1 as refused and treats the other as pending.
constexpr std::array<std::string_view, 2> edit_words{"pending", "refused"};

// Gives the place of the tag within `words`. It asks for no key but "state", as the remaining keys
// depend on the arm and are read once that is known.
json::Result<std::size_t> read_tag(const json::Value& v, std::string_view what,
                                   std::span<const std::string_view> words) {
    auto tagged = ZEV_TRY(json::Record::open(v, what, {"state"}));
    return tagged.required("state", [&](const json::Value& tag) { return json::read_variant(tag, words, what); });
}

}  // namespace

std::optional<SubjectId> ProviderState::created() const {
    if (const auto* created = std::get_if<Created>(&state)) return created->subject_id;
    return std::nullopt;
}

json::Result<RefusalRun> read_refusal_run(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireRefusalRun", {"class", "consecutive"}));
    RefusalRun run;
    run.refusal_class = static_cast<RefusalClass>(ZEV_TRY(record.required(
        "class", [](const json::Value& c) { return json::read_variant(c, class_words, "WireRefusalClass"); })));
    run.consecutive = ZEV_TRY(record.required("consecutive", json::read_u32));
    // A run holds at least one refusal; having none is written as a null "refused" key, so a count
    // of 0 would be a second spelling of the same thing.
    if (run.consecutive == 0)
        return std::unexpected(json::Error::custom("invalid value: integer `0`, expected a nonzero u32"));
    return run;
}

json::Result<ProviderState> read_provider_state(const json::Value& v) {
    std::size_t arm = ZEV_TRY(read_tag(v, "WireProviderState", provider_words));
    switch (arm) {
        case 0:
            return ProviderState{ProviderState::Unsent{}};
        case 1: {
            auto record = ZEV_TRY(json::Record::open(v, "Sent", {"state", "at_ms", "refused"}));
            ProviderState::Sent sent;
            sent.at_ms = ZEV_TRY(record.required("at_ms", json::read_i64));
            sent.refused = ZEV_TRY(read_nullable(record, "refused", read_refusal_run));
            return ProviderState{sent};
        }
        case 2: {
            auto record =
                ZEV_TRY(json::Record::open(v, "AwaitingCredential", {"state", "subject_id", "at_ms", "refused"}));
            ProviderState::AwaitingCredential awaiting;
            awaiting.subject_id = ZEV_TRY(record.required("subject_id", read_subject_id));
            awaiting.at_ms = ZEV_TRY(record.required("at_ms", json::read_i64));
            awaiting.refused = ZEV_TRY(read_nullable(record, "refused", read_refusal_run));
            return ProviderState{awaiting};
        }
        case 3: {
            auto record = ZEV_TRY(json::Record::open(v, "Created", {"state", "subject_id"}));
            return ProviderState{ProviderState::Created{ZEV_TRY(record.required("subject_id", read_subject_id))}};
        }
        // Stands for index 4, "refused". A word added to provider_words without a case of its own
        // would also land here and be read as refused.
        default:
            return ProviderState{ProviderState::Refused{}};
    }
}

json::Result<EditState> read_edit_state(const json::Value& v) {
    std::size_t arm = ZEV_TRY(read_tag(v, "WireEditState", edit_words));
    // Returns before the pending keys are asked for, so an object holding just the state "refused"
    // is complete.
    if (arm == 1) return EditState{EditState::Refused{}};
    auto record = ZEV_TRY(
        json::Record::open(v, "Pending", {"state", "attempted_at_ms", "refused", "refused_token_expires_at_ms"}));
    EditState::Pending pending;
    pending.attempted_at_ms = ZEV_TRY(read_nullable(record, "attempted_at_ms", json::read_i64));
    pending.refused = ZEV_TRY(read_nullable(record, "refused", read_refusal_run));
    pending.refused_token_expires_at_ms = ZEV_TRY(read_nullable(record, "refused_token_expires_at_ms", json::read_i64));
    return EditState{pending};
}

}  // namespace zev::annex
