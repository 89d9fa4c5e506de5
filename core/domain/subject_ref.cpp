/*
 * Builds subject sets and converts subject references and sets to and from JSON. A list read from
 * JSON is turned into references one by one and then passed to SubjectSet::make, which sorts it
 * and settles repeats. Lookup and output both rely on that sorted order.
 */
#include "core/domain/subject_ref.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/support/try.hpp"

namespace zev {

std::string to_string(const ProvisionalRef& ref) { return fmt::format("{}:{}", ref.device.text, ref.seq); }

std::string SubjectSetError::message() const {
    switch (kind_) {
        case Kind::empty:
            return "a subject set names at least one subject";
        case Kind::walk_up_named_twice:
            return fmt::format("walk-up {} is named twice; two walk-ups need two references", to_string(repeated_));
    }
    return {};
}

std::expected<SubjectSet, SubjectSetError> SubjectSet::make(std::vector<SubjectRef> refs) {
    // Equal references are identical, so an unstable sort orders them alike.
    std::sort(refs.begin(), refs.end());
    // Sorting has put equal references side by side, so comparing neighbours finds every repeat.
    // This must run before the unique step, which would silently drop a repeated walk-up. Starting
    // at 1 also lets an empty list pass through to the check below.
    for (std::size_t i = 1; i < refs.size(); ++i)
        if (!refs[i].is_issued() && refs[i] == refs[i - 1])
            return std::unexpected(SubjectSetError::walk_up_named_twice(*refs[i].provisional()));
    // Only issued repeats are left to drop: ids 7, 4, 7 are sorted to 4, 7, 7 and kept as 4, 7.
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    if (refs.empty()) return std::unexpected(SubjectSetError::empty());
    return SubjectSet(std::move(refs));
}

// Binary search is valid because make sorted the references with the same ordering.
bool SubjectSet::contains(const SubjectRef& ref) const { return std::binary_search(refs_.begin(), refs_.end(), ref); }

json::Result<ProvisionalRef> read_provisional_ref(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "ProvisionalRef", {"device", "seq"}));
    ProvisionalRef ref;
    ref.device = ZEV_TRY(record.required("device", read_device_id));
    ref.seq = ZEV_TRY(record.required("seq", json::read_u64));
    return ref;
}

json::Result<SubjectRef> read_subject_ref(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum WireSubjectRef"));
    const json::Value* tag = nullptr;
    // The tag decides which fields are required, so it is looked for before a record is opened.
    // The loop runs on after a match in order to catch a second "type".
    for (const json::Member& m : v.members()) {
        if (m.key != "type") continue;
        if (tag) return std::unexpected(json::Error::custom("duplicate field `type`"));
        tag = &m.value;
    }
    if (!tag) return std::unexpected(json::Error::custom("missing field `type`"));
    // The result is the position in the list, 0 for issued and 1 for provisional, so reordering
    // the names would swap the branches below.
    auto kind = ZEV_TRY(json::read_variant(*tag, {"issued", "provisional"}, "variant identifier"));
    if (kind == 0) {
        auto record = ZEV_TRY(json::Record::open(v, "Issued", {"type", "subject_id"}));
        return SubjectRef(ZEV_TRY(record.required("subject_id", read_subject_id)));
    }
    auto record = ZEV_TRY(json::Record::open(v, "Provisional", {"type", "device", "seq"}));
    ProvisionalRef ref;
    ref.device = ZEV_TRY(record.required("device", read_device_id));
    ref.seq = ZEV_TRY(record.required("seq", json::read_u64));
    return SubjectRef(std::move(ref));
}

json::Result<SubjectSet> read_subject_set(const json::Value& v) {
    auto refs = ZEV_TRY(json::read_array(v, read_subject_ref));
    // A walk-up listed twice fails the whole read, while a repeated subject id is merged.
    auto set = SubjectSet::make(std::move(refs));
    if (!set) return std::unexpected(json::Error::custom(set.error().message()));
    return std::move(*set);
}

json::Out write_json(const ProvisionalRef& ref) {
    json::Out out = json::Out::object();
    out["device"] = ref.device.text;
    out["seq"] = ref.seq;
    return out;
}

json::Out write_json(const SubjectRef& ref) {
    json::Out out = json::Out::object();
    if (const SubjectId* id = ref.issued()) {
        out["type"] = "issued";
        out["subject_id"] = id->value;
    } else {
        // The variant holds one of two types, so a reference that is not issued has a walk-up here
        // and the pointer is not null.
        const ProvisionalRef& walk_up = *ref.provisional();
        out["type"] = "provisional";
        out["device"] = walk_up.device.text;
        out["seq"] = walk_up.seq;
    }
    return out;
}

json::Out write_json(const SubjectSet& set) {
    json::Out out = json::Out::array();
    // Elements go out in set order, not the order first given: an input of ids 9, 4 is written as
    // 4, 9.
    for (const SubjectRef& ref : set) out.push_back(write_json(ref));
    return out;
}

}  // namespace zev
