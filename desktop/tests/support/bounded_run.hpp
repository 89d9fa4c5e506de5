#pragma once

// Runs a piece of work in a child process with its memory watched, so a test
// can show that hostile input is refused or handled within a bound instead of
// making the process allocate what the input declares.

#include <cstdint>
#include <functional>

namespace zev::testing {

struct BoundedRun {
    bool finished = false;          // the child ran the work to its end (not killed, not out of memory)
    bool answered = false;          // the work answered true
    std::uint64_t peak_growth = 0;  // bytes the child's peak resident size grew by while working
};

// Forks; the child runs `work` with its address space held to `limit` bytes
// (in builds without AddressSanitizer, whose shadow memory needs far more
// address space; there the peak resident growth is the only measure) and
// reports how it ended.
BoundedRun run_bounded(std::uint64_t limit, const std::function<bool()>& work);

}  // namespace zev::testing
