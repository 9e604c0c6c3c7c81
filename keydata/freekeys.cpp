#include "keydata/freekeys.h"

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
  for (KeyboardStroke& k : KeyboardStrokes(enhanced)) {
    KeyUseOf u;
    u.Sequence = std::string(prefix) + StrokeBytes(k.S);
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
