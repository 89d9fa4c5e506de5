// Writes the back end's side of the transfer declarations: one C++ type per
// declaration of desktop/src/ipc/contract/*.def, with its writer and reader,
//   zev-wire OUT_DIR   (writes OUT_DIR/wire/types.hpp, records.hpp and records.cpp)
// "wire/types.hpp" holds the types alone, so core, below the library of the
// writers, can make the records it hands up; "wire/records.hpp" adds the
// writers and readers. The build runs it before any library that includes
// either, so
// a record is declared once: renaming a key in its .def renames the member a
// writer fills, and a key added or retyped there stops every writer that
// builds the record with designated initializers.
//
// - a record is a struct whose members are its keys in declared order
//   (`ZEV_FIELD_AS` gives the member its C++ name), each value-initialised
//   (zero, empty or the first word) where a maker leaves it out, an
//   `Option<T>` key or a `ZEV_OPTIONAL` key a `std::optional`; a record or a union also names
//   itself in `type_name`, so an event's payload type names its event;
// - an enumeration of words is an `enum class` of its identifiers;
// - a union is a struct holding one of its cases (`which()`, `get<Case>()`),
//   made by one function per case named as the case;
// - `to_json` writes each as the page reads it (keys in declared order, an
//   absent `ZEV_OPTIONAL` key left out, a record without keys as null);
//   `read<T>` reads what the page sends, with the strict reader's faults;
// - `append_json` writes the same text as `json::write_compact(to_json(v))`
//   straight onto the end of a text, without the tree between.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/ipc/commands.hpp"

namespace {

using zev::ipc::Type;

struct Field {
    std::string ident;
    std::string key;
    Type type;
    bool optional = false;
};

struct Choice {
    std::string ident;
    std::string word;
    std::optional<std::string> record;
};

struct Decl {
    enum class Kind { record, enumeration, tagged_union } kind = Kind::record;
    std::string name;
    std::string tag;
    std::vector<Field> fields;
    std::vector<Choice> choices;
};

std::vector<Decl> table;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "zev-wire: %s\n", what.c_str());
    std::exit(1);
}

void begin(Decl::Kind kind, std::string name, std::string tag = {}) {
    Decl d;
    d.kind = kind;
    d.name = std::move(name);
    d.tag = std::move(tag);
    table.push_back(std::move(d));
}

