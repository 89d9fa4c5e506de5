/*
 * Builds dimension fields from text and maps them to and from JSON strings; the reader goes
 * through try_from, so JSON input meets the same blank test.
 */
#include "core/domain/dimension_field.hpp"

#include "core/unicode/unicode.hpp"
#include "core/support/try.hpp"

namespace zev {

std::string DimensionFieldError::message() const { return "a dimension field names a dimension"; }

std::expected<DimensionField, DimensionFieldError> DimensionField::try_from(std::string_view text) {
    // The test leaves the text alone, so " A " is stored with both spaces.
    if (unicode::is_blank(text)) return std::unexpected(DimensionFieldError{});
    return DimensionField(std::string(text));
}

json::Result<DimensionField> read_dimension_field(const json::Value& v) {
    auto field = DimensionField::try_from(ZEV_TRY(json::read_string(v)));
    if (!field) return std::unexpected(json::Error::custom(field.error().message()));
    return std::move(*field);
}

json::Out write_json(const DimensionField& field) { return field.text(); }

}  // namespace zev
