#include "desktop/src/ipc/transfer.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "wire/records.hpp"
#include "core/support/try.hpp"

namespace zev::ipc {
namespace {

using Order = contract::SubjectOrderDto;
constexpr std::array<std::string_view, 2> order_values{Order::given_name.text, Order::family_name.text};
using Flag = contract::FlagKindDto;
constexpr std::array<std::string_view, 4> flag_values{Flag::absent.text, Flag::needs_review.text,
                                                      Flag::eyes_closed.text, Flag::reshoot_requested.text};
using Close = contract::CloseControlDto;
constexpr std::array<std::string_view, 2> close_values{Close::remove_from_device.text, Close::done.text};
using Standing = contract::Standing;
constexpr std::array<std::string_view, 5> standing_values{Standing::unknown.text, Standing::absent.text,
                                                          Standing::held.text, Standing::held_and_closed.text,
                                                          Standing::closed_and_empty.text};
constexpr std::array<std::string_view, 2> band_values{contract::Band::active.text, contract::Band::past.text};
using Frame = contract::FrameStatusDto;
constexpr std::array<std::string_view, 13> frame_values{
    Frame::assigned.text,           Frame::boundary.text,      Frame::tagged.text,
    Frame::undecided.text,          Frame::tag_disagrees.text, Frame::unknown_tag.text,
    Frame::before_first_tap.text,   Frame::uncalibrated.text,  Frame::voided_subject.text,
    Frame::unresolved_subject.text, Frame::missing_taps.text,  Frame::calibration_frame.text,
    Frame::awaiting_phone_log.text};

json::Error custom(std::string text) { return json::Error::custom(std::move(text)); }

json::Result<std::string> group_member(const json::Value& v) {
    if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
    return v.as_string();
}

json::Result<GroupDto> read_group(const json::Value& v) {
    if (v.is_object()) {
        const json::Value* field = nullptr;
        const json::Value* value = nullptr;
        for (const json::Member& m : v.members()) {
            const json::Value** slot = m.key == "field" ? &field : m.key == "value" ? &value : nullptr;
            if (!slot) continue;
            if (*slot) return std::unexpected(custom(fmt::format("duplicate field `{}`", m.key)));
            *slot = &m.value;
        }
        if (!field) return std::unexpected(custom("missing field `field`"));
        if (!value) return std::unexpected(custom("missing field `value`"));
        auto f = ZEV_TRY(group_member(*field));
        auto x = ZEV_TRY(group_member(*value));
        return GroupDto{.field = std::move(f), .value = std::move(x)};
    }
    if (v.is_array()) {
        const auto items = v.items();
        if (items.size() < 2)
            return std::unexpected(
                custom(fmt::format("invalid length {}, expected struct GroupDto with 2 elements", items.size())));
        auto f = ZEV_TRY(group_member(items[0]));
        auto x = ZEV_TRY(group_member(items[1]));
        if (items.size() > 2)
            return std::unexpected(
                custom(fmt::format("invalid length {}, expected fewer elements in array", items.size())));
        return GroupDto{.field = std::move(f), .value = std::move(x)};
    }
    return std::unexpected(json::invalid_type(v, "struct GroupDto"));
}

}  // namespace

std::span<const std::string_view> values_of(SubjectOrderDto) { return order_values; }
std::span<const std::string_view> values_of(FlagKindDto) { return flag_values; }
std::span<const std::string_view> values_of(CloseControlDto) { return close_values; }
std::span<const std::string_view> values_of(StandingDto) { return standing_values; }
std::span<const std::string_view> values_of(BandDto) { return band_values; }
std::span<const std::string_view> values_of(FrameStatusDto) { return frame_values; }

std::string_view debug_name(FlagKindDto kind) {
    switch (kind) {
        case FlagKindDto::absent:
            return "Absent";
        case FlagKindDto::needs_review:
            return "NeedsReview";
        case FlagKindDto::eyes_closed:
            return "EyesClosed";
        case FlagKindDto::reshoot_requested:
            return "ReshootRequested";
    }
    return "Absent";
}

GroupDto to_dto(const Group& group) { return {group.field, group.value}; }
Group to_domain(const GroupDto& group) { return {group.field, group.value}; }

// Each switch names every value and has no default, so a new domain value
// is a compile error (-Wswitch) until it is mapped.
SubjectOrderDto to_dto(roster::SubjectOrder order) {
    switch (order) {
        case roster::SubjectOrder::given_name:
            return SubjectOrderDto::given_name;
        case roster::SubjectOrder::family_name:
            return SubjectOrderDto::family_name;
    }
    return SubjectOrderDto::given_name;
}

roster::SubjectOrder to_domain(SubjectOrderDto order) {
    switch (order) {
        case SubjectOrderDto::given_name:
            return roster::SubjectOrder::given_name;
        case SubjectOrderDto::family_name:
            return roster::SubjectOrder::family_name;
    }
    return roster::SubjectOrder::given_name;
}

FlagKindDto to_dto(zev::event::FlagKind kind) {
    switch (kind) {
        case zev::event::FlagKind::absent:
            return FlagKindDto::absent;
        case zev::event::FlagKind::needs_review:
            return FlagKindDto::needs_review;
        case zev::event::FlagKind::eyes_closed:
            return FlagKindDto::eyes_closed;
        case zev::event::FlagKind::reshoot_requested:
            return FlagKindDto::reshoot_requested;
    }
    return FlagKindDto::absent;
}

zev::event::FlagKind to_domain(FlagKindDto kind) {
    switch (kind) {
        case FlagKindDto::absent:
            return zev::event::FlagKind::absent;
        case FlagKindDto::needs_review:
            return zev::event::FlagKind::needs_review;
        case FlagKindDto::eyes_closed:
            return zev::event::FlagKind::eyes_closed;
        case FlagKindDto::reshoot_requested:
            return zev::event::FlagKind::reshoot_requested;
    }
    return zev::event::FlagKind::absent;
}

CloseControlDto to_dto(store::cache::roster_cache::CloseControl control) {
    using store::cache::roster_cache::CloseControl;
    switch (control) {
        case CloseControl::remove_from_device:
            return CloseControlDto::remove_from_device;
        case CloseControl::done:
            return CloseControlDto::done;
    }
    return CloseControlDto::done;
}

store::cache::roster_cache::CloseControl to_domain(CloseControlDto control) {
    using store::cache::roster_cache::CloseControl;
    switch (control) {
        case CloseControlDto::remove_from_device:
            return CloseControl::remove_from_device;
        case CloseControlDto::done:
            return CloseControl::done;
    }
    return CloseControl::done;
}

json::Out to_json(JobKey key) { return json::Out(key.value); }

json::Result<std::size_t> read_enumeration(const json::Value& v, std::span<const std::string_view> values) {
    auto index_of = [&](std::string_view name) -> json::Result<std::size_t> {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] == name) return i;
        }
        return std::unexpected(custom(fmt::format("unknown variant `{}`, expected {}", name, json::one_of(values))));
    };
    if (v.is_string()) return index_of(v.as_string());
    if (v.is_object()) {
        const auto members = v.members();
        if (members.size() != 1) return std::unexpected(custom("invalid value: map, expected map with a single key"));
        auto index = index_of(members[0].key);
        if (!index) return index;
        // A value-less kind takes no content.
        if (!members[0].value.is_null()) return std::unexpected(json::invalid_type(members[0].value, "unit variant"));
        return index;
    }
    return std::unexpected(json::invalid_type(v, "string or map"));
}

