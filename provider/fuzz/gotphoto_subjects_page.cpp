#include <cstddef>
#include <cstdint>
#include <string_view>

#include "provider/gotphoto.hpp"

// A page of the platform's subject list, then intake of whatever it read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zev::provider::GotPhoto provider;
    auto subjects = provider.parse_subjects(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!subjects) return 0;
    if (auto roster = provider.roster(std::move(*subjects))) (void)roster->digest();
    return 0;
}
