/*
 * Turns the transfer declarations listed in all.def into a table once, and checks JSON values
 * against it. build makes Builder calls from the macro lines, and the Builder stops the process if
 * they do not nest. check switches on a type's kind, finds named types through find_declaration
 * and hands them to the routine for their declaration's kind, which calls check again for nested
 * values. The first fault ends the walk and is returned; an empty optional means the value fits.
 * The direction is passed down unchanged and makes records stricter when writing.
 */
#include "desktop/src/ipc/contract.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <set>
#include <unordered_map>

namespace zev::ipc::contract {
namespace {

using ipc::Type;

// The declarations are compiled into the program, so a mistake in them stops the process and is
// not reported as a JSON error.
[[noreturn]] void malformed(std::string_view what, std::string_view name) {
    std::fprintf(stderr, "zev-desktop: the transfer declarations are malformed: %.*s `%.*s`\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(name.size()), name.data());
    std::abort();
}

// Holds at most one open declaration, which is the last element of out_. Calls must come as begin,
// then field or choice lines, then end, with alias standing alone and done last.
class Builder {
public:
    void begin(Declaration::Kind kind, std::string_view name, std::string_view doc, std::string_view tag = {}) {
        if (open_) malformed("a declaration opens inside another, at", name);
        Declaration d;
        d.kind = kind;
        d.name = name;
        d.doc = doc;
        d.tag = tag;
        out_.push_back(std::move(d));
        open_ = true;
    }
    // The owner is passed only to be compared with the open declaration, so a field placed under
    // the wrong record stops the process.
    void field(std::string_view owner, std::string_view key, std::string_view type, bool optional,
               std::string_view doc) {
        current(owner, Declaration::Kind::record)
            .fields.push_back(Field{std::string(key), Type::parse(type), optional, std::string(doc)});
    }
    void choice(Declaration::Kind kind, std::string_view owner, std::string_view ident, std::string_view word,
                std::optional<std::string_view> payload, std::string_view doc) {
        std::optional<Type> type;
        // No payload means a bare word; in a union the payload names the record whose fields stand
        // beside the tag.
        if (payload) type = Type::parse(*payload);
        current(owner, kind)
            .choices.push_back(Choice{std::string(ident), std::string(word), std::move(type), std::string(doc)});
    }
    void end(Declaration::Kind kind, std::string_view name) {
        // Called for its checks alone: the name and kind closed must be those that were opened.
        current(name, kind);
        open_ = false;
    }
    void alias(std::string_view name, std::string_view type, std::string_view doc) {
        // Goes through begin, so an alias inside an unfinished declaration is refused like any
        // other.
        begin(Declaration::Kind::alias, name, doc);
        out_.back().alias = Type::parse(type);
        open_ = false;
    }
    std::vector<Declaration> done() && {
        if (open_) malformed("a declaration is never closed:", out_.back().name);
        std::set<std::string_view> names;
        for (const Declaration& d : out_) {
            // The index in find_declaration would silently keep the first of two equal names, so
            // duplicates are stopped here.
            if (!names.insert(d.name).second) malformed("a name is declared twice:", d.name);
        }
        // out_ is a member, so without the move it would be copied. The Builder is left without
        // its declarations, which is why done takes only an expiring one.
        return std::move(out_);
    }

private:
    Declaration& current(std::string_view name, Declaration::Kind kind) {
        // open_ is tested first because back() on an empty vector is undefined. Comparing the kind
        // too refuses an enumeration's word under a union of the same name.
        if (!open_ || out_.back().name != name || out_.back().kind != kind)
            malformed("a line names a declaration that is not open:", name);
        return out_.back();
    }
    std::vector<Declaration> out_;
    bool open_ = false;
};

std::vector<Declaration> build() {
    Builder b;
    using K = Declaration::Kind;
// Each macro turns one line of all.def into a Builder call, with #Name making the identifier a
// string, so they must be defined before the include.
#define ZEV_RECORD(Name, doc) b.begin(K::record, #Name, doc);
#define ZEV_FIELD(Name, key, type, doc) b.field(#Name, #key, type, false, doc);
// The JSON key comes as a string of its own and ident is not used here, so the key may differ from
// the identifier.
#define ZEV_FIELD_AS(Name, ident, key, type, doc) b.field(#Name, key, type, false, doc);
#define ZEV_OPTIONAL(Name, key, type, doc) b.field(#Name, #key, type, true, doc);
#define ZEV_END_RECORD(Name) b.end(K::record, #Name);
#define ZEV_ENUM(Name, doc) b.begin(K::enumeration, #Name, doc);
#define ZEV_WORD(Name, ident, word, doc) b.choice(K::enumeration, #Name, #ident, word, std::nullopt, doc);
#define ZEV_VARIANT(Name, ident, word, payload, doc) b.choice(K::enumeration, #Name, #ident, word, payload, doc);
#define ZEV_END_ENUM(Name) b.end(K::enumeration, #Name);
#define ZEV_UNION(Name, tag, doc) b.begin(K::tagged_union, #Name, doc, tag);
#define ZEV_CASE(Name, ident, word, record, doc) b.choice(K::tagged_union, #Name, #ident, word, record, doc);
#define ZEV_END_UNION(Name) b.end(K::tagged_union, #Name);
#define ZEV_ALIAS(Name, type, doc) b.alias(#Name, type, doc);
#include "desktop/src/ipc/contract/all.def"
    return std::move(b).done();
}

std::string_view found_name(const json::Value& v) { return v.is_string() ? std::string_view(v.as_string()) : ""; }

json::Error missing(std::string_view key) {
    return json::Error::of(json::Fault::missing_field, fmt::format("missing field `{}`", key));
}

std::vector<std::string_view> words_of(const Declaration& d) {
    std::vector<std::string_view> words;
    for (const Choice& c : d.choices) words.push_back(c.word);
    return words;
}

const Choice* choice_named(const Declaration& d, std::string_view word) {
    for (const Choice& c : d.choices) {
        if (c.word == word) return &c;
    }
    return nullptr;
}

json::Error unknown_word(const Declaration& d, std::string_view word) {
    const auto words = words_of(d);
    return json::Error::of(json::Fault::unknown_variant,
                           fmt::format("unknown variant `{}`, expected {}", word, json::one_of(words)));
}

// `tag`: the key of the union a case record is written in, beside its own.
std::optional<json::Error> check_record(const json::Value& v, const Declaration& d, Direction direction,
                                        std::string_view tag = {}) {
    std::vector<std::string_view> keys;
    for (const Field& f : d.fields) keys.push_back(f.key);
    // Tested before the record is opened, so an array with more items than the record has fields
    // gets this message: with three fields, four items are refused.
    if (v.is_array() && v.items().size() > keys.size())
        return json::Error::of(json::Fault::invalid_length,
                               fmt::format("invalid length {}, expected fewer elements in array", v.items().size()));
    auto record = json::Record::open(v, d.name, keys);
    if (!record) return std::move(record).error();
    // What the back end writes carries no key its declaration lacks, or the
    // page's types would not tell of it.
    if (direction == Direction::writing && v.is_object()) {
        for (const json::Member& m : v.members()) {
            // A case record shares its object with the union's tag, which is not among its fields
            // and must be let through.
            if (m.key == tag || std::find(keys.begin(), keys.end(), m.key) != keys.end()) continue;
            return json::Error::of(json::Fault::unknown_field,
                                   keys.empty()
                                       ? fmt::format("unknown field `{}`, there are no fields", m.key)
                                       : fmt::format("unknown field `{}`, expected {}", m.key, json::one_of(keys)));
        }
    }
    for (const Field& f : d.fields) {
        const json::Value* found = record->field(f.key);
        if (!found) {
            if (f.optional) continue;
            // When reading, an absent Option field passes as if it were null; when writing, the
            // key must be there even if its value is null.
            if (direction == Direction::reading && f.type.kind == Type::Kind::option) continue;
            return missing(f.key);
        }
        // An optional field may be null whatever its type, so this comes before the check that
        // would refuse null for a String.
        if (f.optional && found->is_null()) continue;
        if (auto fault = check(*found, f.type, direction)) return fault;
    }
    return std::nullopt;
}

// Accepts two shapes: a bare string for a word without payload, and an object with one member,
// `{word: payload}`, for a word that has one.
std::optional<json::Error> check_enumeration(const json::Value& v, const Declaration& d, Direction direction) {
    if (v.is_string()) {
        const Choice* c = choice_named(d, v.as_string());
        if (!c) return unknown_word(d, v.as_string());
        if (c->payload)
            return json::Error::of(json::Fault::invalid_type, "invalid type: unit variant, expected newtype variant");
        return std::nullopt;
    }
    if (v.is_object()) {
        const auto members = v.members();
        if (members.size() != 1)
            return json::Error::of(json::Fault::invalid_value, "invalid value: map, expected map with a single key");
        const Choice* c = choice_named(d, members[0].key);
        if (!c) return unknown_word(d, members[0].key);
        if (!c->payload) {
            // A value-less word takes no content.
            if (!members[0].value.is_null()) return json::invalid_type(members[0].value, "unit variant");
            return std::nullopt;
        }
        return check(members[0].value, *c->payload, direction);
    }
    return json::invalid_type(v, "string or map");
}

// The tag sits among the record's own fields, so the word is read from the object first and the
// same object is then checked as that word's record.
std::optional<json::Error> check_union(const json::Value& v, const Declaration& d, Direction direction) {
    if (!v.is_object()) return json::invalid_type(v, fmt::format("internally tagged enum {}", d.name));
    const json::Value* tag = v.find(d.tag);
    if (!tag) return missing(d.tag);
    if (!tag->is_string()) return json::invalid_type(*tag, "variant identifier");
    const Choice* c = choice_named(d, found_name(*tag));
    if (!c) return unknown_word(d, tag->as_string());
    if (c->payload->kind == Type::Kind::named) {
        const Declaration* record = find_declaration(c->payload->name);
        // Goes straight to check_record to pass the tag along; through check, the tag's key would
        // count as unknown when writing.
        if (record && record->kind == Declaration::Kind::record) return check_record(v, *record, direction, d.tag);
    }
    return check(v, *c->payload, direction);
}

void collect(const Type& t, std::vector<std::string>& out, std::set<std::string>& seen);

void collect_declared(const Declaration& d, std::vector<std::string>& out, std::set<std::string>& seen) {
    for (const Field& f : d.fields) collect(f.type, out, seen);
    for (const Choice& c : d.choices) {
        if (c.payload) collect(*c.payload, out, seen);
    }
    if (d.alias) collect(*d.alias, out, seen);
}

void collect(const Type& t, std::vector<std::string>& out, std::set<std::string>& seen) {
    // A name goes into seen before its declaration is walked, so a record that contains itself,
    // say through a Vec, does not recurse for ever, and a name is reported at most once.
    if (t.kind == Type::Kind::named && seen.insert(t.name).second) {
        if (const Declaration* d = find_declaration(t.name)) {
            collect_declared(*d, out, seen);
        } else {
            out.push_back(t.name);
        }
    }
    for (const Type& a : t.args) collect(a, out, seen);
}

}  // namespace

std::span<const Declaration> declarations() {
    static const std::vector<Declaration> table = build();
    return table;
}

const Declaration* find_declaration(std::string_view name) {
    static const auto index = [] {
        std::unordered_map<std::string_view, const Declaration*> map;
        for (const Declaration& d : declarations()) map.emplace(d.name, &d);
        return map;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

std::vector<std::string> undeclared(std::span<const Type> types) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const Type& t : types) collect(t, out, seen);
    return out;
}

std::optional<json::Error> check(const json::Value& v, const Type& type, Direction direction) {
    auto fault = [](auto read) -> std::optional<json::Error> {
        if (read) return std::nullopt;
        return std::move(read).error();
    };
    switch (type.kind) {
        case Type::Kind::boolean:
            return fault(json::read_bool(v));
        case Type::Kind::u16:
            return fault(json::read_u16(v));
        case Type::Kind::u32:
            return fault(json::read_u32(v));
        case Type::Kind::f64:
            return fault(json::read_f64(v));
        case Type::Kind::string:
        case Type::Kind::channel:
            // Checked where it stands: a copy of a password argument would be
            // freed unwiped.
            if (v.is_string()) return std::nullopt;
            return json::invalid_type(v, "a string");
        case Type::Kind::i64:
        // Job keys and instants travel as plain 64-bit integers, with no narrower check here.
        case Type::Kind::job_key:
        case Type::Kind::instant:
            return fault(json::read_i64(v));
        case Type::Kind::json:
            return std::nullopt;
        case Type::Kind::option:
            if (v.is_null()) return std::nullopt;
            return check(v, type.args[0], direction);
        case Type::Kind::vec:
            if (!v.is_array()) return json::invalid_type(v, "a sequence");
            for (const json::Value& item : v.items()) {
                if (auto f = check(item, type.args[0], direction)) return f;
            }
            return std::nullopt;
        case Type::Kind::map:
            if (!v.is_object()) return json::invalid_type(v, "a map");
            // Only the values are checked against the type; the keys may be any string.
            for (const json::Member& m : v.members()) {
                if (auto f = check(m.value, type.args[0], direction)) return f;
            }
            return std::nullopt;
        case Type::Kind::unit:
            if (v.is_null()) return std::nullopt;
            return json::invalid_type(v, "unit");
        case Type::Kind::result:
            // Only replies are results; the dispatcher checks each arm itself.
            return std::nullopt;
        case Type::Kind::named: {
            const Declaration* d = find_declaration(type.name);
            // Reported as an error and not as a stop of the process, because parse accepts names
            // without looking for their declaration.
            if (!d) return json::Error::custom(fmt::format("no declaration of `{}`", type.name));
            return check(v, *d, direction);
        }
    }
    return std::nullopt;
}

std::optional<json::Error> check(const json::Value& v, const Declaration& d, Direction direction) {
    switch (d.kind) {
        case Declaration::Kind::record:
            return check_record(v, d, direction);
        case Declaration::Kind::enumeration:
            return check_enumeration(v, d, direction);
        case Declaration::Kind::tagged_union:
            return check_union(v, d, direction);
        case Declaration::Kind::alias:
            // An alias has no shape of its own, so its target decides, which may be another named
            // type.
            return check(v, *d.alias, direction);
    }
    return std::nullopt;
}

// Finds the word in either shape check_enumeration accepts and gives an empty view for anything
// else. It does not check that the word is declared, and it is not for unions: `{tag: word}` would
// give the tag's key.
std::string_view word_of(const json::Value& v) {
    if (v.is_string()) return v.as_string();
    if (v.is_object() && v.members().size() == 1) return v.members()[0].key;
    return {};
}

}  // namespace zev::ipc::contract
