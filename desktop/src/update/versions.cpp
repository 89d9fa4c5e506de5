/*
 * Decides from text alone whether an offered build may replace the running one. read_manifest
 * turns the manifest's JSON into a Release once is_newer ranks its version above the running one.
 * read_trusted_comment takes the signed file and version out of a signature's comment, and
 * vouches_for holds the two results against each other, asking is_newer again about the signed
 * version. Versions, manifests and comments that do not read give an empty optional.
 */
#include "desktop/src/update/versions.hpp"

#include <charconv>
#include <nlohmann/json.hpp>
#include <system_error>

namespace zev::update {
namespace {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;
};

// Takes plain decimal digits alone: "0" and "10" read, while "", "007", "-1", "3x" and values
// beyond 64 bits give nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<Version> parse_version(std::string_view text) {
    // The build part goes first because it may hold dashes: "1.2.3+a-b" must not gain the
    // pre-release "b".
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    Version v;
    // Cut before the dots are looked for, as a pre-release may have its own: "2.1.0-beta.2" leaves
    // "2.1.0" and "beta.2".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (v.pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto first = text.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto a = number(text.substr(0, first));
    auto b = number(text.substr(first + 1, second - first - 1));
    auto c = number(text.substr(second + 1));
    if (!a || !b || !c) return std::nullopt;
    v.major = *a;
    v.minor = *b;
    v.patch = *c;
    return v;
}

// Pre-release identifiers compared by their dot-separated parts: numbers
// numerically and below words, words byte for byte, a shorter run first.
int compare_pre(std::string_view a, std::string_view b) {
    // Each turn compares the leading parts and drops them when equal. "beta.2" against "beta.10"
    // ties on "beta", then 2 < 10 gives -1; "beta" against "beta.1" runs out first and gives -1
    // too.
    while (true) {
        if (a.empty() && b.empty()) return 0;
        if (a.empty()) return -1;
        if (b.empty()) return 1;
        auto ea = a.find('.'), eb = b.find('.');
        auto pa = a.substr(0, ea), pb = b.substr(0, eb);
        auto na = number(pa), nb = number(pb);
        int c = 0;
        if (na && nb)
            c = *na < *nb ? -1 : (*na > *nb ? 1 : 0);
        else if (na)
            c = -1;
        else if (nb)
            c = 1;
        else
            c = pa.compare(pb) < 0 ? -1 : (pa.compare(pb) > 0 ? 1 : 0);
        if (c != 0) return c;
        a = ea == std::string_view::npos ? std::string_view{} : a.substr(ea + 1);
        b = eb == std::string_view::npos ? std::string_view{} : b.substr(eb + 1);
        if (a.empty() != b.empty()) return a.empty() ? -1 : 1;
    }
}

}  // namespace

std::optional<SignedRelease> read_trusted_comment(std::string_view comment) {
    std::optional<std::string> file, version;
    while (true) {
        const auto tab = comment.find('\t');
        const auto field = comment.substr(0, tab);
        const auto colon = field.find(':');
        if (colon != std::string_view::npos) {
            const auto name = field.substr(0, colon);
            const auto value = std::string(field.substr(colon + 1));
            // Other names, such as "timestamp", get no slot and are passed over, as are fields
            // without a colon.
            auto* slot = name == "file" ? &file : (name == "version" ? &version : nullptr);
            if (slot) {
                if (*slot) return std::nullopt;  // given twice: which one is vouched for?
                *slot = value;
            }
        }
        if (tab == std::string_view::npos) break;
        comment.remove_prefix(tab + 1);
    }
    if (!file || !version || file->empty() || version->empty()) return std::nullopt;
    return SignedRelease{std::move(*file), std::move(*version)};
}

std::string bundle_file_name(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    const auto slash = url.rfind('/');
    if (slash == std::string_view::npos) return {};  // the host alone names no file
    return std::string(url.substr(slash + 1));
}

bool vouches_for(const SignedRelease& signed_release, const Release& release, std::string_view current_version) {
    // Compared as text, build part included: "2.1.0+a" does not match "2.1.0", though is_newer
    // ranks them equal.
    if (signed_release.version != release.version) return false;
    if (signed_release.file != bundle_file_name(release.url)) return false;
    // Comparing the optional with true turns an unreadable version into a refusal.
    return is_newer(signed_release.version, current_version) == true;
}

std::optional<bool> is_newer(std::string_view candidate, std::string_view current) {
    auto a = parse_version(candidate);
    auto b = parse_version(current);
    if (!a || !b) return std::nullopt;
    if (a->major != b->major) return a->major > b->major;
    if (a->minor != b->minor) return a->minor > b->minor;
    if (a->patch != b->patch) return a->patch > b->patch;
    // With equal numbers a full release beats a pre-release: 2.1.0 is newer than 2.1.0-beta.2 and
    // not the reverse. Two full releases tie, so neither is newer.
    if (a->pre.empty() || b->pre.empty()) return a->pre.empty() && !b->pre.empty();
    return compare_pre(a->pre, b->pre) > 0;
}

std::optional<std::optional<Release>> read_manifest(std::string_view body, std::string_view current_version,
                                                    std::string_view architecture) {
    auto manifest = nlohmann::json::parse(body, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string()) return std::nullopt;
    const auto text = version->get<std::string>();
    auto newer = is_newer(text, current_version);
    if (!newer) return std::nullopt;
    // A filled outer optional around an empty one: the manifest read, but offers nothing newer.
    // This comes before the platforms are looked at, so such a manifest need not list this one.
    if (!*newer) return std::optional<Release>{};
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) return std::nullopt;
    auto platform = platforms->find("linux-" + std::string(architecture));
    if (platform == platforms->end() || !platform->is_object()) return std::nullopt;
    auto url = platform->find("url");
    auto size = platform->find("size");
    auto signature = platform->find("signature");
    if (url == platform->end() || !url->is_string() || signature == platform->end() || !signature->is_string())
        return std::nullopt;
    // Only a whole number from 1 up passes; -5, 1.5 and "123" in quotes are refused.
    if (size == platform->end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0) return std::nullopt;
    return std::optional<Release>{
        Release{text, url->get<std::string>(), size->get<std::uint64_t>(), signature->get<std::string>()}};
}

}  // namespace zev::update
