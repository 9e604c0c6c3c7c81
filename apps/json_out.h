// The JSON of voltkeys's queries (--list, --check, --which and --diff with
// --json): one object each, with "format": 1, where the map came from, and
// its records.  The man page gives the schema; these are its parts.  The
// tables hold CP437, the JSON UTF-8.
#pragma once
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "keydata/commands.h"
#include "keydata/conflicts.h"

namespace apps {

// The version of the schema, in every document as "format".
constexpr int kJsonFormat = 1;

// Objects keep their members in the order written.
using Json = nlohmann::ordered_json;

// A document's head: {"format": 1, "source": {"exe": EXE, "keys": FILE or
// null}}, the names as the command line gave them (UTF-8).
Json JsonDocument(const std::string& exe_shown, const std::string& keys_shown);

// A slot: null when it holds no keys, else {"text": as the screen shows it,
// "keymap": the word of the key-map text (KeyMapWord: what --import reads
// back),
// "hex": its bytes, two upper-case hex digits each}.
Json JsonSlot(const keydata::KeySlot& slot);

// A command: {"code", "name" (null for code 219), "label" (the name, or
// "@219": how a key-map text names it), "shown" (on the assignment
// screen), "primary", "secondary"}.
Json JsonCommand(const keydata::CommandSet& table, int code);

// One slot of a command: {"code", "name", "label", "slot": "primary" or
// "secondary", "keys": JsonSlot}.
Json JsonSlotRef(const keydata::CommandSet& table, keydata::SlotRef ref);

// A command whose keys differ in two maps: {"code", "name", "label",
// "ours": {"primary", "secondary"}, "theirs": {"primary", "secondary"}}.
Json JsonChange(const keydata::CommandSet& ours, const keydata::CommandSet& theirs, int code);

// The document on out, indented, with a line end after it.
void PrintJson(FILE* out, const Json& doc);

}  // namespace apps