json::Result<JobKey> read_job_key(const json::Value& v) {
    auto n = ZEV_TRY(json::read_i64(v));
    return JobKey{n};
}

std::optional<JobId> job_key_argument(const json::Value* v) {
    if (!v) return std::nullopt;
    auto key = read_job_key(*v);
    if (!key) return std::nullopt;
    return JobId{key->value};
}

std::optional<JobId> job_of(const Invocation& inv) { return job_key_argument(inv.argument("job")); }

namespace {

[[noreturn]] void unchecked(const Invocation& inv, std::string_view key) {
    std::fprintf(stderr, "zev-desktop: command `%s` reads argument `%.*s`, which its table entry does not check\n",
                 inv.command().name.c_str(), static_cast<int>(key.size()), key.data());
    std::abort();
}

const json::Value& checked(const Invocation& inv, std::string_view key) {
    const json::Value* v = inv.argument(key);
    if (!v) unchecked(inv, key);
    return *v;
}

}  // namespace

std::int64_t checked_instant(const Invocation& inv, std::string_view key) {
    auto n = json::read_i64(checked(inv, key));
    if (!n) unchecked(inv, key);
    return *n;
}

JobId checked_job(const Invocation& inv, std::string_view key) { return JobId{checked_instant(inv, key)}; }

std::string checked_text(const Invocation& inv, std::string_view key) {
    const json::Value& v = checked(inv, key);
    if (!v.is_string()) unchecked(inv, key);
    return v.as_string();
}

std::vector<std::string> checked_texts(const Invocation& inv, std::string_view key) {
    auto texts = json::read_array(checked(inv, key), json::read_string);
    if (!texts) unchecked(inv, key);
    return std::move(*texts);
}

bool checked_bool(const Invocation& inv, std::string_view key) {
    const json::Value& v = checked(inv, key);
    if (v.kind() != json::Kind::boolean) unchecked(inv, key);
    return v.as_bool();
}

std::optional<std::string> text_of(const Invocation& inv, std::string_view key) {
    const json::Value* v = inv.argument(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->as_string();
}

json::Result<std::vector<GroupDto>> read_groups(const json::Value& v) {
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
    std::vector<GroupDto> out;
    for (const json::Value& item : v.items()) {
        auto group = ZEV_TRY(read_group(item));
        out.push_back(std::move(group));
    }
    return out;
}

}  // namespace zev::ipc