void build() {
    using K = Decl::Kind;
#define ZEV_RECORD(Name, doc) begin(K::record, #Name);
#define ZEV_FIELD(Name, key, type, doc) table.back().fields.push_back({#key, #key, Type::parse(type), false});
#define ZEV_FIELD_AS(Name, ident, key, type, doc) \
    table.back().fields.push_back({#ident, key, Type::parse(type), false});
#define ZEV_OPTIONAL(Name, key, type, doc) table.back().fields.push_back({#key, #key, Type::parse(type), true});
#define ZEV_END_RECORD(Name)
#define ZEV_ENUM(Name, doc) begin(K::enumeration, #Name);
#define ZEV_WORD(Name, ident, word, doc) table.back().choices.push_back({#ident, word, std::nullopt});
#define ZEV_VARIANT(Name, ident, word, payload, doc) fail("an enumeration word with content is not written: " #Name);
#define ZEV_END_ENUM(Name)
#define ZEV_UNION(Name, tag, doc) begin(K::tagged_union, #Name, tag);
#define ZEV_CASE(Name, ident, word, record, doc) table.back().choices.push_back({#ident, word, record});
#define ZEV_END_UNION(Name)
#define ZEV_ALIAS(Name, type, doc) fail("an alias is not written: " #Name);
#include "desktop/src/ipc/contract/all.def"
}

std::map<std::string, const Decl*> by_name;

const Decl& decl(const std::string& name) {
    auto it = by_name.find(name);
    if (it == by_name.end()) fail("no declaration of `" + name + "`");
    return *it->second;
}

// The C++ spelling of a declared type.
std::string cpp(const Type& t) {
    using TK = Type::Kind;
    switch (t.kind) {
        case TK::boolean:
            return "bool";
        case TK::u16:
            return "std::uint16_t";
        case TK::u32:
            return "std::uint32_t";
        case TK::i64:
        case TK::job_key:
        case TK::instant:
            return "std::int64_t";
        case TK::f64:
            return "double";
        case TK::string:
            return "std::string";
        case TK::option:
            return "std::optional<" + cpp(t.args[0]) + ">";
        case TK::vec:
            return "std::vector<" + cpp(t.args[0]) + ">";
        case TK::map:
            return "std::vector<std::pair<std::string, " + cpp(t.args[0]) + ">>";
        case TK::json:
            return "json::Out";
        case TK::named:
            decl(t.name);
            return "::zev::wire::" + t.name;
        case TK::unit:
        case TK::result:
        case TK::channel:
            break;
    }
    fail("a transfer type no record holds: " + t.spelled());
}

// A member's type: an optional key holds its value type once.
std::string member_type(const Field& f) {
    if (f.optional && f.type.kind != Type::Kind::option) return "std::optional<" + cpp(f.type) + ">";
    return cpp(f.type);
}

// An expression reading one JSON value of `t` as a callable `(const json::Value&) -> json::Result<T>`.
std::string reader(const Type& t) {
    using TK = Type::Kind;
    switch (t.kind) {
        case TK::boolean:
            return "json::read_bool";
        case TK::u16:
            return "json::read_u16";
        case TK::u32:
            return "json::read_u32";
        case TK::i64:
        case TK::job_key:
        case TK::instant:
            return "json::read_i64";
        case TK::f64:
            return "json::read_f64";
        case TK::string:
            return "json::read_string";
        case TK::json:
            return "read_any";
        case TK::named:
            return "read<" + cpp(t) + ">";
        case TK::vec:
            return "[](const json::Value& v) { return json::read_array(v, " + reader(t.args[0]) + "); }";
        case TK::option:
            return "[](const json::Value& v) { return read_option<" + cpp(t.args[0]) + ">(v, " + reader(t.args[0]) +
                   "); }";
        case TK::map:
            return "[](const json::Value& v) { return read_map<" + cpp(t.args[0]) + ">(v, " + reader(t.args[0]) +
                   "); }";
        case TK::unit:
        case TK::result:
        case TK::channel:
            break;
    }
    fail("a transfer type no record holds: " + t.spelled());
}

// The declarations a type needs complete where it is a member: those it
// names outside a list or a map (`hard`), and those inside one, which a list
// may hold before they are complete but which the record's inline code
// (moves, comparisons, the union's makers) needs complete all the same, so
// they come first unless the record is inside them (a list of itself).
void strong(const Type& t, bool inside_list, std::vector<std::pair<std::string, bool>>& out) {
    const bool list = inside_list || t.kind == Type::Kind::vec || t.kind == Type::Kind::map;
    if (t.kind == Type::Kind::named) out.emplace_back(t.name, !inside_list);
    for (const Type& a : t.args) strong(a, list, out);
}

std::vector<std::pair<std::string, bool>> needs(const Decl& d) {
    std::vector<std::pair<std::string, bool>> out;
    for (const Field& f : d.fields) strong(f.type, false, out);
    for (const Choice& c : d.choices) {
        if (c.record) out.emplace_back(*c.record, true);
    }
    return out;
}

std::vector<const Decl*> ordered;

// The declarations the page sends: those the commands' arguments reach. Only
// these are given readers.
std::set<std::string> readable;

void reach(const Type& t) {
    if (t.kind == Type::Kind::named && readable.insert(t.name).second) {
        const Decl& d = decl(t.name);
        for (const Field& f : d.fields) reach(f.type);
        for (const Choice& c : d.choices) {
            if (c.record) reach(Type::parse(*c.record));
        }
    }
    for (const Type& a : t.args) reach(a);
}

void visit(const Decl& d, std::set<std::string>& done, std::set<std::string>& open) {
    if (done.count(d.name)) return;
    if (!open.insert(d.name).second) fail("a declaration holds itself: " + d.name);
    for (const auto& [n, hard] : needs(d)) {
        if (!hard && open.count(n)) continue;
        visit(decl(n), done, open);
    }
    open.erase(d.name);
    done.insert(d.name);
    ordered.push_back(&d);
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The C++ literal of `text` as a JSON string, followed by `tail`: the
// declarations' keys and words are plain ASCII, written as they stand.
std::string json_literal(std::string_view text, std::string_view tail = {}) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e || c == '"' || c == '\\')
            fail("a key or word that is not plain text: " + std::string(text));
    }
    return quoted("\"" + std::string(text) + "\"" + std::string(tail));
}

std::string pascal(std::string_view ident) {
    std::string out;
    bool up = true;
    for (char c : ident) {
        if (c == '_') {
            up = true;
            continue;
        }
        out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        up = false;
    }
    return out;
}

