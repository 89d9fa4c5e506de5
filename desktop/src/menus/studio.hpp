#pragma once

// The photo platform's own words and pages: the texts its web app uses and
// the addresses the page may ask to open. The page names a job or an
// article, never an address; every address is formed here from constants,
// and `may_open` admits only https addresses on the platform's own hosts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/strict.hpp"
#include "wire/types.hpp"

namespace zev::menus {

inline constexpr std::string_view web_app_base = "https://app.gotphoto.com";
inline constexpr std::string_view help_base = "https://help.gotphoto.com";
inline constexpr std::string_view manual_upload_tool = "EasyUpload";
inline constexpr std::string_view move_photo_item = "Move photo to\u2026";
inline constexpr std::string_view add_code_item = "Add Access Code\u2026";

// {"movePhoto":"Move photo to…","addCode":"Add Access Code…"}
wire::FixMenuItems fix_menu_items();

enum class Article : std::uint8_t { album_photo_limit };
// "album-photo-limit"; anything else is refused as an unknown variant.
json::Result<Article> read_article(const json::Value& v);

// "{web app}/config_jobs_photos/index/{job}", a negative id with its sign.
std::string job_page(std::int64_t job);
std::string article_address(Article article);

// Whether an address may be handed to the system's browser: https, on the
// web app's or the help site's host, nothing else.
bool may_open(std::string_view address);

}  // namespace zev::menus
