/*
 * Answers page requests from a table of Brotli-compressed files built into the program. `serve`
 * tries a few keys in turn through `file`, which decompresses on each call and caches nothing,
 * then names the media type from the key that matched. HTML also gets a content policy, made by
 * `with_script_hashes` from the configured policy and the table's script hashes.
 */
#include "desktop/src/page/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/support/gcc_diagnostic.hpp"

namespace zev::page {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Splits at semicolons and drops empty parts: "a; ;b;" gives "a" and "b". The parts are views into
// `policy`, which must outlive them.
std::vector<std::string_view> directives(std::string_view policy) {
    std::vector<std::string_view> out;
    while (!policy.empty()) {
        const auto semi = policy.find(';');
        const auto d = trimmed(policy.substr(0, semi));
        if (!d.empty()) out.push_back(d);
        if (semi == std::string_view::npos) break;
        policy.remove_prefix(semi + 1);
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Assets::file(std::string_view key) const {
    auto it =
        std::find_if(table_.assets.begin(), table_.assets.end(), [&](const StoredAsset& a) { return a.key == key; });
    if (it == table_.assets.end()) return std::nullopt;
    std::vector<std::uint8_t> out(it->size);
    // Goes in as the buffer's capacity and comes back as the bytes written. Content longer than
    // recorded fails to fit, and shorter content fails the size comparison.
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(it->brotli.size(), it->brotli.data(), &size, out.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != it->size) {
        return std::nullopt;
    }
    return out;
}

// For "/docs" the keys tried are "/docs", "/docs/index.html" and "/index.html". An entry that
// won't decompress is passed over like an absent one, and the answer is none only when the last
// key fails too.
std::optional<Served> Assets::serve(std::string_view path) const {
    std::string key(path.empty() ? "/" : path);
    // gcc 12 takes this insert at the front for a copy of more than 2^63 bytes (its bug 105651).
    ZEV_GCC_DIAGNOSTIC(push)
    ZEV_GCC_DIAGNOSTIC(ignored "-Wrestrict")
    ZEV_GCC_DIAGNOSTIC(ignored "-Wstringop-overflow")
    if (!key.starts_with('/')) key.insert(0, "/");
    ZEV_GCC_DIAGNOSTIC(pop)
    std::string with_index = key;
    // Keeps "/docs/" from becoming "/docs//index.html".
    if (!with_index.ends_with('/')) with_index += '/';
    with_index += "index.html";
    for (const std::string& candidate : {key, with_index, std::string("/index.html")}) {
        auto bytes = file(candidate);
        if (!bytes) continue;
        // The type follows the key found, not the path asked for, so a missing image answered with
        // the document is sent as "text/html".
        Served served{candidate, std::move(*bytes), std::string(media_type(candidate)), std::nullopt};
        if (served.media_type == "text/html") served.policy = policy_for(candidate);
        return served;
    }
    return std::nullopt;
}

std::string Assets::policy_for(std::string_view) const { return with_script_hashes(policy_, table_.global_hashes); }

std::string_view media_type(std::string_view key) {
    struct Known {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Known known[] = {
        {".html", "text/html"}, {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},  {".woff2", "font/woff2"},      {".ico", "image/x-icon"},
    };
    // The match is case-sensitive. Each extension starts with its dot and so can't be the ending
    // of another, which leaves the table's order free.
    for (const Known& k : known) {
        if (key.ends_with(k.extension)) return k.type;
    }
    return "application/octet-stream";
}

// Adds the hashes to an existing script-src, or makes one. With no hashes the directives are only
// trimmed and rejoined.
std::string with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
    auto parts = directives(policy);
    std::string extra;
    // gcc 12 takes the space put before each hash for a copy of more than 2^63 bytes (its bug 105651).
    ZEV_GCC_DIAGNOSTIC(push)
    ZEV_GCC_DIAGNOSTIC(ignored "-Wrestrict")
    ZEV_GCC_DIAGNOSTIC(ignored "-Wstringop-overflow")
    for (std::string_view h : hashes) extra += " " + std::string(h);
    ZEV_GCC_DIAGNOSTIC(pop)
    std::vector<std::string> out;
    bool added = false;
    std::string_view default_sources;
    for (std::string_view d : parts) {
        // "default-src " is 12 characters, so this keeps just its sources.
        if (d.starts_with("default-src ")) default_sources = d.substr(12);
    }
    for (std::string_view d : parts) {
        std::string text(d);
        // The space in the prefix keeps longer names such as "script-src-elem" from matching.
        if (d.starts_with("script-src ") || d == "script-src") {
            text += extra;
            added = true;
        }
        out.push_back(std::move(text));
    }
    if (!added && !hashes.empty()) {
        // In a browser script-src replaces default-src for scripts, so the default sources are
        // copied in, or scripts they allowed would stop loading.
        std::string script = "script-src " + std::string(default_sources.empty() ? "'self'" : default_sources) + extra;
        // Goes second, after the first directive: "default-src 'self'; img-src x" with hash 'h'
        // gives "default-src 'self'; script-src 'self' 'h'; img-src x".
        out.insert(out.begin() + (out.empty() ? 0 : 1), std::move(script));
    }
    std::string joined;
    for (const std::string& d : out) joined += (joined.empty() ? "" : "; ") + d;
    return joined;
}

}  // namespace zev::page