const Decl& case_record(const Decl& u, const Choice& c) {
    const Decl& r = decl(*c.record);
    if (r.kind != Decl::Kind::record) fail("a union case that is not a record: " + u.name + "::" + c.ident);
    return r;
}

void write_types(std::ostream& h) {
    h << "#pragma once\n// Generated by zev-wire from desktop/src/ipc/contract/*.def; do not edit.\n\n"
         "#include <cstdint>\n#include <optional>\n#include <string>\n#include <string_view>\n"
         "#include <utility>\n#include <variant>\n#include <vector>\n\n#include \"core/json/strict.hpp\"\n\n"
         "namespace zev::wire {\n\n";
    for (const Decl& d : table) {
        if (d.kind != Decl::Kind::enumeration) h << "struct " << d.name << ";\n";
    }
    h << "\n";
    for (const Decl* d : ordered) {
        if (d->kind == Decl::Kind::enumeration) {
            h << "enum class " << d->name << " : std::uint8_t {";
            for (std::size_t i = 0; i < d->choices.size(); ++i) h << (i ? ", " : " ") << d->choices[i].ident;
            h << " };\n";
        } else if (d->kind == Decl::Kind::record) {
            h << "struct " << d->name << " {\n    static constexpr std::string_view type_name = " << quoted(d->name)
              << ";\n";
            // A list starts empty by itself, and is left without `{}`: a list
            // of a record declared further down (a menu's entries hold menus)
            // may not be value-initialised before its element is complete.
            for (const Field& f : d->fields) {
                const std::string type = member_type(f);
                h << "    " << type << " " << f.ident << (type.starts_with("std::vector<") ? ";\n" : "{};\n");
            }
            h << "    friend bool operator==(const " << d->name << "&, const " << d->name << "&) = default;\n};\n";
        } else {
            h << "struct " << d->name << " {\n    static constexpr std::string_view type_name = " << quoted(d->name)
              << ";\n    enum class Case : std::uint8_t {";
            for (std::size_t i = 0; i < d->choices.size(); ++i) h << (i ? ", " : " ") << d->choices[i].ident;
            h << " };\n    std::variant<";
            for (std::size_t i = 0; i < d->choices.size(); ++i) h << (i ? ", " : "") << *d->choices[i].record;
            h << "> arm_;\n";
            for (std::size_t i = 0; i < d->choices.size(); ++i) {
                const Choice& c = d->choices[i];
                const bool empty = case_record(*d, c).fields.empty();
                h << "    static " << d->name << " " << c.ident << "(";
                if (!empty) h << *c.record << " value";
                h << ") { return {decltype(arm_)(std::in_place_index<" << i << ">"
                  << (empty ? "" : ", std::move(value)") << ")}; }\n";
            }
            h << "    Case which() const { return static_cast<Case>(arm_.index()); }\n"
                 "    template <Case C>\n    const auto& get() const { return "
                 "std::get<static_cast<std::size_t>(C)>(arm_); }\n"
                 "    template <Case C>\n    auto& get() { return std::get<static_cast<std::size_t>(C)>(arm_); }\n"
              << "    friend bool operator==(const " << d->name << "&, const " << d->name << "&) = default;\n};\n";
        }
    }
    h << "\n}  // namespace zev::wire\n";
}

