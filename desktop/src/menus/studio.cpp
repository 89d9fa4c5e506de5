#include "desktop/src/menus/studio.hpp"

#include <array>

#include <fmt/format.h>

#include "desktop/src/ipc/contract.hpp"

namespace zev::menus {
namespace {

constexpr std::array<std::string_view, 1> article_words{ipc::contract::Article::album_photo_limit.text};

// "https://host" followed by nothing, or by "/" and a path.
bool under(std::string_view address, std::string_view base) {
    if (!address.starts_with(base)) return false;
    const auto rest = address.substr(base.size());
    return rest.empty() || rest.front() == '/';
}

}  // namespace

wire::FixMenuItems fix_menu_items() {
    return {.movePhoto = std::string(move_photo_item), .addCode = std::string(add_code_item)};
}

json::Result<Article> read_article(const json::Value& v) {
    auto index = json::read_variant(v, article_words, "enum Article");
    if (!index) return std::unexpected(index.error());
    return Article::album_photo_limit;
}

std::string job_page(std::int64_t job) { return fmt::format("{}/config_jobs_photos/index/{}", web_app_base, job); }

std::string article_address(Article article) {
    switch (article) {
        case Article::album_photo_limit:
            return fmt::format("{}/en/support/solutions/articles/103000291512", help_base);
    }
    return std::string(help_base);
}

bool may_open(std::string_view address) {
    for (char ch : address) {
        // No white space, control characters or anything that could end the
        // host early; the addresses formed here never hold them.
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == '\\' || ch == '@' || ch == '#' || ch == '?') return false;
    }
    return under(address, web_app_base) || under(address, help_base);
}

}  // namespace zev::menus
