#pragma once

// The name of a field of a roster: a roster dimension, or the group-photo
// field a group target names; and the group target itself.

#include <compare>
#include <expected>
#include <string>
#include <string_view>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"

namespace zev {

struct DimensionFieldError {
    // "a dimension field names a dimension"
    std::string message() const;
    friend bool operator==(const DimensionFieldError&, const DimensionFieldError&) = default;
};

// Not blank (trimmed of Unicode White_Space it is non-empty); kept as given,
// untrimmed. Orders by bytes.
class DimensionField {
public:
    static std::expected<DimensionField, DimensionFieldError> try_from(std::string_view text);
    const std::string& text() const { return text_; }
    friend auto operator<=>(const DimensionField&, const DimensionField&) = default;

private:
    explicit DimensionField(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The group a group photo is filed under: the group that `anchor` holds on the
// roster dimension `field` reads. The anchor only finds the group.
struct GroupTarget {
    SubjectId anchor;
    DimensionField field;
    friend auto operator<=>(const GroupTarget&, const GroupTarget&) = default;
};

// JSON: a string read through DimensionField::try_from.
json::Result<DimensionField> read_dimension_field(const json::Value& v);
json::Out write_json(const DimensionField& field);

}  // namespace zev
