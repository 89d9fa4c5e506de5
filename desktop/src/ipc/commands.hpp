#pragma once

// The command table: every operation the page may call on the back end, in
// the one order both ends share. Each descriptor gives the command's name,
// its documentation, its arguments (snake_case names with the types the
// page sends), its reply type and whether it runs as a task on the worker
// pool. The dispatcher reads arguments from it and the page's bindings are
// generated from it, so a name or key is spelled here only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zev::ipc {

// A type as the table and the transfer declarations spell it: `bool`, `u16`,
// `u32`, `i64`, `f64`, `String`, `JobKey`, `Instant`, `Option<T>` (present,
// may be null), `Vec<T>`, `Map<T>` (an object of string keys), `Json` (any
// value), `Result<T, E>`, `()`, a progress channel `Channel<T>`, or a named
// record or enumeration.
struct Type {
    enum class Kind : std::uint8_t {
        boolean,
        u16,
        u32,
        i64,
        f64,
        string,
        job_key,
        instant,
        unit,
        option,
        vec,
        map,
        json,
        result,
        channel,
        named
    };
    Kind kind = Kind::unit;
    std::string name;        // the named type's name, or the step type of a channel
    std::vector<Type> args;  // Option/Vec/Map: one; Result: two; Channel: the step type

    // Reads the table's notation; the table is constant, so a malformed
    // spelling is a programming fault that stops the process.
    static Type parse(std::string_view text);
    // The notation back, as `parse` reads it.
    std::string spelled() const;
};

struct Arg {
    std::string name;  // snake_case, as declared
    std::string key;   // the lowerCamelCase key the page sends it under
    Type type;
};

struct Command {
    std::string name;
    std::string doc;
    std::vector<Arg> args;
    std::optional<Type> reply;  // none: the command answers JSON null
    bool async = false;
};

// The 103 commands in table order, built once on first use.
std::span<const Command> command_table();

// The table entry named exactly `name` (case-sensitive, whole bytes), or null.
const Command* find_command(std::string_view name);

// "point_size" -> "pointSize"; "hh_mm_ss" -> "hhMmSs".
std::string lower_camel(std::string_view snake);

}  // namespace zev::ipc
