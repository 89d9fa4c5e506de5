// Names found in an account folder are outside bytes: any of them must read
// as a job and a part, or as nothing, without reading past its end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/retention/listing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const auto named = zev::store::retention::job_and_part(name);
    if (named && name.find(".roster") == std::string_view::npos) std::abort();
    return 0;
}
