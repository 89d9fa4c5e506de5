#pragma once

// References to subjects: an issued subject's id or a walk-up's provisional
// reference, and the set of references one tap or correction names.

#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"

namespace zev {

// A walk-up, named by the tap that added them: that tap's device and sequence
// number. Orders by device bytes, then sequence. Text form "{device}:{seq}".
struct ProvisionalRef {
    DeviceId device;
    std::uint64_t seq = 0;
    friend auto operator<=>(const ProvisionalRef&, const ProvisionalRef&) = default;
};

std::string to_string(const ProvisionalRef& ref);

// An issued subject or a walk-up. Every issued reference orders before every
// provisional one; issued by subject id, provisional by ProvisionalRef order.
struct SubjectRef {
    std::variant<SubjectId, ProvisionalRef> value;

    SubjectRef(SubjectId id) : value(id) {}                    // NOLINT: a subject id is a reference
    SubjectRef(ProvisionalRef ref) : value(std::move(ref)) {}  // NOLINT: so is a walk-up's

    bool is_issued() const { return value.index() == 0; }
    // The id of an issued reference, or nullptr.
    const SubjectId* issued() const { return std::get_if<SubjectId>(&value); }
    // The walk-up of a provisional reference, or nullptr.
    const ProvisionalRef* provisional() const { return std::get_if<ProvisionalRef>(&value); }

    friend auto operator<=>(const SubjectRef&, const SubjectRef&) = default;
};

class SubjectSetError {
public:
    enum class Kind : std::uint8_t { empty, walk_up_named_twice };
    static SubjectSetError empty() { return SubjectSetError(Kind::empty, {}); }
    static SubjectSetError walk_up_named_twice(ProvisionalRef ref) {
        return SubjectSetError(Kind::walk_up_named_twice, std::move(ref));
    }
    Kind kind() const { return kind_; }
    // The walk-up named twice (only for that kind).
    const ProvisionalRef& repeated() const { return repeated_; }
    // "a subject set names at least one subject" /
    // "walk-up {ref} is named twice; two walk-ups need two references"
    std::string message() const;
    friend bool operator==(const SubjectSetError&, const SubjectSetError&) = default;

private:
    SubjectSetError(Kind kind, ProvisionalRef repeated) : kind_(kind), repeated_(std::move(repeated)) {}
    Kind kind_;
    ProvisionalRef repeated_;
};

// The subjects one tap or correction names: in SubjectRef order, no reference
// twice, never empty.
class SubjectSet {
public:
    // Sorts the references; refuses a walk-up named twice and an empty list;
    // a subject id named twice is kept once.
    static std::expected<SubjectSet, SubjectSetError> make(std::vector<SubjectRef> refs);

    std::span<const SubjectRef> refs() const { return refs_; }
    std::size_t size() const { return refs_.size(); }
    auto begin() const { return refs_.begin(); }
    auto end() const { return refs_.end(); }
    bool contains(const SubjectRef& ref) const;

    friend auto operator<=>(const SubjectSet&, const SubjectSet&) = default;

private:
    explicit SubjectSet(std::vector<SubjectRef> refs) : refs_(std::move(refs)) {}
    std::vector<SubjectRef> refs_;
};

// JSON. A ProvisionalRef is {"device": string, "seq": u64}. A SubjectRef is
// tagged by "type" (at any position): {"type":"issued","subject_id":12} or
// {"type":"provisional","device":"d","seq":7}; its fields are required,
// repeated keys refused, unknown keys ignored. A SubjectSet is an array of
// SubjectRef read through SubjectSet::make, whose refusal becomes the error.
json::Result<ProvisionalRef> read_provisional_ref(const json::Value& v);
json::Result<SubjectRef> read_subject_ref(const json::Value& v);
json::Result<SubjectSet> read_subject_set(const json::Value& v);

json::Out write_json(const ProvisionalRef& ref);
json::Out write_json(const SubjectRef& ref);
json::Out write_json(const SubjectSet& set);

}  // namespace zev
