#pragma once

// The page's binding module (TypeScript), generated from the command table,
// the events and the constants: one function per command in table order,
// named in lowerCamelCase, taking the JSON arguments positionally and
// sending them under their keys; the five `Result` commands wrapped as
// {status, data|error}; the event table; the constants. The page keeps the
// generated text in web/src/ipc/bindings.ts; a test holds the two equal.

#include <string>

namespace zev::ipc {

std::string page_bindings();

}  // namespace zev::ipc
