#pragma once

// Readers shared by the scan directory's records for two JSON shapes the
// strict reader leaves to its callers: tagged unions whose tag is a member
// of the record itself ("kind", "state", "thumb", "code", "input", "line"),
// given as an object with the tag at any position or as an array whose first
// element is the tag, and enum words given as a string or as a one-key object
// holding null ({"png":null}).

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/json/strict.hpp"

namespace zev::scan_dir::json_forms {

// The index among `names` of the variant that `v` names under `tag_key`.
// "missing field `{tag}`", "duplicate field `{tag}`", "unknown variant ..."
// or an invalid type naming `what` for a value that is no object or array.
json::Result<std::size_t> variant_of(const json::Value& v, std::string_view tag_key,
                                     std::span<const std::string_view> names, std::string_view what);

// A variant's fields opened as a record: from the object (the tag declared as
// one more field, so a repeated tag is refused) or from the array's elements
// after the tag, which must be exactly as many as `fields`.
class Fields {
public:
    static json::Result<Fields> open(const json::Value& v, std::string_view tag_key, std::string_view struct_name,
                                     std::span<const std::string_view> fields);
    const json::Record& operator*() const { return *record_; }
    const json::Record* operator->() const { return &*record_; }

private:
    std::unique_ptr<json::Value> slice_;
    std::unique_ptr<std::vector<std::string_view>> names_;
    std::optional<json::Record> record_;
};

// An enum word: a string, or a one-key object whose value is null.
json::Result<std::size_t> read_word(const json::Value& v, std::span<const std::string_view> names,
                                    std::string_view what);

}  // namespace zev::scan_dir::json_forms
