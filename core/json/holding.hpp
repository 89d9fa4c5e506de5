#pragma once

// Reading and writing JSON that may carry a secret (a sign-in's password on
// its way from the page to the command that takes it, a platform session's
// tokens on their way to and from the keychain).

#include <string>
#include <string_view>
#include <type_traits>

#include "core/json/strict.hpp"

namespace zev::json {

// As `parse`, with the same values and the same errors, but every string
// value is held in an allocation of its own, so moving the tree never leaves
// a copy of its bytes behind, and no buffer of the reader's own ever holds a
// well-formed string's bytes.
Result<Value> parse_holding_secrets(std::string_view text);

// Overwrites the whole buffer of every string in the tree (keys too) with
// zeros, and empties it.
void wipe_strings(Value& value);
void wipe_strings(Out& value);

// As `read_document`, reading the text as `parse_holding_secrets` does; the
// tree read goes wiped. What the reader copies out is the caller's to wipe.
template <class F>
auto read_document_holding_secrets(std::string_view text, F&& reader) -> std::invoke_result_t<F, const Value&> {
    auto value = ZEV_TRY(parse_holding_secrets(text));
    auto out = reader(value);
    wipe_strings(value);
    return out;
}

// As `write_compact`, with the same text and the same exceptions, written
// into a buffer that is wiped before it is freed whenever it grows (and
// when the write throws).
std::string write_compact_holding_secrets(const Out& value);

}  // namespace zev::json
