/*
 * Builds the JSON records of the queries and prints them. JsonDocument makes the head, to which
 * the caller adds its own members. The command, slot and change records are put together from
 * JsonSlot, Name and Label, so that keys and names look the same in each of them. PrintJson writes
 * the finished document.
 */
#include "apps/json_out.h"

#include "keydata/keymaptext.h"
#include "keydata/keytext.h"
#include "pc/cp437.h"

namespace apps {

using json = Json;

namespace {

json Label(int code) {
  const char* name = keydata::CommandName(code);
  return *name == '\0' ? "@" + std::to_string(code) : pc::Cp437ToUtf8(name);
}

json Name(int code) {
  const char* name = keydata::CommandName(code);
  // Both branches are wrapped in json because the conditional operator needs one common type for
  // null and text.
  return *name == '\0' ? json(nullptr) : json(pc::Cp437ToUtf8(name));
}

}  // namespace

json JsonDocument(const std::string& exe_shown, const std::string& keys_shown) {
  json doc = json::object();
  doc["format"] = kJsonFormat;
  doc["source"] = {{"exe", exe_shown}, {"keys", keys_shown.empty() ? json(nullptr) : json(keys_shown)}};
  return doc;
}

json JsonSlot(const keydata::KeySlot& slot) {
  if (slot.Keys.empty()) return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < slot.Keys.size(); ++i) {
    uint8_t b = slot.Keys.byte(i);
    // High half first: byte 0x4B gives '4' from 4, then 'B' from 11.
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return {{"text", pc::Cp437ToUtf8(keydata::KeyText(slot).view())},
          {"keymap", pc::Cp437ToUtf8(keydata::KeyMapWord(slot))},
          {"hex", hex}};
}

// The code indexes the table with no check here, so it must be below kCommandCount.
json JsonCommand(const keydata::CommandSet& table, int code) {
  const keydata::CommandRecord& r = table[code];
  json c = json::object();
  c["code"] = code;
  c["name"] = Name(code);
  c["label"] = Label(code);
  c["shown"] = keydata::ShownOnScreen(code);
  c["primary"] = JsonSlot(r.Primary);
  c["secondary"] = JsonSlot(r.Secondary);
  return c;
}

json JsonSlotRef(const keydata::CommandSet& table, keydata::SlotRef ref) {
  const keydata::CommandRecord& r = table[ref.Code];
  json s = json::object();
  s["code"] = ref.Code;
  s["name"] = Name(ref.Code);
  s["label"] = Label(ref.Code);
  s["slot"] = ref.Secondary ? "secondary" : "primary";
  s["keys"] = JsonSlot(ref.Secondary ? r.Secondary : r.Primary);
  return s;
}

json JsonChange(const keydata::CommandSet& ours, const keydata::CommandSet& theirs, int code) {
  json c = json::object();
  c["code"] = code;
  c["name"] = Name(code);
  c["label"] = Label(code);
  c["ours"] = {{"primary", JsonSlot(ours[code].Primary)}, {"secondary", JsonSlot(ours[code].Secondary)}};
  c["theirs"] = {{"primary", JsonSlot(theirs[code].Primary)},
                 {"secondary", JsonSlot(theirs[code].Secondary)}};
  return c;
}

void PrintJson(FILE* out, const json& doc) {
  // dump throws on a string that is not valid UTF-8, which is why CP437 texts are converted before
  // they are stored. Building the whole text first means that nothing is half printed in that
  // case.
  std::string text = doc.dump(2);
  text += '\n';
  std::fputs(text.c_str(), out);
}

}  // namespace apps
