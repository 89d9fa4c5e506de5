#include "store/fs/paths.hpp"

#include <algorithm>
#include <vector>

namespace zev::fs {

namespace {

// The components of a lexically normalised path, without the empty one a
// trailing separator leaves.
std::vector<std::filesystem::path> pieces(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    for (const auto& piece : path.lexically_normal())
        if (!piece.empty() && piece != ".") out.push_back(piece);
    return out;
}

}  // namespace

bool is_safe_component(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_plain_path(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = text.front() == '/' ? 1 : 0;
    if (start == text.size()) return true;  // "/"
    while (true) {
        const std::size_t end = text.find('/', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // A path is absolute when its text begins with "/": asking the path
    // itself walks its parsed parts, which the text compare below never needs.
    if (path.native().starts_with('/') != folder.native().starts_with('/')) return false;
    // Paths already normal (as every walked path is) compare as text, without
    // splitting both into components on every question.
    const std::string& p_text = path.native();
    const std::string& f_text = folder.native();
    if (is_plain_path(p_text) && is_plain_path(f_text)) {
        if (f_text == "/") return true;
        return p_text.starts_with(f_text) && (p_text.size() == f_text.size() || p_text[f_text.size()] == '/');
    }
    const auto p = pieces(path);
    const auto f = pieces(folder);
    if (f.size() > p.size()) return false;
    if (!std::equal(f.begin(), f.end(), p.begin())) return false;
    // A normal path holds ".." only at its start: one left after the folder's
    // own climbs further out than the folder does.
    return p.size() == f.size() || p[f.size()] != "..";
}

std::optional<std::filesystem::path> join_within(const std::filesystem::path& folder, std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::filesystem::path joined = folder;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view piece = relative.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
        joined /= std::string(piece);
        start = end + 1;
    }
    return joined;
}

}  // namespace zev::fs
