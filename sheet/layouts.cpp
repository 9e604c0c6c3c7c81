#include "sheet/layouts.h"

#include <algorithm>
#include <cstring>

namespace sheet {

namespace {

// What a main-block key types in a layout, in code page 437: alone and
// with Shift (0: nothing), and whether either is a dead key, which types
// nothing by itself but accents the next key.
struct NationalKey {
  const char* Us;  // the key's name in the US table
  uint8_t Plain, Shift;
  bool DeadPlain = false, DeadShift = false;
};

// The keys that differ from the US layout.  The characters outside ASCII:
// 0x15 section sign, 0x81 u-umlaut, 0x82 e-acute, 0x84 a-umlaut, 0x85
// a-grave, 0x87 c-cedilla, 0x8A e-grave, 0x8E A-umlaut, 0x94 o-umlaut,
// 0x97 u-grave, 0x99 O-umlaut, 0x9A U-umlaut, 0x9C pound sign, 0xAA not
// sign, 0xE1 sharp s, 0xE6 micro sign, 0xF8 degree sign, 0xFD superscript 2.
// clang-format off
const NationalKey kUk[] = {
    {"`", '`', 0xAA}, {"2", '2', '"'}, {"3", '3', 0x9C}, {"'", '\'', '@'}, {"\\", '#', '~'},
    {"102nd", '\\', '|'},
};
// clang-format on

// clang-format off
const NationalKey kDe[] = {
    {"`", '^', 0xF8, true, false}, {"2", '2', '"'}, {"3", '3', 0x15}, {"6", '6', '&'},
    {"7", '7', '/'}, {"8", '8', '('}, {"9", '9', ')'}, {"0", '0', '='},
    {"-", 0xE1, '?'}, {"=", '\'', '`', true, true},
    {"y", 'z', 'Z'}, {"[", 0x81, 0x9A}, {"]", '+', '*'}, {"\\", '#', '\''},
    {";", 0x94, 0x99}, {"'", 0x84, 0x8E}, {"z", 'y', 'Y'},
    {",", ',', ';'}, {".", '.', ':'}, {"/", '-', '_'}, {"102nd", '<', '>'},
};
// clang-format on

// clang-format off
const NationalKey kFr[] = {
    {"`", 0xFD, 0}, {"1", '&', '1'}, {"2", 0x82, '2'}, {"3", '"', '3'}, {"4", '\'', '4'},
    {"5", '(', '5'}, {"6", '-', '6'}, {"7", 0x8A, '7'}, {"8", '_', '8'}, {"9", 0x87, '9'},
    {"0", 0x85, '0'}, {"-", ')', 0xF8}, {"=", '=', '+'},
    {"q", 'a', 'A'}, {"w", 'z', 'Z'}, {"[", '^', 0, true, true}, {"]", '$', 0x9C}, {"\\", '*', 0xE6},
    {"a", 'q', 'Q'}, {";", 'm', 'M'}, {"'", 0x97, '%'}, {"z", 'w', 'W'}, {"m", ',', '?'},
    {",", ';', '.'}, {".", ':', '/'}, {"/", '!', 0x15}, {"102nd", '<', '>'},
};
// clang-format on

struct LayoutInfo {
  SheetLayout Layout;
  const char* Name;
  const char* Title;
  const NationalKey* Keys;
  size_t Count;
};

const LayoutInfo kLayouts[] = {
    {SheetLayout::Us, "us", "US", nullptr, 0},
    {SheetLayout::Uk, "uk", "UK", kUk, sizeof kUk / sizeof kUk[0]},
    {SheetLayout::De, "de", "German (QWERTZ)", kDe, sizeof kDe / sizeof kDe[0]},
    {SheetLayout::Fr, "fr", "French (AZERTY)", kFr, sizeof kFr / sizeof kFr[0]},
};

const LayoutInfo& Info(SheetLayout layout) {
  for (const LayoutInfo& l : kLayouts)
    if (l.Layout == layout) return l;
  return kLayouts[0];
}

bool AsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The capital of a lower-case letter of code page 437 that the layouts
// use, or 0.
uint8_t Capital(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  switch (c) {
    case 0x81: return 0x9A;
    case 0x84: return 0x8E;
    case 0x94: return 0x99;
    default: return 0;
  }
}

// The label of a key: a letter as its capital alone, otherwise what it
// types alone and with Shift.
std::string CapOf(const NationalKey& k) {
  if (k.Shift != 0 && Capital(k.Plain) == k.Shift) return std::string(1, static_cast<char>(k.Shift));
  std::string cap(1, static_cast<char>(k.Plain));
  if (k.Shift != 0) cap += std::string(" ") + static_cast<char>(k.Shift);
  return cap;
}

// The keystrokes of a key that types k's characters, with the US key's
// extended keystrokes.
void Retype(keydata::SheetKey& key, const NationalKey& k) {
  bool us_letter = std::strlen(key.Name) == 1 && AsciiLetter(static_cast<uint8_t>(key.Name[0]));
  for (keydata::Stroke* strokes : {key.Classic, key.Enhanced}) {
    strokes[keydata::kLayerPlain] = k.DeadPlain || k.Plain == 0 ? keydata::kNoStroke
                                                                : keydata::CharStroke(k.Plain);
    strokes[keydata::kLayerShift] = k.DeadShift || k.Shift == 0 ? keydata::kNoStroke
                                                                : keydata::CharStroke(k.Shift);
    if (AsciiLetter(k.Plain))
      strokes[keydata::kLayerCtrl] = keydata::CharStroke(static_cast<uint8_t>(k.Plain & 0x1F));
    else if (us_letter) strokes[keydata::kLayerCtrl] = keydata::kNoStroke;
  }
}

}  // namespace

bool ParseSheetLayout(std::string_view name, SheetLayout* layout) {
  for (const LayoutInfo& l : kLayouts)
    if (name.size() == std::strlen(l.Name) &&
        std::equal(name.begin(), name.end(), l.Name, [](char a, char b) { return (a | 0x20) == b; })) {
      *layout = l.Layout;
      return true;
    }
  return false;
}

const char* LayoutName(SheetLayout layout) { return Info(layout).Name; }
const char* LayoutTitle(SheetLayout layout) { return Info(layout).Title; }

std::vector<LaidKey> LayoutKeys(SheetLayout layout) {
  const LayoutInfo& info = Info(layout);
  bool has_102nd = false;
  for (size_t i = 0; i < info.Count; ++i) has_102nd = has_102nd || std::strcmp(info.Keys[i].Us, "102nd") == 0;
  std::vector<LaidKey> keys;
  for (int i = 0; i < keydata::kSheetKeyCount; ++i) {
    LaidKey k{keydata::kSheetKeys[i], keydata::kSheetKeys[i].Cap, ""};
    std::string name = k.Key.Name;
    k.Label = name.size() == 1 && AsciiLetter(static_cast<uint8_t>(name[0])) ? k.Cap : name;
    for (size_t j = 0; j < info.Count; ++j)
      if (name == info.Keys[j].Us) {
        Retype(k.Key, info.Keys[j]);
        k.Cap = CapOf(info.Keys[j]);
        k.Label = Capital(info.Keys[j].Plain) == info.Keys[j].Shift && info.Keys[j].Shift != 0
                      ? std::string(1, static_cast<char>(info.Keys[j].Shift))
                      : std::string(1, static_cast<char>(info.Keys[j].Plain));
      }
    if (has_102nd && name.empty() && std::strcmp(k.Key.Cap, "Shift") == 0 && k.Key.X == 0) {
      // The left Shift of a 102-key keyboard makes room for the key beside it.
      k.Key.W = 5;
      keys.push_back(k);
      keydata::SheetKey extra = {"102nd",
                                 "",
                                 5,
                                 k.Key.Y,
                                 4,
                                 4,
                                 {keydata::kNoStroke, keydata::kNoStroke, keydata::kNoStroke,
                                  keydata::kNoStroke},
                                 {keydata::kNoStroke, keydata::kNoStroke, keydata::kNoStroke,
                                  keydata::kNoStroke}};
      for (size_t j = 0; j < info.Count; ++j)
        if (std::strcmp(info.Keys[j].Us, "102nd") == 0) {
          LaidKey x{extra, CapOf(info.Keys[j]), std::string(1, static_cast<char>(info.Keys[j].Plain))};
          Retype(x.Key, info.Keys[j]);
          keys.push_back(x);
        }
      continue;
    }
    keys.push_back(k);
  }
  return keys;
}

std::string LaidKeyName(const LaidKey& key, int layer) {
  return std::string(keydata::LayerPrefix(layer)) + key.Label;
}

}  // namespace sheet
