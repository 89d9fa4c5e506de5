#pragma once

// The small records of a new user's first steps, each one file directly in
// the data directory: `Tips` (which tips are done with, and whether tips are
// shown), `Guide` (where this machine stands with the practice day) and the
// `WelcomeSeen` marker. Reading never fails: a file that is absent or will not
// read gives the default. Changes are serialised by one `Onboarding` and each
// file is replaced whole through a temporary, so two changes made at once both
// stay and a reader never meets a half-written file.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/json/strict.hpp"
#include "store/fs/files.hpp"
#include "wire/records.hpp"

namespace zev::onboarding {

// The five tips, in their order.
using Tip = wire::Tip;
// "folder", "matched", "attention", "correction", "finish".
std::span<const std::string_view> tip_keys();
std::optional<Tip> tip_of(std::string_view key);

namespace tips {
struct Kept {
    bool hidden = false;    // Help -> Learn Zev -> Show Tips is off
    std::set<Tip> retired;  // dismissed or acted on
    // {"hidden":false,"retired":["folder",...]}, retired in the tips' order.
    wire::Kept to_wire() const { return {.hidden = hidden, .retired = {retired.begin(), retired.end()}}; }
    json::Out to_json() const { return wire::to_json(to_wire()); }
    friend bool operator==(const Kept&, const Kept&) = default;
};
// The record from its file's text; none when it does not read.
std::optional<Kept> read(std::string_view text);
}  // namespace tips

namespace guide {
struct Guide {
    bool opened = false;    // practice was opened
    bool finished = false;  // its lesson reached its last step
    bool declined = false;  // the jobs list's offer of it was dismissed
    wire::Guide to_wire() const { return {.opened = opened, .finished = finished, .declined = declined}; }
    json::Out to_json() const { return wire::to_json(to_wire()); }
    friend bool operator==(const Guide&, const Guide&) = default;
};
enum class Flag : std::uint8_t { opened, finished, declined };
std::optional<Guide> read(std::string_view text);
}  // namespace guide

class Onboarding {
public:
    explicit Onboarding(std::filesystem::path data_dir) : dir_(std::move(data_dir)) {}

    tips::Kept tips() const;
    fs::IoResult<void> keep(const tips::Kept& kept);
    // Tips switched on (`show`) or off; the new record, or the write's error
    // with nothing changed.
    fs::IoResult<tips::Kept> show_tips(bool show);
    // Every tip shows again and tips are on: the file is deleted.
    fs::IoResult<tips::Kept> reset_tips();
    // Retires `tip` and answers a record listing it, kept or not: a failed
    // write leaves the file as it was and the tip retired only in the answer.
    tips::Kept retire(Tip tip);
    // The menu's Show Tips press: tips turned the other way; on a failed
    // write, what the file still holds.
    tips::Kept toggle_tips();
    // The menu's Reset Tips press; on a failure, what the file still holds.
    tips::Kept reset_tips_pressed();

    guide::Guide guide() const;
    // Sets `flag` and answers the record to announce: the one written, or on
    // a failed write what the file still holds.
    guide::Guide record(guide::Flag flag);

    // True while nothing named `WelcomeSeen` exists in the data directory.
    bool welcome_owed() const;
    fs::IoResult<void> welcome_continued();

private:
    std::filesystem::path dir_;
    std::mutex changing_;
};

}  // namespace zev::onboarding
