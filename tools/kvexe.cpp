/*
 * Builds a synthetic executable image around a key list, and turns assignment text into such a
 * list. The two halves share no state: a caller parses first, then passes the encoded list's bytes
 * to the image builder. Both work purely in memory.
 */
#include "tools/kvexe.h"

#include <sstream>

#include "keydata/keytext.h"

namespace tools {

std::string MakeExe(const Layout& layout, std::string_view list) {
  auto filler = [](uint32_t n, uint32_t seed) {
    std::string s;
    s.reserve(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      s += static_cast<char>((x >> 16) & 0x7F);  // below 'K' often enough, never the marker
    }
    return s;
  };
  std::string exe = filler(layout.marker_offset, 1);
  exe += "KEYBOARD INSTALLATION AREA";
  // Low byte first, so 1024 becomes 00 04. The value is independent of area_room, so the two may
  // disagree.
  exe += static_cast<char>(layout.area_length & 0xFF);
  exe += static_cast<char>(layout.area_length >> 8);
  std::string room(list.substr(0, layout.area_room));
  room.resize(layout.area_room, '\0');
  exe += room;
  exe += filler(layout.tail, 2);
  return exe;
}

bool ParseAssignments(std::string_view text, keydata::KeyList* list, std::string* error) {
  keydata::CommandSet table;
  keydata::InitCommandTable(table);
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string code_word, p, s;
    if (!(words >> code_word)) continue;
    words >> p >> s;
    int code = -1;
    try {
      // A word that is no number throws and leaves code at -1, which the range check below
      // rejects.
      code = std::stoi(code_word);
    } catch (...) {
    }
    if (code < 0 || code >= keydata::kCommandCount || p.empty()) {
      *error = "line " + std::to_string(number) + ": expected a command code and a key";
      return false;
    }
    keydata::CommandRecord& r = table[code];
    for (auto [word, slot] : {std::pair{p, &r.Primary}, std::pair{s, &r.Secondary}}) {
      // A skipped slot keeps what it had, so a later line for the same code replaces only the keys
      // it gives.
      if (word.empty() || word == "-") continue;
      std::string keys;
      if (!keydata::ParseKeyText(word, &keys)) {
        *error = "line " + std::to_string(number) + ": cannot read the keys " + word;
        return false;
      }
      slot->Keys.Assign(keys);
    }
  }
  // Checked before encoding, so *list is untouched on every failure.
  if (keydata::EncodedListLength(table) > keydata::kKeyListSize) {
    *error = "the assignments do not fit into 1024 bytes";
    return false;
  }
  *list = keydata::EncodeKeyList(table);
  return true;
}

}  // namespace tools
