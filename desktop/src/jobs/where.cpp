#include "desktop/src/jobs/where.hpp"

#include <string>

namespace zev {

Where Where::under(const std::filesystem::path& root) {
    return Where{root / "Rosters", root / "Journals", root / "Jobs", root / "Scans", root / "Usage"};
}

std::filesystem::path Where::journal_root(std::span<const std::uint8_t, 33> key) const {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string name = "p256.";
    std::uint32_t bits = 0;
    int held = 0;
    for (std::uint8_t byte : key) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            name += alphabet[(bits >> held) & 0x3F];
        }
    }
    if (held > 0) name += alphabet[(bits << (6 - held)) & 0x3F];
    return journals / name;
}

}  // namespace zev
