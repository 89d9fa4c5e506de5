/*
 * Feeds raw fuzzer bytes to the strict parser and exercises the value or the error it gives.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json/strict.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = zev::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (value) {
        // Opens an array of two items too, by position.
        auto record = zev::json::Record::open(*value, "Any", {"a", "b"});
        if (record) (void)record->optional("a", zev::json::read_i64);
        (void)zev::json::found_words(*value);
    } else {
        (void)value.error().message();
    }
    return 0;
}
