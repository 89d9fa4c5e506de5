#include "desktop/src/app/bindings.hpp"

#include <array>
#include <fmt/format.h>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/ipc/commands.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/onboarding/practice.hpp"

namespace zev::app {

using ipc::Arg;
using ipc::Command;
using ipc::command_table;
using ipc::event_type_names;
using ipc::kebab_case;
using ipc::lower_camel;
using ipc::page_key;
using ipc::Type;

namespace {

constexpr std::array<Constant, 8> constant_table = {{
    {"PRACTICE_EXIT", onboarding::practice::exit_address},
    {"PRACTICE_FINISHED", onboarding::practice::finished_address},
    {"SEARCH_ITEM", "search"},
    {"OPEN_JOB_ITEM", "open-job"},
    {"INSPECTOR_ITEM", "inspector"},
    {"ZOOM_IN_ITEM", "zoom-in"},
    {"ZOOM_OUT_ITEM", "zoom-out"},
    {"QUICK_LOOK_ITEM", "quick-look"},
}};

using ipc::contract::Declaration;

std::string ts_type(const Type& t) {
    switch (t.kind) {
        case Type::Kind::boolean:
            return "boolean";
        case Type::Kind::u16:
        case Type::Kind::u32:
        case Type::Kind::i64:
        case Type::Kind::f64:
        case Type::Kind::job_key:
        case Type::Kind::instant:
            return "number";
        case Type::Kind::string:
            return "string";
        case Type::Kind::json:
            return "JsonValue";
        case Type::Kind::unit:
            return "null";
        case Type::Kind::option:
            return ts_type(t.args[0]) + " | null";
        case Type::Kind::vec: {
            std::string inner = ts_type(t.args[0]);
            return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
        }
        case Type::Kind::map:
            return "Record<string, " + ts_type(t.args[0]) + ">";
        case Type::Kind::result:
            return "Result<" + ts_type(t.args[0]) + ", " + ts_type(t.args[1]) + ">";
        case Type::Kind::channel:
            return "Channel<" + ts_type(t.args[0]) + ">";
        case Type::Kind::named:
            return t.name;
    }
    return "JsonValue";
}

std::string doc_comment(const std::string& doc, std::string_view indent = "") {
    std::string safe = doc;
    for (std::size_t at = safe.find("*/"); at != std::string::npos; at = safe.find("*/")) safe.replace(at, 2, "* /");
    return fmt::format("{}/** {} */\n", indent, safe);
}

std::string ts_string(std::string_view text) { return json::write_compact(json::Out(std::string(text))); }

}  // namespace

std::span<const Constant> constants() { return constant_table; }

std::string ts_declaration(const Declaration& d) {
    std::string out = doc_comment(d.doc);
    switch (d.kind) {
        case Declaration::Kind::record:
            out += fmt::format("export interface {} {{\n", d.name);
            for (const ipc::contract::Field& f : d.fields) {
                out += doc_comment(f.doc, "  ");
                out += fmt::format("  {}{}: {};\n", f.key, f.optional ? "?" : "", ts_type(f.type));
            }
            out += "}\n";
            break;
        case Declaration::Kind::enumeration:
            out += fmt::format("export type {} =\n", d.name);
            for (const ipc::contract::Choice& c : d.choices) {
                out += doc_comment(c.doc, "  ");
                if (c.payload) {
                    out += fmt::format("  | {{ {}: {} }}\n", ts_string(c.word), ts_type(*c.payload));
                } else {
                    out += fmt::format("  | {}\n", ts_string(c.word));
                }
            }
            if (d.choices.empty()) out += "  never\n";
            out.back() = ';';
            out += "\n";
            break;
        case Declaration::Kind::tagged_union:
            out += fmt::format("export type {} =\n", d.name);
            for (const ipc::contract::Choice& c : d.choices) {
                out += doc_comment(c.doc, "  ");
                out +=
                    fmt::format("  | ({{ {}: {} }} & {})\n", ts_string(d.tag), ts_string(c.word), ts_type(*c.payload));
            }
            if (d.choices.empty()) out += "  never\n";
            out.back() = ';';
            out += "\n";
            break;
        case Declaration::Kind::alias:
            out += fmt::format("export type {} = {};\n", d.name, ts_type(*d.alias));
            break;
    }
    return out;
}

namespace {

std::vector<Type> types_of(std::span<const Command> commands) {
    std::vector<Type> types;
    for (const Command& c : commands) {
        for (const Arg& a : c.args) types.push_back(a.type);
        if (c.reply) types.push_back(*c.reply);
    }
    return types;
}

}  // namespace

std::expected<std::string, std::string> page_bindings(std::span<const Command> commands) {
    const auto types = types_of(commands);
    if (const auto missing = ipc::contract::undeclared(types); !missing.empty()) {
        std::string names;
        for (const std::string& name : missing) names += (names.empty() ? "`" : ", `") + name + "`";
        return std::unexpected(fmt::format("the command table names types that are not declared: {}", names));
    }
    std::string out;
    out +=
        "// Generated by zev-bindings from the back end's command table, transfer\n"
        "// declarations, events and constants. Do not edit: change the table or the\n"
        "// declarations and run the tool again.\n"
        "import { Channel, eventEntry, invoke, wrapResult } from \"./shell\";\n"
        "import type { JsonValue, Result } from \"./shell\";\n\n";

    out += "// Records and enumerations as the back end writes them.\n";
    for (const Declaration& d : ipc::contract::declarations()) out += ts_declaration(d) + "\n";

    for (const Command& c : commands) {
        std::string params;
        std::string keys;
        for (const Arg& a : c.args) {
            if (!params.empty()) {
                params += ", ";
                keys += ", ";
            }
            params += fmt::format("{}: {}", a.key, ts_type(a.type));
            keys += a.key;
        }
        const bool wrapped = c.reply && c.reply->kind == Type::Kind::result;
        const std::string reply = c.reply ? ts_type(*c.reply) : "null";
        const std::string args = keys.empty() ? "{}" : "{ " + keys + " }";
        out += doc_comment(c.doc);
        if (wrapped) {
            out += fmt::format(
                "export function {}({}): Promise<{}> {{\n  return wrapResult<{}, {}>(invoke<{}>(\"{}\", {}));\n}}\n\n",
                lower_camel(c.name), params, reply, ts_type(c.reply->args[0]), ts_type(c.reply->args[1]),
                ts_type(c.reply->args[0]), c.name, args);
        } else {
            out += fmt::format("export function {}({}): Promise<{}> {{\n  return invoke<{}>(\"{}\", {});\n}}\n\n",
                               lower_camel(c.name), params, reply, reply, c.name, args);
        }
    }

    // One map from command name to its arguments and reply, for code that
    // answers commands itself (the practice window's back end) rather than
    // calling them.
    out +=
        "// Every command by name: the arguments it is sent under their keys, and the\n"
        "// reply its call resolves to (a Result command's error comes as the rejection).\n"
        "export interface Commands {\n";
    for (const Command& c : commands) {
        std::string fields;
        for (const Arg& a : c.args)
            fields += fmt::format("{}{}: {}", fields.empty() ? "" : "; ", a.key, ts_type(a.type));
        const bool wrapped = c.reply && c.reply->kind == Type::Kind::result;
        const std::string reply = !c.reply ? "null" : wrapped ? ts_type(c.reply->args[0]) : ts_type(*c.reply);
        out += fmt::format("  {}: {{ args: {}; reply: {} }};\n", c.name,
                           fields.empty() ? "Record<string, never>" : "{ " + fields + " }", reply);
    }
    out +=
        "}\n\n"
        "export type CommandName = keyof Commands;\n"
        "export type ArgsOf<C extends CommandName> = Commands[C][\"args\"];\n"
        "export type ReplyOf<C extends CommandName> = Commands[C][\"reply\"];\n\n";

    out += "export const events = {\n";
    for (std::string_view type_name : event_type_names()) {
        const std::string payload =
            ipc::contract::find_declaration(type_name) ? std::string(type_name) : std::string("JsonValue");
        out += fmt::format("  {}: eventEntry<{}>(\"{}\"),\n", page_key(type_name), payload, kebab_case(type_name));
    }
    out += "};\n\n";

    for (const Constant& k : constants()) {
        out += fmt::format("export const {} = {};\n", k.name, json::write_compact(json::Out(k.value)));
    }
    return out;
}

std::expected<std::string, std::string> page_bindings() { return page_bindings(command_table()); }

}  // namespace zev::app
