#include "desktop/src/look/app_icon.hpp"

#include <fstream>
#include <sstream>

#include "desktop/src/ipc/contract.hpp"

namespace zev::look {

namespace {

constexpr std::array<std::string_view, 3> words = {"warm-reveal", "inside-out", "plum-anchor"};
constexpr std::array<std::string_view, 3> names = {"Warm Reveal", "Inside Out", "Plum Anchor"};

// The page's words for the choices and refusals, in their enumerations' order.
using Choice = contract::AppIconChoice;
constexpr std::array<contract::Word<Choice>, 3> page_words = {Choice::warm_reveal, Choice::inside_out,
                                                              Choice::plum_anchor};
using Refusal = contract::AppIconRefusal;
constexpr std::array<contract::Word<Refusal>, 3> refusals = {Refusal::not_shipped, Refusal::could_not_draw,
                                                             Refusal::could_not_keep};

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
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

json::Out to_json(AppIconChoice choice) { return contract::out(page_words[static_cast<std::size_t>(choice)]); }

json::Out app_icon_rows() {
    json::Out rows = json::Out::array();
    for (std::size_t i = 0; i < words.size(); ++i) {
        using K = contract::AppIconRow;
        contract::Object<K> row;
        row[K::choice] = to_json(static_cast<AppIconChoice>(i));
        row[K::name] = std::string(names[i]);
        rows.push_back(std::move(row).done());
    }
    return rows;
}

json::Out AppIconChosen::to_json() const {
    using U = contract::AppIconChosen;
    if (const auto* choice = std::get_if<AppIconChoice>(&value)) {
        contract::Case<U, contract::AppIconApplied> out(U::applied);
        out[contract::AppIconApplied::detail] = look::to_json(*choice);
        return std::move(out).done();
    }
    contract::Case<U, contract::AppIconRefused> out(U::refused);
    out[contract::AppIconRefused::detail] =
        contract::out(refusals[static_cast<std::size_t>(std::get<AppIconRefusal>(value))]);
    return std::move(out).done();
}

std::optional<AppIconChoice> stored_app_icon(const std::filesystem::path& data_dir) {
    const auto path = data_dir / "AppIcon";
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
        return AppIconChoice::warm_reveal;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return app_icon_of(trimmed(text.str()));
}

fs::IoResult<void> keep_app_icon(const std::filesystem::path& data_dir, AppIconChoice choice) {
    std::error_code ec;
    if (choice == AppIconChoice::warm_reveal) {
        std::filesystem::remove(data_dir / "AppIcon", ec);
        if (ec) return std::unexpected(fs::IoError::from_errno(ec.value()));
        return {};
    }
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return std::unexpected(fs::IoError::from_errno(ec.value()));
    return fs::atomic_write(data_dir / "AppIcon", word_of(choice));
}

std::optional<AppIconRefusal> no_icon_tile(AppIconChoice) { return AppIconRefusal::could_not_draw; }

AppIconChosen choose_app_icon(AppIconChoice choice, const std::filesystem::path& data_dir, const DrawIcon& draw) {
    const std::optional<AppIconChoice> before = stored_app_icon(data_dir);
    if (!keep_app_icon(data_dir, choice)) return AppIconChosen{AppIconRefusal::could_not_keep};
    const std::optional<AppIconRefusal> refused = draw ? draw(choice) : AppIconRefusal::could_not_draw;
    if (!refused) return AppIconChosen{choice};
    (void)keep_app_icon(data_dir, before.value_or(AppIconChoice::warm_reveal));
    return AppIconChosen{*refused};
}

}  // namespace zev::look
