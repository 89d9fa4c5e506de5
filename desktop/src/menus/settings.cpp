/*
 * Keeps two view choices on disk between launches, the tile size and each login's grouping per
 * job. Reading goes from the file's text through trimming or JSON parsing to a value, and anything
 * unusable on the way ends as the default. Saving either removes the file, when the default is all
 * that is left to say, or makes the directory and replaces the file whole. No value is cached
 * here, so every call goes to the disk. The one piece of shared state is the lock that saves of
 * the grouping take.
 */
#include "desktop/src/menus/settings.hpp"

#include <cerrno>
#include <charconv>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/strict.hpp"
#include "core/support/gcc_diagnostic.hpp"

namespace zev::menus {
namespace {

constexpr std::string_view tile_size_file = "TileSize";
constexpr std::string_view group_by_file = "GroupBy.json";
// Both files are a few bytes; anything larger is not ours.
constexpr std::uint64_t read_limit = 1u << 20;

// Every read failure becomes none, so callers cannot tell a missing file from an unreadable one.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto text = fs::read_whole(path, read_limit);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // The last search cannot fail, since a non-space is known to exist. For " 150\n" first is 1
    // and last is 3, so three characters are kept.
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Removed for good: the folder is synced after the unlink.
fs::IoResult<void> remove_file(const std::filesystem::path& path) {
    if (auto removed = fs::remove_synced(path); !removed) return std::unexpected(removed.error());
    return {};
}

// A directory that already exists is no error, so each save may call this without looking first.
fs::IoResult<void> make_directory(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(fs::IoError::from_errno(ec.value()));
    return {};
}

// Built at the first call, which the language makes thread-safe.
std::mutex& group_by_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// Compares at 64 bits before narrowing: 65786 gives 300, where a cast first would wrap it to 250.
std::uint16_t held_tile_size(std::uint64_t percent) {
    if (percent < tile_size_default) return tile_size_default;
    if (percent > tile_size_largest) return tile_size_largest;
    return static_cast<std::uint16_t>(percent);
}

std::uint16_t stored_tile_size(const std::filesystem::path& data_dir) {
    const auto text = read_text(data_dir / tile_size_file);
    if (!text) return tile_size_default;
    std::string_view digits = trimmed(*text);
    bool negative = false;
    // from_chars takes no leading '+', so the sign is taken off here and only a minus is put back:
    // "+150" is read as "150".
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Reached by blank text and by a sign standing alone.
    if (digits.empty()) return tile_size_default;
    // Also turns away a second sign, as in "+-5", and trailing text, as in "150%".
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return tile_size_default;
    }
    std::int64_t value = 0;
    // Read with the sign so that the most negative value is in range too.
    // gcc 12 takes the sign put before the digits for a copy of more than 2^63 bytes (its bug 105651).
    ZEV_GCC_DIAGNOSTIC(push)
    ZEV_GCC_DIAGNOSTIC(ignored "-Wrestrict")
    ZEV_GCC_DIAGNOSTIC(ignored "-Wstringop-overflow")
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    ZEV_GCC_DIAGNOSTIC(pop)
    auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    // A number too big for 64 bits gives 100, not the largest size: 9223372036854775807 reads as
    // 300, one more reads as 100.
    if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return tile_size_default;
    // Must come before the cast, which would turn -1 into a huge number and so into 300.
    if (value < 0) return tile_size_default;
    return held_tile_size(static_cast<std::uint64_t>(value));
}

fs::IoResult<void> keep_tile_size(const std::filesystem::path& data_dir, std::uint16_t percent) {
    const auto path = data_dir / tile_size_file;
    // Tested before the directory is made, so keeping the default never creates one.
    if (percent <= tile_size_default) return remove_file(path);
    if (auto made = make_directory(data_dir); !made) return made;
    return fs::atomic_write(path, fmt::format("{:03}", held_tile_size(percent)));
}

GroupByMap parse_group_by(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return {};
    GroupByMap map;
    for (const json::Member& login : parsed->members()) {
        // One wrong value empties the whole result, including logins already read:
        // {"a":{"7":"x"},"b":3} gives an empty map.
        if (!login.value.is_object()) return {};
        // A login with an empty object still gets an entry here; keep_group_by sweeps such entries
        // out when it next saves.
        auto& jobs = map[login.key];
        // A login repeated keeps its last object, as a repeated key does.
        jobs.clear();
        for (const json::Member& job : login.value.members()) {
            if (!job.value.is_string()) return {};
            jobs[job.key] = job.value.as_string();
        }
    }
    return map;
}

GroupByMap read_group_by(const std::filesystem::path& data_dir) {
    const auto text = read_text(data_dir / group_by_file);
    return text ? parse_group_by(*text) : GroupByMap{};
}

std::string group_by_text(const GroupByMap& map) {
    // std::map keeps both levels in byte order of their keys.
    json::Out out = json::Out::object();
    for (const auto& [who, choices] : map) {
        json::Out inner = json::Out::object();
        for (const auto& [id, dimension] : choices) inner[id] = dimension;
        out[who] = std::move(inner);
    }
    return json::write_compact(out);
}

// Takes no lock: the file is replaced whole, so a read during a save still finds a complete map.
std::optional<std::string> stored_group_by(const std::filesystem::path& data_dir, std::string_view login,
                                           std::int64_t job) {
    const auto map = read_group_by(data_dir);
    auto by_login = map.find(std::string(login));
    if (by_login == map.end()) return std::nullopt;
    auto choice = by_login->second.find(std::to_string(job));
    if (choice == by_login->second.end()) return std::nullopt;
    return choice->second;
}

fs::IoResult<void> keep_group_by(const std::filesystem::path& data_dir, std::string_view login, std::int64_t job,
                                 const std::optional<std::string>& field) {
    // Held from the read to the write; otherwise two threads saving different jobs could start
    // from the same map, and the later write would drop the earlier choice.
    std::lock_guard held(group_by_lock());
    GroupByMap map = read_group_by(data_dir);
    // Adds an empty entry for an unknown login even when a choice is being taken off; the sweep
    // below removes it again.
    auto& jobs = map[std::string(login)];
    if (field) {
        jobs[std::to_string(job)] = *field;
    } else {
        jobs.erase(std::to_string(job));
    }
    std::erase_if(map, [](const auto& entry) { return entry.second.empty(); });
    const auto path = data_dir / group_by_file;
    // Clearing job 7 in {"a":{"7":"x"}} empties "a", then the map, and ends here.
    if (map.empty()) return remove_file(path);
    if (auto made = make_directory(data_dir); !made) return made;
    // Temporary, sync, rename, sync directory: a reader sees the old map or
    // the new one, never a mix.
    return fs::atomic_write(path, group_by_text(map));
}

}  // namespace zev::menus
