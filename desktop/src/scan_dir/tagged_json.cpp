/*
 * Reads tagged JSON unions in two steps: variant_of finds which variant a value names, then
 * Fields::open opens that variant's members as a record. Both take the tag from an object member
 * or from an array's first element. read_word handles plain enum words apart from these.
 */
#include "desktop/src/scan_dir/tagged_json.hpp"
#include "core/support/try.hpp"

#include <string>
#include <vector>

namespace zev::scan_dir::json_forms {

json::Result<std::size_t> variant_of(const json::Value& v, std::string_view tag_key,
                                     std::span<const std::string_view> names, std::string_view what) {
    const json::Value* tag = nullptr;
    if (v.is_object()) {
        for (const json::Member& m : v.members()) {
            if (m.key != tag_key) continue;
            if (tag) return std::unexpected(json::Error::custom("duplicate field `" + std::string(tag_key) + "`"));
            tag = &m.value;
        }
    } else if (v.is_array()) {
        // An empty array leaves the tag unset and ends as a missing field, like an object without
        // the key.
        if (!v.items().empty()) tag = &v.items()[0];
    } else {
        return std::unexpected(json::invalid_type(v, what));
    }
    if (!tag) return std::unexpected(json::Error::custom("missing field `" + std::string(tag_key) + "`"));
    return json::read_variant(*tag, names, "variant identifier");
}

json::Result<Fields> Fields::open(const json::Value& v, std::string_view tag_key, std::string_view struct_name,
                                  std::span<const std::string_view> fields) {
    Fields out;
    // Names and slice live on the heap, so their addresses stay the same when the Fields is moved
    // out to the caller.
    out.names_ = std::make_unique<std::vector<std::string_view>>();
    if (v.is_array()) {
        // ["unix",1,2] leaves [1,2]; an empty array has no tag to skip, and starting at 1 would
        // pass its end.
        std::vector<json::Value> rest(v.items().begin() + (v.items().empty() ? 0 : 1), v.items().end());
        out.slice_ = std::make_unique<json::Value>(json::Value::array(std::move(rest)));
        out.names_->assign(fields.begin(), fields.end());
        auto record = ZEV_TRY(json::Record::open(*out.slice_, struct_name, *out.names_));
        out.record_.emplace(std::move(record));
        return out;
    }
    out.names_->push_back(tag_key);
    out.names_->insert(out.names_->end(), fields.begin(), fields.end());
    auto record = ZEV_TRY(json::Record::open(v, struct_name, *out.names_));
    out.record_.emplace(std::move(record));
    return out;
}

json::Result<std::size_t> read_word(const json::Value& v, std::span<const std::string_view> names,
                                    std::string_view what) {
    // {"png":null} reads as "png"; two keys or a non-null value go to the plain read below.
    if (v.is_object() && v.members().size() == 1 && v.members()[0].value.is_null())
        return json::read_variant(json::Value::string(v.members()[0].key), names, what);
    return json::read_variant(v, names, what);
}

}  // namespace zev::scan_dir::json_forms
