#pragma once

// Arithmetic that holds at the ends of its range instead of wrapping:
// instants and offsets read from outside (journals, photo stamps), where any
// value may turn up, and counts shown or stored narrower than they are held.

#include <concepts>
#include <cstdint>
#include <limits>

namespace zev::sat {

inline constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();

constexpr std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? max : min;
    return r;
}

constexpr std::int64_t sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? max : min;
    return r;
}

constexpr std::int64_t mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? min : max;
    return r;
}

constexpr std::int64_t abs(std::int64_t a) { return a == min ? max : (a < 0 ? -a : a); }

// |a - b|, held at the maximum.
constexpr std::int64_t distance(std::int64_t a, std::int64_t b) {
    if (a >= b) {
        const auto d = static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b);
        return d > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(d);
    }
    return distance(b, a);
}

// Rounds toward negative infinity; `b` > 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// An unsigned count or instant (bytes, seconds, an index) as a signed
// 64-bit number, held at the maximum.
constexpr std::int64_t signed_of(std::uint64_t n) {
    return n > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(n);
}

// A count held wider than 32 bits, held at the 32-bit maximum.
constexpr std::uint32_t u32(std::uint64_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

// One more, held at the type's maximum.
template <std::integral T>
constexpr T next(T n) {
    return n == std::numeric_limits<T>::max() ? n : static_cast<T>(n + 1);
}

// The sum of two unsigned counts (bytes, milliseconds, files), held at the
// type's maximum.
template <std::unsigned_integral T>
constexpr T plus(T a, T b) {
    T r = 0;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<T>::max() : r;
}

// Minutes of a UTC offset as milliseconds.
constexpr std::int64_t minutes_ms(std::int32_t minutes) { return static_cast<std::int64_t>(minutes) * 60'000; }

}  // namespace zev::sat
