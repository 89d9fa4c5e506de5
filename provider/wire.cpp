/*
 * Names the request methods and finds header values by name without regard to ASCII case.
 */
#include "provider/wire.hpp"

namespace zev::provider {

namespace {

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z alone, independent of locale; any other byte has to match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view to_string(Method method) {
    switch (method) {
        case Method::get:
            return "GET";
        case Method::post:
            return "POST";
        case Method::put:
            return "PUT";
    }
    return "GET";
}

std::optional<std::string_view> header_value(const HeaderPairs& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (same_ascii_case_blind(key, name)) return std::string_view(value);
    return std::nullopt;
}

}  // namespace zev::provider
