#pragma once

// The transfer types the page and the back end share, declared once in
// desktop/src/ipc/contract/*.def (all.def includes every file). This header
// reads those declarations twice:
//
// - at compile time, as one struct per type in `zev::ipc::contract` holding a
//   constant per key or word (`contract::Kept::hidden` is a key whose text is
//   "hidden"), so a writer that spells its keys through them stops compiling
//   when a declaration renames or drops the key;
// - at run time, as the table of declarations (`declarations()`) that the
//   dispatcher checks arguments and replies against and from which the
//   page's TypeScript types are generated.
//
// The declaration lines, one per line:
//   ZEV_RECORD(Name, "doc") ... ZEV_END_RECORD(Name)
//     ZEV_FIELD(Name, key, "Type", "doc")      a key always written
//     ZEV_OPTIONAL(Name, key, "Type", "doc")   a key that may be absent
//     ZEV_FIELD_AS(Name, ident, "key", "Type", "doc")   a key always written whose
//       text is no C++ name ("new"): `ident` is the constant's name
//   ZEV_ENUM(Name, "doc") ... ZEV_END_ENUM(Name)
//     ZEV_WORD(Name, ident, "word", "doc")     a unit word: "word" (or {"word":null})
//     ZEV_VARIANT(Name, ident, "word", "Payload", "doc")   {"word": payload}
//   ZEV_UNION(Name, "tag", "doc") ... ZEV_END_UNION(Name)
//     ZEV_CASE(Name, ident, "word", "RecordName", "doc")  the record's keys beside "tag": "word"
//   ZEV_ALIAS(Name, "Type", "doc")             a name for another type (`Json`: free-form)
// Types use the command table's notation (`Type::parse`).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/ipc/commands.hpp"

namespace zev::ipc::contract {

// A key of record `R`, as the page sees it.
template <class R>
struct Key {
    std::string_view text;
    constexpr operator std::string_view() const { return text; }
};

// A word of enumeration or union `E`.
template <class E>
struct Word {
    std::string_view text;
    constexpr operator std::string_view() const { return text; }
};

#define ZEV_RECORD(Name, doc) struct Name {
#define ZEV_FIELD(Name, key, type, doc) static constexpr Key<Name> key{#key};
#define ZEV_FIELD_AS(Name, ident, key, type, doc) static constexpr Key<Name> ident{key};
#define ZEV_OPTIONAL(Name, key, type, doc) static constexpr Key<Name> key{#key};
#define ZEV_END_RECORD(Name) \
    }                        \
    ;
#define ZEV_ENUM(Name, doc) struct Name {
#define ZEV_WORD(Name, ident, word, doc) static constexpr Word<Name> ident{word};
#define ZEV_VARIANT(Name, ident, word, payload, doc) static constexpr Word<Name> ident{word};
#define ZEV_END_ENUM(Name) \
    }                      \
    ;
#define ZEV_UNION(Name, tag, doc) \
    struct Name {                 \
        static constexpr Key<Name> tag_key{tag};
#define ZEV_CASE(Name, ident, word, record, doc) static constexpr Word<Name> ident{word};
#define ZEV_END_UNION(Name) \
    }                       \
    ;
#define ZEV_ALIAS(Name, type, doc) \
    struct Name {};
#include "desktop/src/ipc/contract/all.def"

// The run-time table.
struct Field {
    std::string key;
    ipc::Type type;
    bool optional = false;  // the key may be absent
    std::string doc;
};

// A word of an enumeration (`payload` set for a variant), or a case of a
// union (`payload` the case's record).
struct Choice {
    std::string ident;
    std::string word;
    std::optional<ipc::Type> payload;
    std::string doc;
};

struct Declaration {
    enum class Kind : std::uint8_t { record, enumeration, tagged_union, alias };
    Kind kind = Kind::record;
    std::string name;
    std::string doc;
    std::string tag;  // a union's tag key
    std::vector<Field> fields;
    std::vector<Choice> choices;
    std::optional<ipc::Type> alias;
};

// Every declaration in all.def's order, built once. A malformed file (an end
// line that closes another declaration, a line outside its declaration, a
// name declared twice) is a programming fault that stops the process.
std::span<const Declaration> declarations();
const Declaration* find_declaration(std::string_view name);

// The names that `types` (and the declarations they reach) use without a
// declaration, each once, in the order first met.
std::vector<std::string> undeclared(std::span<const ipc::Type> types);

// Checks `v` against `type`. `Reading` is the page's side: an absent
// `Option` key and a null optional key read as none. `Writing` holds a
// reply to its declaration: every `ZEV_FIELD` key is there. The fault is the
// strict reader's own detail ("missing field `x`", "invalid type: ...",
// "unknown variant ...").
enum class Direction : std::uint8_t { reading, writing };
std::optional<json::Error> check(const json::Value& v, const ipc::Type& type, Direction direction);
// The same against one declaration (the named types it reaches are looked up).
std::optional<json::Error> check(const json::Value& v, const Declaration& declaration, Direction direction);

// The word of a checked enumeration value: its text, or the one member's name
// of its object form.
std::string_view word_of(const json::Value& v);

}  // namespace zev::ipc::contract
