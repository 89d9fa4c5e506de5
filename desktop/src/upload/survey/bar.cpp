/*
 * Turns album pages and file bytes read into one rising per-mille value for the survey's bar.
 * `Checking` applies each change to the tally under a lock, asks `CheckTally::moved` whether the
 * value rose, and calls the bar only if it did. The slower of the two parts sets the value.
 */
#include "desktop/src/upload/survey/bar.hpp"

#include <algorithm>
#include <limits>

namespace zev::upload::survey {

namespace {

// Bytes times 1000 can pass 64 bits, so that product is taken in 128.
__extension__ typedef unsigned __int128 wide;

constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// Compared by subtraction because `a + b` would already have wrapped; the sum stops at the maximum
// instead.
std::uint32_t add32(std::uint32_t a, std::uint32_t b) { return a > max32 - b ? max32 : a + b; }
std::uint64_t add64(std::uint64_t a, std::uint64_t b) { return a > max64 - b ? max64 : a + b; }

}  // namespace

std::optional<std::uint32_t> CheckTally::moved() {
    if (!files) return std::nullopt;
    std::uint32_t expected = 0;
    std::uint32_t read = 0;
    for (const auto& [album, pages] : albums) {
        if (!pages.expected) return std::nullopt;
        expected = add32(expected, *pages.expected);
        // Capped per album, so extra pages in one album cannot stand in for unread pages in
        // another.
        read = add32(read, std::min(pages.read, *pages.expected));
    }
    const std::uint32_t album_part =
        expected == 0 ? 1000U : static_cast<std::uint32_t>(std::uint64_t{std::min(read, expected)} * 1000U / expected);
    const auto [done, of] = *files;
    const std::uint32_t file_part =
        of == 0 ? 1000U : static_cast<std::uint32_t>(static_cast<wide>(std::min(done, of)) * 1000U / of);
    // With 3 of 8 pages (375) and 200 of 400 bytes (500) the value is 375. The 999 keeps the bar
    // short of whole even when both parts are 1000.
    const std::uint32_t value = std::min({album_part, file_part, 999U});
    if (shown && value <= *shown) return std::nullopt;
    shown = value;
    return value;
}

Checking Checking::over(std::span<const provider::AlbumId> albums, BarCallback bar) {
    CheckTally tally;
    // Entering the albums up front makes `moved` hold back until each has a first page or is
    // settled.
    for (provider::AlbumId album : albums) tally.albums.try_emplace(album);
    return Checking(std::move(tally), std::move(bar));
}

template <class F>
void Checking::change(F&& f) {
    // One caller at a time from the change to the bar, so values arrive rising.
    std::lock_guard calling(calling_);
    std::optional<std::uint32_t> value;
    {
        std::lock_guard lock(mutex_);
        f(tally_);
        value = tally_.moved();
    }
    // `mutex_` is free here, so the bar may call `tally()`. `calling_` is still held, so it must
    // not report progress itself.
    if (value && bar_) bar_(SurveyBar{*value, 1000});
}

void Checking::page(provider::AlbumId album, std::uint64_t holding, std::uint64_t reported) {
    change([&](CheckTally& t) {
        auto& pages = t.albums[album];
        pages.read = add32(pages.read, 1);
        if (pages.expected) return;
        if (holding == 0) {
            pages.expected = 1;
            return;
        }
        // Rounded up, plus one more page: 20 held of 45 reported gives 3, so 4 are expected.
        const std::uint64_t full = reported / holding + (reported % holding != 0 ? 1 : 0);
        pages.expected = static_cast<std::uint32_t>(std::min<std::uint64_t>(add64(full, 1), max32));
    });
}

void Checking::settle(provider::AlbumId album) {
    change([&](CheckTally& t) {
        auto& pages = t.albums[album];
        const std::uint32_t n = std::max<std::uint32_t>(pages.read, 1);
        // An album expected to take 4 pages that ended after 3 becomes 3 of 3, and one never read
        // becomes 1 of 1.
        pages.expected = n;
        pages.read = n;
    });
}

void Checking::files_known(std::uint64_t bytes) {
    change([&](CheckTally& t) { t.files = std::pair<std::uint64_t, std::uint64_t>{0, bytes}; });
}

void Checking::file_done(std::uint64_t bytes) {
    change([&](CheckTally& t) {
        // Bytes reported before `files_known` are dropped, and `files_known` starts the count from
        // 0.
        if (t.files) t.files->first = add64(t.files->first, bytes);
    });
}

CheckTally Checking::tally() const {
    std::lock_guard lock(mutex_);
    return tally_;
}

}  // namespace zev::upload::survey
