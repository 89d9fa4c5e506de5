/*
 * Maps an icon choice between its forms by position: the enumeration's value indexes the setting
 * file's words, the displayed names and the page's own enumeration. Choosing reads the earlier
 * setting, writes the new one, then draws, and a refused drawing writes the earlier setting again.
 * The setting file is the only state kept; it is read afresh on each call, with nothing cached
 * between.
 */
#include "desktop/src/look/app_icon.hpp"

#include <fstream>
#include <sstream>

namespace zev::look {

namespace {

// Indexed by the value of AppIconChoice, as are names and page_choices: plum_anchor is 2 and reads
// the third entry of each. The setting file holds these words, so a changed word no longer matches
// a choice stored earlier.
constexpr std::array<std::string_view, 3> words = {"warm-reveal", "inside-out", "plum-anchor"};
constexpr std::array<std::string_view, 3> names = {"Warm Reveal", "Inside Out", "Plum Anchor"};

// The page's choices and refusals, in their enumerations' order.
using Choice = wire::AppIconChoice;
constexpr std::array<Choice, 3> page_choices = {Choice::warm_reveal, Choice::inside_out, Choice::plum_anchor};
using Refusal = wire::AppIconRefusal;
constexpr std::array<Refusal, 3> page_refusals = {Refusal::not_shipped, Refusal::could_not_draw,
                                                  Refusal::could_not_keep};

// The result is a view into the caller's text. For " plum-anchor\n" the first kept character is at
// 1 and the last at 11, so the length is 11.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    // Blank text must leave here, since substr throws when its start lies past the end.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

std::string_view word_of(AppIconChoice choice) { return words[static_cast<std::size_t>(choice)]; }

std::span<const std::string_view> app_icon_words() { return words; }

std::optional<AppIconChoice> app_icon_of(std::string_view word) {
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == word) return static_cast<AppIconChoice>(i);
    return std::nullopt;
}

wire::AppIconChoice to_wire(AppIconChoice choice) { return page_choices[static_cast<std::size_t>(choice)]; }

std::vector<wire::AppIconRow> app_icon_rows() {
    std::vector<wire::AppIconRow> rows;
    rows.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        rows.push_back({.choice = page_choices[i], .name = std::string(names[i])});
    return rows;
}

wire::AppIconChosen to_wire(const AppIconChosen& chosen) {
    if (const auto* choice = std::get_if<AppIconChoice>(&chosen.value))
        return wire::AppIconChosen::applied({.detail = to_wire(*choice)});
    return wire::AppIconChosen::refused(
        {.detail = page_refusals[static_cast<std::size_t>(std::get<AppIconRefusal>(chosen.value))]});
}

std::optional<AppIconChoice> stored_app_icon(const std::filesystem::path& data_dir) {
    const auto path = data_dir / "AppIcon";
    std::error_code ec;
    // The link itself is looked at, not its target: a link to a missing file counts as present,
    // then fails to open and gives none instead of the default.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
        return AppIconChoice::warm_reveal;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    // Trimming lets a word followed by a line feed match; an empty file matches no word and gives
    // none.
    return app_icon_of(trimmed(text.str()));
}

fs::IoResult<void> keep_app_icon(const std::filesystem::path& data_dir, AppIconChoice choice) {
    std::error_code ec;
    if (choice == AppIconChoice::warm_reveal) {
        if (auto removed = fs::remove_synced(data_dir / "AppIcon"); !removed) return std::unexpected(removed.error());
        return {};
    }
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return std::unexpected(fs::IoError::from_errno(ec.value()));
    return fs::atomic_write(data_dir / "AppIcon", word_of(choice));
}

std::optional<AppIconRefusal> no_icon_tile(AppIconChoice) { return AppIconRefusal::could_not_draw; }

AppIconChosen choose_app_icon(AppIconChoice choice, const std::filesystem::path& data_dir, const DrawIcon& draw) {
    // Read before the write below replaces it, for the way back.
    const std::optional<AppIconChoice> before = stored_app_icon(data_dir);
    if (!keep_app_icon(data_dir, choice)) return AppIconChosen{AppIconRefusal::could_not_keep};
    // Calling an empty function would throw, so it counts as a refusal and the setting is put
    // back.
    const std::optional<AppIconRefusal> refused = draw ? draw(choice) : AppIconRefusal::could_not_draw;
    // After a refusal, an earlier setting that could not be read goes back as the default, which
    // removes the file.
    if (!refused) return AppIconChosen{choice};
    (void)keep_app_icon(data_dir, before.value_or(AppIconChoice::warm_reveal));
    return AppIconChosen{*refused};
}

}  // namespace zev::look
