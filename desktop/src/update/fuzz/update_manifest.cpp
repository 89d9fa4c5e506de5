// The manifest and a signature's trusted comment over arbitrary bytes: a
// release read from a manifest is newer than the running build and states a
// size; what a trusted comment vouches for is one file and one version, each
// a whole field.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/src/update/update.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto read = zev::update::read_manifest(text, "1.0.0", "x86_64"); read && *read) {
        if ((*read)->size == 0 || zev::update::is_newer((*read)->version, "1.0.0") != true) std::abort();
    }
    if (auto signed_release = zev::update::read_trusted_comment(text)) {
        for (std::string_view field :
             {std::string_view(signed_release->file), std::string_view(signed_release->version)})
            if (field.empty() || field.find('\t') != std::string_view::npos) std::abort();
        if (text.find("file:" + signed_release->file) == std::string_view::npos) std::abort();
        if (!zev::update::vouches_for(*signed_release,
                                      {signed_release->version, "https://u/" + signed_release->file, 1, ""}, "0.0.0") &&
            zev::update::is_newer(signed_release->version, "0.0.0") == true &&
            signed_release->file.find_first_of("/?#") == std::string::npos)
            std::abort();
    }
    return 0;
}
