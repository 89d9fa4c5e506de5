#pragma once

// The album scheme of a confirmed upload, named by the roster fields it
// splits by, turned back into the scheme the photo platform offers.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/match/album.hpp"

namespace zev::update {

// The one-album scheme for no fields; otherwise the first offered scheme by
// fields whose names equal `fields` one by one, byte for byte, in order.
// `offered` (the platform client's schemes, the one-album scheme first) is
// asked only when there are fields. Nothing when none matches.
std::optional<matching::AlbumScheme> scheme_named(std::span<const std::string> fields,
                                                  const std::function<std::vector<matching::AlbumScheme>()>& offered);

// The schemes a GotPhoto client for `api_base` offers: the one-album scheme,
// then the schemes by its album rules' fields.
std::vector<matching::AlbumScheme> platform_schemes(std::string_view api_base);

// `scheme_named` over the platform's offered schemes.
std::optional<matching::AlbumScheme> scheme_named(std::span<const std::string> fields, std::string_view api_base);

}  // namespace zev::update
