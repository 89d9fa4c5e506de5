// Feeds arbitrary bytes, as listed file names and logical names, to the name
// keys and shapes: keys are stable under keying again, and a shape ranks a
// name without failing.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/upload/name_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zev::upload_names;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    NameKey key = NameKey::of(text);
    if (NameKey::of(key.text()) != key) __builtin_trap();
    std::size_t split = text.find('|');
    std::string_view logical = text.substr(0, split);
    std::string_view file_name = split == std::string_view::npos ? text : text.substr(split + 1);
    (void)rank_among_its_names(logical, file_name);
    Shape shape = Shape::of(logical);
    if (shape.rank(NameKey::of(shape.name)) != 0u) __builtin_trap();
    return 0;
}
