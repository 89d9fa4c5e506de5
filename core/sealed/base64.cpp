/*
 * Turns bytes into base64 text and back, three bytes to four symbols, through a 24-bit group built
 * by shifts. Both directions rest on one alphabet: encoding indexes it, decoding uses a reverse
 * table made from it at compile time. Decoding settles symbols, padding and length before it
 * writes a byte; the unused bits of the last symbol are checked at the end.
 */
#include "core/sealed/base64.hpp"

#include <fmt/format.h>

#include <array>

namespace zev::sealed {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Symbol values stop at 63, so this marker cannot clash with one.
constexpr std::uint8_t no_symbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = no_symbol;
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> symbol_value = make_table();

}  // namespace

// `number_` is a length for invalid_length and an offset for the two symbol kinds. The byte prints
// as a decimal number, so a misplaced "=" reads as symbol 61.
std::string Base64Error::message() const {
    switch (kind_) {
        case Kind::invalid_symbol:
            return fmt::format("Invalid symbol {}, offset {}.", byte_, number_);
        case Kind::invalid_length:
            return fmt::format("Invalid input length: {}", number_);
        case Kind::invalid_last_symbol:
            return fmt::format("Invalid last symbol {}, offset {}.", byte_, number_);
        case Kind::invalid_padding:
            return "Invalid padding";
    }
    return "Invalid padding";
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(alphabet[(group >> 6) & 63]);
        out.push_back(alphabet[group & 63]);
    }
    std::size_t left = bytes.size() - i;
    // One byte fills 8 of the 12 bits in two symbols. The other four stay zero, which
    // decode_base64 insists on: 0x41 becomes "QQ==".
    if (left == 1) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out += "==";
    } else if (left == 2) {
        std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(alphabet[(group >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text) {
    // Where padding starts: the first "=", which may only be followed by more "=".
    std::size_t data_length = text.find('=');
    if (data_length == std::string_view::npos) data_length = text.size();
    for (std::size_t i = 0; i < data_length; ++i) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        // With this check done for the whole data part, the lookups further down need none.
        if (symbol_value[byte] == no_symbol) return std::unexpected(Base64Error::invalid_symbol(byte, i));
    }
    for (std::size_t i = data_length; i < text.size(); ++i) {
        // The error names the first "=", not the byte after it: "QQ=A" is refused at offset 2.
        if (text[i] != '=') return std::unexpected(Base64Error::invalid_symbol('=', data_length));
    }
    const std::size_t in_last_group = data_length % 4;
    const std::size_t padding = text.size() - data_length;
    if (padding > 0 && in_last_group < 2) return std::unexpected(Base64Error::invalid_symbol('=', data_length));
    // One symbol over carries 6 bits, too few for a byte.
    if (in_last_group == 1) return std::unexpected(Base64Error::invalid_length(text.size()));
    // Padding is required, not optional: "QQ" (2 + 0) and "QQ===" (2 + 3) both miss four.
    if (in_last_group == 0 ? padding != 0 : in_last_group + padding != 4)
        return std::unexpected(Base64Error::invalid_padding());

    std::vector<std::uint8_t> out;
    out.reserve(data_length / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= data_length; i += 4) {
        std::uint32_t group = (std::uint32_t{symbol_value[static_cast<std::uint8_t>(text[i])]} << 18) |
                              (std::uint32_t{symbol_value[static_cast<std::uint8_t>(text[i + 1])]} << 12) |
                              (std::uint32_t{symbol_value[static_cast<std::uint8_t>(text[i + 2])]} << 6) |
                              symbol_value[static_cast<std::uint8_t>(text[i + 3])];
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    if (in_last_group >= 2) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < in_last_group; ++k)
            group |= std::uint32_t{symbol_value[static_cast<std::uint8_t>(text[i + k])]} << (18 - 6 * k);
        // Bits of the last symbol that no output byte takes must be zero.
        const std::size_t last = i + in_last_group - 1;
        // Two symbols give one byte, so the low 16 bits must be zero; three give two bytes, so the
        // low 8 must. "QQ==" makes 0x410000 and passes; "QR==" makes 0x411000 and is refused at
        // offset 1.
        const std::uint32_t stray_mask = in_last_group == 2 ? 0x00FFFF : 0x0000FF;
        if ((group & stray_mask) != 0)
            return std::unexpected(Base64Error::invalid_last_symbol(static_cast<std::uint8_t>(text[last]), last));
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (in_last_group == 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
    }
    return out;
}

}  // namespace zev::sealed
