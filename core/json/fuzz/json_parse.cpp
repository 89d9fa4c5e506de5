#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/library_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = zev::json::parse(text);
    // The one-pass reader and the library's must agree on every text: the
    // same value, or the same fault at the same place.
    if (value != zev::json::detail::parse_by_library(text)) std::abort();
    if (value) {
        auto record = zev::json::Record::open(*value, "Any", {"a", "b"});
        if (record) (void)record->optional("a", zev::json::read_i64);
        (void)zev::json::found_words(*value);
    } else {
        (void)value.error().message();
    }
    return 0;
}