void write_header(std::ostream& h) {
    h << "#pragma once\n// Generated by zev-wire from desktop/src/ipc/contract/*.def; do not edit.\n\n"
         "#include \"wire/types.hpp\"\n\nnamespace zev::wire {\n\n"
         "// Writing.\n"
         "inline json::Out to_json(bool v) { return json::Out(v); }\n"
         "inline json::Out to_json(std::uint16_t v) { return json::Out(v); }\n"
         "inline json::Out to_json(std::uint32_t v) { return json::Out(v); }\n"
         "inline json::Out to_json(std::int64_t v) { return json::Out(v); }\n"
         "inline json::Out to_json(double v) { return json::Out(v); }\n"
         "inline json::Out to_json(const std::string& v) { return json::Out(v); }\n"
         "inline json::Out to_json(std::string&& v) { return json::Out(std::move(v)); }\n"
         "inline json::Out to_json(const json::Out& v) { return v; }\n"
         "inline json::Out to_json(json::Out&& v) { return std::move(v); }\n";
    // A value handed over whole (a temporary, or one moved in) gives up its
    // strings and lists to what is written rather than having them copied.
    for (const Decl& d : table) {
        if (d.kind == Decl::Kind::enumeration) {
            h << "std::string_view word(" << d.name << " v);\njson::Out to_json(" << d.name << " v);\n";
        } else {
            h << "json::Out to_json(const " << d.name << "& v);\njson::Out to_json(" << d.name << "&& v);\n";
        }
    }
    h << "\n// Writing text: each appends what `json::write_compact(to_json(v))` gives.\n"
         "void append_json(std::string& out, std::string_view v);\n"
         "inline void append_json(std::string& out, const std::string& v) { append_json(out, std::string_view(v)); }\n"
         "inline void append_json(std::string& out, bool v) { out += v ? \"true\" : \"false\"; }\n"
         "void append_json(std::string& out, std::uint16_t v);\n"
         "void append_json(std::string& out, std::uint32_t v);\n"
         "void append_json(std::string& out, std::int64_t v);\n"
         "void append_json(std::string& out, double v);\n"
         "void append_json(std::string& out, const json::Out& v);\n";
    for (const Decl& d : table) {
        if (d.kind == Decl::Kind::enumeration)
            h << "void append_json(std::string& out, " << d.name << " v);\n";
        else
            h << "void append_json(std::string& out, const " << d.name << "& v);\n";
    }
    h << "template <class T>\njson::Out to_json(const std::optional<T>& v) { return v ? to_json(*v) : "
         "json::Out(nullptr); }\n"
         "template <class T>\njson::Out to_json(std::optional<T>&& v) { return v ? to_json(std::move(*v)) : "
         "json::Out(nullptr); }\n"
         "template <class T>\njson::Out to_json(const std::vector<T>& v) {\n"
         "    json::Out out = json::Out::array();\n    out.get_ref<json::Out::array_t&>().reserve(v.size());\n"
         "    for (const T& item : v) out.push_back(to_json(item));\n"
         "    return out;\n}\n"
         "template <class T>\njson::Out to_json(std::vector<T>&& v) {\n"
         "    json::Out out = json::Out::array();\n    out.get_ref<json::Out::array_t&>().reserve(v.size());\n"
         "    for (T& item : v) out.push_back(to_json(std::move(item)));\n"
         "    return out;\n}\n"
         "template <class T>\njson::Out to_json(const std::vector<std::pair<std::string, T>>& v) {\n"
         "    json::Out out = json::Out::object();\n    out.get_ref<json::Out::object_t&>().reserve(v.size());\n"
         "    for (const auto& [key, item] : v) out[key] = to_json(item);\n"
         "    return out;\n}\n"
         "template <class T>\njson::Out to_json(std::vector<std::pair<std::string, T>>&& v) {\n"
         "    json::Out out = json::Out::object();\n    out.get_ref<json::Out::object_t&>().reserve(v.size());\n"
         "    for (auto& [key, item] : v) out[key] = to_json(std::move(item));\n"
         "    return out;\n}\n"
         "template <class T>\nvoid append_json(std::string& out, const std::optional<T>& v);\n"
         "template <class T>\nvoid append_json(std::string& out, const std::vector<T>& v);\n"
         "template <class T>\nvoid append_json(std::string& out, const std::vector<std::pair<std::string, T>>& v);\n"
         "template <class T>\nvoid append_json(std::string& out, const std::optional<T>& v) {\n"
         "    if (v)\n        append_json(out, *v);\n    else\n        out += \"null\";\n}\n"
         "template <class T>\nvoid append_json(std::string& out, const std::vector<T>& v) {\n"
         "    out += '[';\n    for (std::size_t i = 0; i < v.size(); ++i) {\n"
         "        if (i > 0) out += ',';\n        append_json(out, v[i]);\n    }\n    out += ']';\n}\n"
         "// A map is written through its tree: a key given twice is written once,\n"
         "// where it first stood, with the last value.\n"
         "template <class T>\nvoid append_json(std::string& out, const std::vector<std::pair<std::string, T>>& v) {\n"
         "    json::append_compact(out, to_json(v));\n}\n"
         "// The text of `v` appended to `out`; where the compact writer would throw,\n"
         "// this throws the same and leaves `out` as it was.\n"
         "template <class T>\nvoid append(std::string& out, const T& v) {\n"
         "    const std::size_t before = out.size();\n    try {\n        append_json(out, v);\n"
         "    } catch (...) {\n        out.resize(before);\n        throw;\n    }\n}\n"
         "template <class T>\nstd::string write(const T& v) { return json::write_compact(to_json(v)); }\n\n"
         "// Reading: a declared type from what the page sent.\n"
         "template <class T>\njson::Result<T> read(const json::Value& v);\n";
    for (const Decl& d : table) {
        if (readable.count(d.name)) h << "template <>\njson::Result<" << d.name << "> read(const json::Value& v);\n";
    }
    h << "\n}  // namespace zev::wire\n";
}

