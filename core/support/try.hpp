#pragma once

#include <expected>
#include <utility>

// ZEV_TRY(expr): evaluates an std::expected; on failure returns its error from
// the enclosing function (which must return an std::expected whose error type
// can be made from it), otherwise yields the value.
//
//     auto id = ZEV_TRY(json::read_i64(value));
//
// A statement expression; __extension__ keeps -Wpedantic quiet on gcc and clang.
#define ZEV_TRY(...)                                                                      \
    __extension__({                                                                       \
        auto&& zev_try_result_ = (__VA_ARGS__);                                           \
        if (!zev_try_result_) return std::unexpected(std::move(zev_try_result_).error()); \
        std::move(zev_try_result_).value();                                               \
    })

// ZEV_TRY_OR(expr, map): as ZEV_TRY, but returns map(error) on failure, for
// wrapping a lower module's error into this module's.
#define ZEV_TRY_OR(expr, map)                                                                    \
    __extension__({                                                                              \
        auto&& zev_try_result_ = (expr);                                                         \
        if (!zev_try_result_) return std::unexpected((map)(std::move(zev_try_result_).error())); \
        std::move(zev_try_result_).value();                                                      \
    })
