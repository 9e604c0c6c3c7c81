/*
 * Answers which keys are still free, alone or after a given prefix, as text or JSON.
 * FreeKeysAction turns the optional prefix into bytes first, so that a bad one ends the run before
 * the map is opened. Inside WithKeyMap, keydata::FreeKeys gives one list, which both outputs group
 * by layer. PrefixTaken finds the command that keeps any key from following the prefix.
 */
#include "apps/freekeys_cli.h"

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/json_out.h"
#include "apps/keymap_cli.h"
#include "keydata/commands.h"
#include "keydata/conflicts.h"
#include "keydata/freekeys.h"
#include "keydata/keytext.h"
#include "pc/cp437.h"

namespace apps {

namespace {

// Wraps the raw key bytes in a slot, because ExactKeyText takes a KeySlot, and gives UTF-8 for
// both outputs.
std::string Text(std::string_view keys) {
  keydata::KeySlot slot;
  slot.Keys.Assign(keys);
  return pc::Cp437ToUtf8(keydata::ExactKeyText(slot));
}

std::string Hex(std::string_view keys) {
  std::string out;
  char b[4];
  for (char c : keys) {
    // The cast keeps a byte from 80 up from being sign-extended where char is signed: E0 would
    // otherwise print as FFFFFFE0, cut to FFF by the buffer.
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
    out += b;
  }
  return out;
}

// The source of the map, as the command line names it.
std::string SourceName(const Parsed& parsed) {
  // The key file comes first when both options are given, since the map is then taken from it and
  // not from the exe.
  if (const std::string* keys = parsed.Value("keys")) return *keys;
  if (const std::string* exe = parsed.Value("exe")) return *exe;
  return "KV.EXE";
}

// The map's source as the other queries' JSON gives it: KV.EXE as named,
// and the key file read in its place (null without --keys).
Json SourceOf(const Parsed& parsed) {
  const std::string* exe = parsed.Value("exe");
  const std::string* keys = parsed.Value("keys");
  // An empty second name makes JsonDocument write null for "keys"; only its "source" member is
  // kept, as the caller builds its own head.
  return JsonDocument(exe != nullptr ? *exe : "KV.EXE", keys != nullptr ? *keys : "")["source"];
}

// The command whose sequence is the prefix or begins it: with one, no key
// can follow the prefix.  -1 when none; *secondary tells the slot.
int PrefixTaken(const keydata::CommandSet& table, std::string_view prefix, bool* secondary) {
  // The lowest code wins, primary before secondary. When the result is -1, *secondary is left
  // untouched, so the caller sets it beforehand.
  for (int code = 0; code < keydata::kCommandCount; ++code)
    for (bool sec : {false, true}) {
      const keydata::KeySlot& slot = sec ? table[code].Secondary : table[code].Primary;
      if (keydata::Collides(slot.Keys.view(), prefix)) {
        *secondary = sec;
        return code;
      }
    }
  return -1;
}

const char kPrintableNote[] =
    "printable characters (letters, digits, punctuation, the blank) are not free: "
    "alone, the editor types them";

}  // namespace

int FreeKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  std::string prefix;
  const std::string* given = parsed.Value("free");
  // Without a value the prefix stays empty and the question is about keys pressed alone. On
  // failure ReadKeysArgument has already printed the reason and the usage.
  if (given != nullptr && !ReadKeysArgument(p, io, "free", *given, &prefix)) return base::kTrouble;
  bool enhanced = parsed.Has("enhanced");
  bool json = parsed.Has("json");
  return WithKeyMap(p, parsed, io, [&](const std::string&, const keydata::CommandSet& table) {
    std::vector<keydata::KeyUseOf> free = keydata::FreeKeys(table, prefix, enhanced);
    std::string prefix_text = prefix.empty() ? "" : Text(prefix);
    bool secondary = false;
    int taken = prefix.empty() ? -1 : PrefixTaken(table, prefix, &secondary);
    const char* reader = enhanced ? "enhanced" : "console";
    if (json) {
      nlohmann::ordered_json out;
      out["format"] = 1;
      out["source"] = SourceOf(parsed);
      out["reader"] = reader;
      out["prefix"] = prefix.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(prefix_text);
      if (taken >= 0)
        out["prefix_taken_by"] = {{"code", taken},
                                  {"name", pc::Cp437ToUtf8(keydata::CommandName(taken))},
                                  {"slot", secondary ? "secondary" : "primary"}};
      // ReadKeysArgument refuses more than six bytes, so this unsigned subtraction cannot wrap: a
      // two-byte prefix gives 4, a full one 0.
      out["room"] = 6 - prefix.size();  // bytes a slot has left after the prefix
      out["count"] = free.size();
      out["printable_not_free"] = prefix.empty();
      nlohmann::ordered_json layers = nlohmann::ordered_json::array();
      // A layer with no free key is still written, with count 0 and an empty array.
      for (int layer = 0; layer < keydata::kLayerCount; ++layer) {
        nlohmann::ordered_json keys = nlohmann::ordered_json::array();
        for (const keydata::KeyUseOf& u : free) {
          if (u.Key.Layer != layer) continue;
          keys.push_back({{"key", Text(keydata::StrokeBytes(u.Key.S))},
                          {"sequence", Text(u.Sequence)},
                          {"hex", Hex(u.Sequence)},
                          {"made_by", u.Key.Keys}});
        }
        layers.push_back({{"layer", keydata::LayerTitle(layer)}, {"count", keys.size()}, {"keys", keys}});
      }
      out["layers"] = layers;
      std::fprintf(io.out, "%s\n", out.dump(2).c_str());
      return 0;
    }
    // The temporary string lives until the whole call ends, so its c_str() stays valid while
    // fprintf reads it.
    std::fprintf(io.out, "%s: %s (%s reader)\n", SourceName(parsed).c_str(),
                 prefix.empty() ? "free keys" : ("keys free after " + prefix_text).c_str(), reader);
    if (taken >= 0)
      std::fprintf(io.out, "%s runs \"%s\" (%s): no key can follow it\n", prefix_text.c_str(),
                   pc::Cp437ToUtf8(keydata::CommandName(taken)).c_str(), secondary ? "secondary" : "primary");
    // Both remarks need taken < 0, as the line above already says that nothing can follow a taken
    // prefix.
    if (taken < 0 && prefix.size() == 6)
      std::fprintf(io.out, "%s fills the six bytes of a slot: no key can follow it\n", prefix_text.c_str());
    else if (taken < 0 && prefix.size() == 5)
      std::fprintf(io.out, "%s leaves one byte of a slot: only keys of one byte can follow it\n",
                   prefix_text.c_str());
    for (int layer = 0; layer < keydata::kLayerCount; ++layer) {
      int count = 0;
      for (const keydata::KeyUseOf& u : free) count += u.Key.Layer == layer;
      std::fprintf(io.out, "%s: %d\n", keydata::LayerTitle(layer), count);
      for (const keydata::KeyUseOf& u : free) {
        if (u.Key.Layer != layer) continue;
        std::string names;
        for (const std::string& n : u.Key.Keys) names += (names.empty() ? "" : ", ") + n;
        std::fprintf(io.out, "  %-12s %s\n", Text(keydata::StrokeBytes(u.Key.S)).c_str(), names.c_str());
      }
    }
    std::fprintf(io.out, "%zu free key%s", free.size(), free.size() == 1 ? "" : "s");
    if (prefix.empty()) std::fprintf(io.out, "; %s", kPrintableNote);
    std::fputs("\n", io.out);
    return 0;
  });
}

}  // namespace apps