void write_source(std::ostream& s) {
    s << "// Generated by zev-wire from desktop/src/ipc/contract/*.def; do not edit.\n"
         "#include \"wire/records.hpp\"\n\n#include <array>\n#include <charconv>\n#include <fmt/format.h>\n\n"
         "namespace zev::wire {\nnamespace {\n\n"
         "template <class T>\nusing R = json::Result<T>;\n\n"
         "json::Out read_any_out(const json::Value& v) {\n"
         "    switch (v.kind()) {\n"
         "        case json::Kind::null: return json::Out(nullptr);\n"
         "        case json::Kind::boolean: return json::Out(v.as_bool());\n"
         "        case json::Kind::negative: return json::Out(v.as_negative());\n"
         "        case json::Kind::unsigned_integer: return json::Out(v.as_unsigned());\n"
         "        case json::Kind::floating: return json::Out(v.as_double());\n"
         "        case json::Kind::string: return json::Out(v.as_string());\n"
         "        case json::Kind::array: {\n"
         "            json::Out out = json::Out::array();\n"
         "            for (const json::Value& item : v.items()) out.push_back(read_any_out(item));\n"
         "            return out;\n        }\n"
         "        case json::Kind::object: break;\n    }\n"
         "    json::Out out = json::Out::object();\n"
         "    for (const json::Member& m : v.members()) out[m.key] = read_any_out(m.value);\n"
         "    return out;\n}\n"
         "[[maybe_unused]] R<json::Out> read_any(const json::Value& v) { return read_any_out(v); }\n\n"
         "template <class T, class F>\n[[maybe_unused]] R<std::optional<T>> read_option(const json::Value& v, F&& "
         "read) {\n"
         "    if (v.is_null()) return std::optional<T>{};\n    auto value = read(v);\n"
         "    if (!value) return std::unexpected(std::move(value).error());\n"
         "    return std::optional<T>{std::move(*value)};\n}\n\n"
         "template <class T, class F>\n[[maybe_unused]] R<std::vector<std::pair<std::string, T>>> read_map(const "
         "json::Value& v, F&& read) {\n"
         "    if (!v.is_object()) return std::unexpected(json::invalid_type(v, \"a map\"));\n"
         "    std::vector<std::pair<std::string, T>> out;\n"
         "    for (const json::Member& m : v.members()) {\n        auto value = read(m.value);\n"
         "        if (!value) return std::unexpected(std::move(value).error());\n"
         "        out.emplace_back(m.key, std::move(*value));\n    }\n    return out;\n}\n\n"
         "// A word's index: its text, or an object of one member named by it with a null value.\n"
         "[[maybe_unused]] R<std::size_t> read_word(const json::Value& v, std::span<const std::string_view> words) {\n"
         "    auto index_of = [&](std::string_view name) -> R<std::size_t> {\n"
         "        for (std::size_t i = 0; i < words.size(); ++i) {\n            if (words[i] == name) return i;\n      "
         "  }\n"
         "        return std::unexpected(json::Error::custom(\n"
         "            fmt::format(\"unknown variant `{}`, expected {}\", name, json::one_of(words))));\n    };\n"
         "    if (v.is_string()) return index_of(v.as_string());\n"
         "    if (v.is_object()) {\n        const auto members = v.members();\n"
         "        if (members.size() != 1)\n"
         "            return std::unexpected(json::Error::custom(\"invalid value: map, expected map with a single "
         "key\"));\n"
         "        auto index = index_of(members[0].key);\n        if (!index) return index;\n"
         "        if (!members[0].value.is_null()) return std::unexpected(json::invalid_type(members[0].value, \"unit "
         "variant\"));\n"
         "        return index;\n    }\n"
         "    return std::unexpected(json::invalid_type(v, \"string or map\"));\n}\n\n"
         "// The members of a union's case: the object itself, or an array of the tag\n"
         "// word and the case's fields in declared order.\n"
         "struct Tagged {\n    std::size_t index = 0;\n    json::Value fields;\n};\n"
         "[[maybe_unused]] R<Tagged> read_tagged(const json::Value& v, std::string_view name, std::string_view tag,\n"
         "                      std::span<const std::string_view> words, std::span<const std::size_t> sizes) {\n"
         "    const std::string what = fmt::format(\"enum {}\", name);\n"
         "    if (v.is_array()) {\n        const auto items = v.items();\n"
         "        if (items.empty()) return std::unexpected(json::Error::custom(\"invalid length 0, expected tag\"));\n"
         "        auto index = json::read_variant(items[0], words, what);\n"
         "        if (!index) return std::unexpected(std::move(index).error());\n"
         "        const std::size_t want = sizes[*index];\n        const std::size_t given = items.size() - 1;\n"
         "        if (given > want) {\n            return std::unexpected(json::Error::custom(fmt::format(\n"
         "                \"invalid length {}, expected {} element{} in sequence\", given, want, want == 1 ? \"\" : "
         "\"s\")));\n"
         "        }\n"
         "        return Tagged{*index, json::Value::array(std::vector<json::Value>(items.begin() + 1, "
         "items.end()))};\n    }\n"
         "    if (!v.is_object()) return std::unexpected(json::invalid_type(v, fmt::format(\"internally tagged enum "
         "{}\", name)));\n"
         "    const json::Value* found = nullptr;\n"
         "    for (const json::Member& m : v.members()) {\n        if (m.key != tag) continue;\n"
         "        if (found) return std::unexpected(json::Error::custom(fmt::format(\"duplicate field `{}`\", tag)));\n"
         "        found = &m.value;\n    }\n"
         "    if (!found) return std::unexpected(json::Error::custom(fmt::format(\"missing field `{}`\", tag)));\n"
         "    auto index = json::read_variant(*found, words, what);\n"
         "    if (!index) return std::unexpected(std::move(index).error());\n"
         "    return Tagged{*index, v};\n}\n\n";
    // Field writers and readers per record.
    for (const Decl& d : table) {
        if (d.kind != Decl::Kind::record) continue;
        // A record's keys are distinct, so each is put after the last
        // without looking for it among those put before.
        std::set<std::string> keys;
        for (const Field& f : d.fields)
            if (!keys.insert(f.key).second) fail("a key held twice: " + d.name + "::" + f.key);
        s << "[[maybe_unused]] void append_members_" << d.name
          << "([[maybe_unused]] std::string& out, [[maybe_unused]] const " << d.name
          << "& v, [[maybe_unused]] bool more) {\n";
        for (const Field& f : d.fields) {
            const std::string indent = f.optional ? "        " : "    ";
            if (f.optional) s << "    if (v." << f.ident << ") {\n";
            s << indent << "if (more) out += ',';\n"
              << indent << "more = true;\n"
              << indent << "out += " << json_literal(f.key, ":") << ";\n"
              << indent << "append_json(out, " << (f.optional ? "*v." : "v.") << f.ident << ");\n";
            if (f.optional) s << "    }\n";
        }
        s << "}\n";
        s << "template <class V>\n[[maybe_unused]] void put_" << d.name
          << "([[maybe_unused]] json::Out& out, [[maybe_unused]] V&& v) {\n";
        if (!d.fields.empty()) s << "    auto& members = out.get_ref<json::Out::object_t&>();\n";
        for (const Field& f : d.fields) {
            if (f.optional)
                s << "    if (v." << f.ident << ") members.emplace_back(" << quoted(f.key)
                  << ", to_json(*std::forward<V>(v)." << f.ident << "));\n";
            else
                s << "    members.emplace_back(" << quoted(f.key) << ", to_json(std::forward<V>(v)." << f.ident
                  << "));\n";
        }
        s << "}\n";
        if (!readable.count(d.name)) continue;
        s << "R<" << d.name << "> take_" << d.name << "(const json::Value& v, std::string_view name) {\n";
        s << "    static constexpr std::array<std::string_view, " << d.fields.size() << "> keys = {";
        for (std::size_t i = 0; i < d.fields.size(); ++i) s << (i ? ", " : "") << quoted(d.fields[i].key);
        s << "};\n    auto record = json::Record::open(v, name, keys);\n"
             "    if (!record) return std::unexpected(std::move(record).error());\n    "
          << d.name << " out;\n";
        for (const Field& f : d.fields) {
            const bool opt = f.optional || f.type.kind == Type::Kind::option;
            const Type& inner = f.type.kind == Type::Kind::option ? f.type.args[0] : f.type;
            s << "    {\n        auto value = record->" << (opt ? "optional" : "required") << "(" << quoted(f.key)
              << ", " << reader(inner) << ");\n"
              << "        if (!value) return std::unexpected(std::move(value).error());\n"
              << "        out." << f.ident << " = std::move(*value);\n    }\n";
        }
        s << "    return out;\n}\n";
    }
    s << "\n}  // namespace\n\n";
    s << "// Text with nothing to escape is written as it stands; any other goes\n"
         "// through the compact writer, which escapes it or refuses it.\n"
         "void append_json(std::string& out, std::string_view v) {\n"
         "    for (char c : v) {\n"
         "        const auto u = static_cast<unsigned char>(c);\n"
         "        if (u < 0x20 || u > 0x7f || c == '\"' || c == '\\\\') {\n"
         "            json::append_compact(out, json::Out(std::string(v)));\n"
         "            return;\n        }\n    }\n"
         "    out += '\"';\n    out += v;\n    out += '\"';\n}\n"
         "namespace {\ntemplate <class N>\nvoid append_number(std::string& out, N v) {\n"
         "    char digits[24];\n    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;\n"
         "    out.append(digits, end);\n}\n}  // namespace\n"
         "void append_json(std::string& out, std::uint16_t v) { append_number(out, v); }\n"
         "void append_json(std::string& out, std::uint32_t v) { append_number(out, v); }\n"
         "void append_json(std::string& out, std::int64_t v) { append_number(out, v); }\n"
         "void append_json(std::string& out, double v) { json::append_compact(out, json::Out(v)); }\n"
         "void append_json(std::string& out, const json::Out& v) { json::append_compact(out, v); }\n\n";
    for (const Decl& d : table) {
        if (d.kind == Decl::Kind::enumeration) {
            s << "void append_json(std::string& out, " << d.name << " v) { append_json(out, word(v)); }\n";
        } else if (d.kind == Decl::Kind::record) {
            s << "void append_json(std::string& out, const " << d.name << "& v) {\n";
            if (d.fields.empty())
                s << "    (void)v;\n    out += \"null\";\n}\n";
            else
                s << "    out += '{';\n    append_members_" << d.name << "(out, v, false);\n    out += '}';\n}\n";
        } else {
            s << "void append_json(std::string& out, const " << d.name << "& v) {\n    switch (v.which()) {\n";
            for (const Choice& c : d.choices) {
                s << "        case " << d.name << "::Case::" << c.ident << ":\n"
                  << "            out += '{';\n"
                  << "            out += " << json_literal(d.tag, ":") << ";\n"
                  << "            out += " << json_literal(c.word) << ";\n";
                if (!case_record(d, c).fields.empty())
                    s << "            append_members_" << *c.record << "(out, v.get<" << d.name << "::Case::" << c.ident
                      << ">(), true);\n";
                s << "            out += '}';\n            break;\n";
            }
            s << "    }\n}\n";
        }
    }
    for (const Decl& d : table) {
        if (d.kind == Decl::Kind::enumeration) {
            s << "std::string_view word(" << d.name << " v) {\n    switch (v) {\n";
            for (const Choice& c : d.choices)
                s << "        case " << d.name << "::" << c.ident << ": return " << quoted(c.word) << ";\n";
            s << "    }\n    return {};\n}\n";
            s << "json::Out to_json(" << d.name << " v) { return json::Out(std::string(word(v))); }\n";
            if (!readable.count(d.name)) continue;
            s << "template <>\nR<" << d.name << "> read(const json::Value& v) {\n"
              << "    static constexpr std::array<std::string_view, " << d.choices.size() << "> words = {";
            for (std::size_t i = 0; i < d.choices.size(); ++i) s << (i ? ", " : "") << quoted(d.choices[i].word);
            s << "};\n    auto index = read_word(v, words);\n"
                 "    if (!index) return std::unexpected(std::move(index).error());\n"
              << "    return static_cast<" << d.name << ">(*index);\n}\n";
        } else if (d.kind == Decl::Kind::record) {
            for (const bool whole : {false, true}) {
                s << "json::Out to_json(" << (whole ? "" : "const ") << d.name << (whole ? "&&" : "&") << " v) {\n";
                if (d.fields.empty()) {
                    s << "    (void)v;\n    return json::Out(nullptr);\n}\n";
                } else {
                    s << "    json::Out out = json::Out::object();\n"
                      << "    out.get_ref<json::Out::object_t&>().reserve(" << d.fields.size() << ");\n    put_"
                      << d.name << "(out, " << (whole ? "std::move(v)" : "v") << ");\n    return out;\n}\n";
                }
            }
            if (!readable.count(d.name)) continue;
            s << "template <>\nR<" << d.name << "> read(const json::Value& v) { return take_" << d.name << "(v, "
              << quoted(d.name) << "); }\n";
        } else {
            for (const Choice& c : d.choices)
                for (const Field& f : case_record(d, c).fields)
                    if (f.key == d.tag) fail("a case holds its union's tag: " + d.name + "::" + c.ident);
            for (const bool whole : {false, true}) {
                s << "json::Out to_json(" << (whole ? "" : "const ") << d.name << (whole ? "&&" : "&")
                  << " v) {\n    json::Out out = json::Out::object();\n"
                  << "    auto& members = out.get_ref<json::Out::object_t&>();\n"
                  << "    switch (v.which()) {\n";
                for (const Choice& c : d.choices) {
                    s << "        case " << d.name << "::Case::" << c.ident << ":\n"
                      << "            members.reserve(" << case_record(d, c).fields.size() + 1
                      << ");\n            members.emplace_back(" << quoted(d.tag) << ", " << quoted(c.word) << ");\n";
                    if (!case_record(d, c).fields.empty()) {
                        const std::string arm = "v.get<" + d.name + "::Case::" + c.ident + ">()";
                        s << "            put_" << *c.record << "(out, " << (whole ? "std::move(" + arm + ")" : arm)
                          << ");\n";
                    }
                    s << "            break;\n";
                }
                s << "    }\n    return out;\n}\n";
            }
            if (!readable.count(d.name)) continue;
            s << "template <>\nR<" << d.name << "> read(const json::Value& v) {\n"
              << "    static constexpr std::array<std::string_view, " << d.choices.size() << "> words = {";
            for (std::size_t i = 0; i < d.choices.size(); ++i) s << (i ? ", " : "") << quoted(d.choices[i].word);
            s << "};\n    static constexpr std::array<std::size_t, " << d.choices.size() << "> sizes = {";
            for (std::size_t i = 0; i < d.choices.size(); ++i)
                s << (i ? ", " : "") << case_record(d, d.choices[i]).fields.size();
            s << "};\n    auto tagged = read_tagged(v, " << quoted(d.name) << ", " << quoted(d.tag)
              << ", words, sizes);\n    if (!tagged) return std::unexpected(std::move(tagged).error());\n"
              << "    switch (tagged->index) {\n";
            for (std::size_t i = 0; i < d.choices.size(); ++i) {
                const Choice& c = d.choices[i];
                s << "        case " << i << ": {\n";
                if (case_record(d, c).fields.empty()) {
                    s << "            return " << d.name << "::" << c.ident << "();\n        }\n";
                    continue;
                }
                s << "            auto value = take_" << *c.record << "(tagged->fields, "
                  << quoted("variant " + d.name + "::" + pascal(c.ident)) << ");\n"
                  << "            if (!value) return std::unexpected(std::move(value).error());\n"
                  << "            return " << d.name << "::" << c.ident << "(std::move(*value));\n        }\n";
            }
            s << "    }\n    return std::unexpected(json::Error::custom(\"unreachable case\"));\n}\n";
        }
    }
    s << "\n}  // namespace zev::wire\n";
}

// Writes `text` to `path` only when it differs, so an unchanged declaration
// rebuilds nothing.
void put(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream old;
    old << in.rdbuf();
    if (in && old.str() == text) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage: zev-wire OUT_DIR");
    build();
    for (const Decl& d : table) {
        if (!by_name.emplace(d.name, &d).second) fail("a name is declared twice: " + d.name);
    }
    std::set<std::string> done;
    std::set<std::string> open;
    for (const Decl& d : table) visit(d, done, open);
    for (const zev::ipc::Command& c : zev::ipc::command_table()) {
        for (const zev::ipc::Arg& a : c.args) reach(a.type);
    }
    std::ostringstream t;
    std::ostringstream h;
    std::ostringstream s;
    write_types(t);
    write_header(h);
    write_source(s);
    const std::string dir = std::string(argv[1]) + "/wire/";
    put(dir + "types.hpp", t.str());
    put(dir + "records.hpp", h.str());
    put(dir + "records.cpp", s.str());
    return 0;
}
