/*
 * Tells what a keystroke typed after a given prefix would be to the command table. UseOf classes
 * one sequence, KeyUses runs it over the keyboard's strokes, and FreeKeys keeps those that come
 * out as Free. The table is only read, so an answer holds for the keys it has at the time of the
 * call.
 */
#include "keydata/freekeys.h"

#include <algorithm>

#include "keydata/conflicts.h"

namespace keydata {

KeyUse UseOf(const CommandSet& table, std::string_view prefix, Stroke s) {
  std::string sequence = std::string(prefix) + StrokeBytes(s);
  if (sequence.size() > 6) return KeyUse::TooLong;
  bool shadows = false, shadowed = false;
  for (const CommandRecord& r : table)
    for (const KeySlot* slot : {&r.Primary, &r.Secondary}) {
      std::string_view keys = slot->Keys.view();
      if (keys.empty()) continue;
      // An equal sequence outranks both flags, which are weighed only after the whole table is
      // read: for the sequence A, a slot AB sets shadows first, yet a later slot A still gives
      // Bound.
      if (keys == sequence) return KeyUse::Bound;
      shadows = shadows || Collides(sequence, keys);
      shadowed = shadowed || Collides(keys, sequence);
    }
  if (shadows) return KeyUse::Shadows;
  if (shadowed) return KeyUse::Shadowed;
  if (prefix.empty() && TypesItself(s)) return KeyUse::TypesItself;
  return KeyUse::Free;
}

std::vector<KeyUseOf> KeyUses(const CommandSet& table, std::string_view prefix, bool enhanced) {
  std::vector<KeyUseOf> uses;
  std::vector<KeyboardStroke> strokes = KeyboardStrokes(enhanced);
  if (!prefix.empty()) {
    // After a prefix the recorder stores a letter upper case, whether Shift
    // was down or not: one keystroke, made by both keys, where the plain
    // letter stands.
    std::vector<KeyboardStroke> folded;
    for (KeyboardStroke& k : strokes) {
      uint8_t c = static_cast<uint8_t>(k.S & 0xFF);
      // 'a' is 0x61, and 0x61 - 32 is 0x41, 'A'.
      if ((k.S & 0x300) == 0x100 && c >= 'a' && c <= 'z') k.S = CharStroke(static_cast<uint8_t>(c - 32));
      auto same = std::find_if(folded.begin(), folded.end(),
                               [&](const KeyboardStroke& f) { return f.S == k.S; });
      if (same == folded.end()) {
        folded.push_back(std::move(k));
        continue;
      }
      for (std::string& name : k.Keys)
        if (std::find(same->Keys.begin(), same->Keys.end(), name) == same->Keys.end())
          same->Keys.push_back(std::move(name));
    }
    strokes = std::move(folded);
  }
  for (KeyboardStroke& k : strokes) {
    KeyUseOf u;
    u.Sequence = std::string(prefix) + StrokeBytes(k.S);
    // This must come before k is moved into u, as it reads k.S.
    u.Use = UseOf(table, prefix, k.S);
    u.Key = std::move(k);
    uses.push_back(std::move(u));
  }
  return uses;
}

std::vector<KeyUseOf> FreeKeys(const CommandSet& table, std::string_view prefix, bool enhanced) {
  std::vector<KeyUseOf> free;
  for (KeyUseOf& u : KeyUses(table, prefix, enhanced))
    if (u.Use == KeyUse::Free) free.push_back(std::move(u));
  return free;
}

}  // namespace keydata
