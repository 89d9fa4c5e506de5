#pragma once

// The survey's progress bar: a per-mille value of the platform reading that
// rises with the album pages read and the photo file bytes read, never shows
// the reading whole while it is out, and is sent only when it rises.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "provider/values.hpp"

namespace zev::upload::survey {

// The survey's progress: `done` parts of `of` (always 1000 here).
struct SurveyBar {
    std::uint32_t done = 0;
    std::uint32_t of = 1000;
    friend bool operator==(const SurveyBar&, const SurveyBar&) = default;
};
using BarCallback = std::function<void(SurveyBar)>;

struct CheckTally {
    struct Pages {
        std::optional<std::uint32_t> expected;  // absent until the first page is in
        std::uint32_t read = 0;
    };
    std::optional<std::pair<std::uint64_t, std::uint64_t>> files;  // (bytes done, bytes of)
    std::optional<std::uint32_t> shown;
    std::map<provider::AlbumId, Pages> albums;

    // The per-mille value when it rose above the one last shown (which it
    // then becomes); none while an album lacks its first page or the files
    // to read are not known, or when the value did not rise.
    std::optional<std::uint32_t> moved();
};

// The progress state of one platform reading. Thread-safe; the bar is
// called outside the tally's lock, one call at a time, with rising values.
class Checking {
public:
    static Checking over(std::span<const provider::AlbumId> albums, BarCallback bar);
    Checking(const Checking&) = delete;
    Checking& operator=(const Checking&) = delete;
    Checking(Checking&& other) noexcept : bar_(std::move(other.bar_)), tally_(std::move(other.tally_)) {}

    // One page of the album read; `holding` photos listed so far and the
    // platform's reported count (0 when none) set its expected pages when
    // it has none yet.
    void page(provider::AlbumId album, std::uint64_t holding, std::uint64_t reported);
    // The album needs no more pages: expected and read become the larger of
    // its pages read and 1.
    void settle(provider::AlbumId album);
    void files_known(std::uint64_t bytes);
    void file_done(std::uint64_t bytes);
    CheckTally tally() const;

private:
    Checking(CheckTally tally, BarCallback bar) : bar_(std::move(bar)), tally_(std::move(tally)) {}
    template <class F>
    void change(F&& f);

    BarCallback bar_;
    mutable std::mutex mutex_;
    std::mutex calling_;
    CheckTally tally_;
};

}  // namespace zev::upload::survey
