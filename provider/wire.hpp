#pragma once

// The records a platform request and its reply travel in between the platform
// client, which builds and reads them, and the transport, which sends them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zev::provider {

enum class Method : std::uint8_t { get, post, put };

// "GET", "POST", "PUT".
std::string_view to_string(Method method);

// One (name, value) header pair; a name may repeat in a list of pairs.
using HeaderPair = std::pair<std::string, std::string>;
using HeaderPairs = std::vector<HeaderPair>;

struct ProviderRequest {
    Method method = Method::get;
    std::string url;
    HeaderPairs headers;  // sent in this order
    std::optional<std::string> body;
    friend bool operator==(const ProviderRequest&, const ProviderRequest&) = default;
};

struct ProviderReply {
    std::uint16_t status = 0;  // 0: no reply was had
    HeaderPairs headers;       // names in lower case, as the transport keeps them
    std::string body;
    friend bool operator==(const ProviderReply&, const ProviderReply&) = default;
};

// The value of the first pair named `name` (ASCII case ignored), or nothing.
std::optional<std::string_view> header_value(const HeaderPairs& headers, std::string_view name);

// The form of one photo upload or replacement: the multipart body is built by
// the sender around the photo's bytes from these parts.
struct PhotoUpload {
    std::string url;
    HeaderPairs headers;
    std::vector<std::pair<std::string, std::string>> fields;  // text fields, in order
    std::string file_field;                                   // the name of the file part
    std::string file_name;
    std::string content_type;  // of the file part
    friend bool operator==(const PhotoUpload&, const PhotoUpload&) = default;
};

}  // namespace zev::provider
