/*
 * Finds the album scheme that a list of roster fields stands for among the schemes on offer. The
 * overload taking `api_base` runs the same search over `platform_schemes`, which builds a client
 * and reads its upload capabilities. Nothing is cached, so each search with fields builds that
 * list anew.
 */
#include "desktop/src/update/scheme_named.hpp"

#include <algorithm>

#include "provider/gotphoto.hpp"

namespace zev::update {

std::optional<matching::AlbumScheme> scheme_named(std::span<const std::string> fields,
                                                  const std::function<std::vector<matching::AlbumScheme>()>& offered) {
    if (fields.empty()) return matching::AlbumScheme{matching::AlbumScheme::One{}};
    for (auto& scheme : offered()) {
        const auto* by_fields = std::get_if<matching::FieldScheme>(&scheme.value);
        if (!by_fields) continue;
        // Lengths count too: {"a", "b"} matches neither {"a"} nor {"b", "a"}.
        if (std::ranges::equal(by_fields->fields, fields)) return scheme;
    }
    return std::nullopt;
}

std::vector<matching::AlbumScheme> platform_schemes(std::string_view api_base) {
    const auto client = provider::GotPhoto::at(api_base);
    std::vector<matching::AlbumScheme> out{{matching::AlbumScheme::One{}}};
    for (auto& scheme : matching::FieldScheme::offered(client.commit_capabilities().upload))
        out.push_back({std::move(scheme)});
    return out;
}

std::optional<matching::AlbumScheme> scheme_named(std::span<const std::string> fields, std::string_view api_base) {
    return scheme_named(fields, [&] { return platform_schemes(api_base); });
}

}  // namespace zev::update
