/*
 * Keeps a new user's progress as small files in one data directory, read afresh on each call
 * instead of held in memory. The two `read` functions turn text into records and give none for
 * text they can't use, which `tips` and `guide` replace with defaults. `show_tips`, `retire` and
 * `record` take the mutex, read the current file, change one thing and write the whole file back
 * through `put`. The plain readers and `keep` take no lock, because those methods call them while
 * already holding it.
 */
#include "desktop/src/onboarding/onboarding.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

#include "desktop/src/ipc/contract.hpp"
#include "core/support/try.hpp"

namespace zev::onboarding {

namespace {

// A key's index is the value of its `Tip`, so this order must follow the enum: `tip_of` turns an
// index straight into a `Tip`.
constexpr std::array<std::string_view, 5> keys = {ipc::contract::Tip::folder, ipc::contract::Tip::matched,
                                                  ipc::contract::Tip::attention, ipc::contract::Tip::correction,
                                                  ipc::contract::Tip::finish};
// Checks the count only: `finish` is 4, so five keys are needed. Two keys in swapped places would
// still compile.
static_assert(keys.size() == static_cast<std::size_t>(Tip::finish) + 1);

// An empty file gives an empty string, not none: copying nothing sets a flag on `out`, and only
// `in` is examined.
std::optional<std::string> slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

// A whole-file replacement of `name` in the data directory, made with its parents.
fs::IoResult<void> put(const std::filesystem::path& dir, std::string_view name, std::string_view bytes) {
    std::error_code ec;
    // The return value is false both for a directory that already exists and for a failure, so
    // `ec` alone decides.
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(fs::IoError::from_errno(ec.value()));
    return fs::atomic_write(dir / name, bytes);
}

}  // namespace

std::span<const std::string_view> tip_keys() { return keys; }

std::optional<Tip> tip_of(std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return static_cast<Tip>(i);
    return std::nullopt;
}

namespace tips {

// Both fields are required, and one unknown tip word fails the whole record instead of being
// skipped. A tip listed twice is kept once, since the list becomes a set.
std::optional<Kept> read(std::string_view text) {
    auto value = json::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    auto record = json::Record::open(*value, "Kept", {"hidden", "retired"});
    if (!record) return std::nullopt;
    auto hidden = record->required("hidden", json::read_bool);
    auto retired = record->required("retired", [](const json::Value& v) {
        return json::read_array(v, [](const json::Value& item) -> json::Result<Tip> {
            auto key = ZEV_TRY(json::read_string(item));
            auto tip = tip_of(key);
            if (!tip) return std::unexpected(json::Error::custom("unknown tip"));
            return *tip;
        });
    });
    if (!hidden || !retired) return std::nullopt;
    return Kept{*hidden, std::set<Tip>(retired->begin(), retired->end())};
}

}  // namespace tips

namespace guide {

// Here each flag falls back to false, unlike the tips record with its required fields. A flag that
// yields an error still rejects the whole record.
std::optional<Guide> read(std::string_view text) {
    auto value = json::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    auto record = json::Record::open(*value, "Guide", {"opened", "finished", "declined"});
    if (!record) return std::nullopt;
    auto opened = record->or_default("opened", json::read_bool, false);
    auto finished = record->or_default("finished", json::read_bool, false);
    auto declined = record->or_default("declined", json::read_bool, false);
    if (!opened || !finished || !declined) return std::nullopt;
    return Guide{*opened, *finished, *declined};
}

}  // namespace guide

tips::Kept Onboarding::tips() const {
    const auto text = slurp(dir_ / "Tips");
    if (!text) return {};
    return tips::read(*text).value_or(tips::Kept{});
}

// Takes no lock: `show_tips` and `retire` call it with `changing_` held, and a `std::mutex` locked
// twice by one thread is undefined behaviour.
fs::IoResult<void> Onboarding::keep(const tips::Kept& kept) {
    return put(dir_, "Tips", json::write_compact(kept.to_json()));
}

fs::IoResult<tips::Kept> Onboarding::show_tips(bool show) {
    std::lock_guard lock(changing_);
    // Read inside the lock, so that the tips already retired are carried into the new file.
    tips::Kept kept = tips();
    kept.hidden = !show;
    ZEV_TRY(keep(kept));
    return kept;
}

fs::IoResult<tips::Kept> Onboarding::reset_tips() {
    std::lock_guard lock(changing_);
    if (auto removed = fs::remove_synced(dir_ / "Tips"); !removed) return std::unexpected(removed.error());
    return tips::Kept{};
}

// Retiring a tip twice leaves the set as it was, though the file is still written again.
tips::Kept Onboarding::retire(Tip tip) {
    std::lock_guard lock(changing_);
    tips::Kept kept = tips();
    kept.retired.insert(tip);
    if (keep(kept)) return kept;
    // The write failed, so the file is read again and the tip added to the answer alone; the page
    // can then stop showing it, but a later `tips` call won't list it.
    tips::Kept held = tips();
    held.retired.insert(tip);
    return held;
}

tips::Kept Onboarding::toggle_tips() {
    const bool hidden = tips().hidden;
    // The old `hidden` is passed as `show`, which turns the setting round: hidden true calls
    // `show_tips(true)`, which stores hidden false.
    auto shown = show_tips(hidden);
    return shown ? *shown : tips();
}

tips::Kept Onboarding::reset_tips_pressed() {
    auto reset = reset_tips();
    return reset ? *reset : tips();
}

guide::Guide Onboarding::guide() const {
    const auto text = slurp(dir_ / "Guide");
    if (!text) return {};
    return guide::read(*text).value_or(guide::Guide{});
}

// Flags are only ever set here, never cleared. With a file holding just opened as true, recording
// `declined` gives opened true, finished false, declined true.
guide::Guide Onboarding::record(guide::Flag flag) {
    std::lock_guard lock(changing_);
    guide::Guide now = guide();
    switch (flag) {
        case guide::Flag::opened:
            now.opened = true;
            break;
        case guide::Flag::finished:
            now.finished = true;
            break;
        case guide::Flag::declined:
            now.declined = true;
            break;
    }
    if (put(dir_, "Guide", json::write_compact(now.to_json()))) return now;
    return guide();
}

// The link itself is examined, not its target, so a dangling link named `WelcomeSeen` counts as
// seen. A failed lookup counts as owed.
bool Onboarding::welcome_owed() const {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(dir_ / "WelcomeSeen", ec);
    return ec || !std::filesystem::exists(status);
}

// The file is empty because its presence is the whole message. There is no earlier content to
// merge, so no lock is taken.
fs::IoResult<void> Onboarding::welcome_continued() { return put(dir_, "WelcomeSeen", ""); }

}  // namespace zev::onboarding
