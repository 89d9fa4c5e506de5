#pragma once

// The page's binding module (TypeScript), generated from the command table,
// the transfer declarations, the events and the constants: every declared
// record as an interface and every enumeration as a union of its words, each
// with its documentation sentence; one function per command in table order,
// named in lowerCamelCase, taking the JSON arguments positionally and
// sending them under their keys; the five `Result` commands wrapped as
// {status, data|error}; the `Commands` map from each command's name to its
// arguments and the reply its call resolves to, with `ArgsOf`/`ReplyOf`; the
// event table; the constants. The page keeps the generated text in
// web/src/ipc/bindings.ts; a test holds the two equal.
//
// A type the commands name without a declaration refuses the whole text,
// naming every such type.

#include <expected>
#include <span>
#include <string>

#include "desktop/src/ipc/commands.hpp"
#include "desktop/src/ipc/contract.hpp"

namespace zev::app {

struct Constant {
    std::string_view name;
    std::string_view value;
};
// The 8 constants given to the page, in declaration order.
std::span<const Constant> constants();

std::expected<std::string, std::string> page_bindings(std::span<const ipc::Command> commands);
// One declaration as the module writes it, its sentences as doc comments.
std::string ts_declaration(const ipc::contract::Declaration& declaration);
// The bindings of the command table.
std::expected<std::string, std::string> page_bindings();

}  // namespace zev::app
