#include "tools/kvexe.h"

#include <sstream>
#include <vector>

#include "keyinst/keytext.h"

namespace kvexe {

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
  exe += static_cast<char>(layout.area_length & 0xFF);
  exe += static_cast<char>(layout.area_length >> 8);
  std::string room(list.substr(0, layout.area_room));
  room.resize(layout.area_room, '\0');
  exe += room;
  exe += filler(layout.tail, 2);
  return exe;
}

bool ParseKeyText(std::string_view text, std::string* keys) {
  keys->clear();
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '<') {
      size_t end = text.find('>', i + 1);
      if (end == std::string_view::npos || end == i + 1) {
        *keys += c;
        ++i;
        continue;
      }
      std::string_view name = text.substr(i + 1, end - i - 1);
      if (name == "Esc") {
        *keys += '\x1B';
      } else if (name == "CtrlBks") {
        *keys += '\x7F';
      } else if (name == "Null") {
        *keys += '\0';
      } else if (name.size() == 5 && name.substr(0, 4) == "Ctrl" && name[4] >= 64 && name[4] < 96) {
        *keys += static_cast<char>(name[4] - 64);
      } else {
        int code = -1;
        for (int k = 0; k < 256; ++k) {
          if (keyinst::KeyName(static_cast<uint8_t>(k)).view() == name && name != "?") {
            code = k;
            break;
          }
        }
        if (code < 0) return false;
        *keys += '\0';
        *keys += static_cast<char>(code);
      }
      i = end + 1;
    } else {
      *keys += c;
      ++i;
    }
  }
  return keys->size() <= 6 && !keys->empty();
}

bool ParseAssignments(std::string_view text, keyinst::KeyList* list, std::string* error) {
  std::vector<std::string> primary(keyinst::kCommandCount), secondary(keyinst::kCommandCount);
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
      code = std::stoi(code_word);
    } catch (...) {
    }
    if (code < 0 || code >= keyinst::kCommandCount || p.empty()) {
      *error = "line " + std::to_string(number) + ": expected a command code and a key";
      return false;
    }
    for (auto [word, slot] : {std::pair{p, &primary[code]}, std::pair{s, &secondary[code]}}) {
      if (word.empty() || word == "-") continue;
      if (!ParseKeyText(word, slot)) {
        *error = "line " + std::to_string(number) + ": cannot read the keys " + word;
        return false;
      }
    }
  }
  list->fill(0);
  size_t w = 0;
  for (int c = 0; c < keyinst::kCommandCount; ++c) {
    for (const std::string* k : {&primary[c], &secondary[c]}) {
      if (k->empty()) continue;
      if (w + k->size() + 2 >= list->size()) {
        *error = "the assignments do not fit into 1024 bytes";
        return false;
      }
      (*list)[w++] = static_cast<uint8_t>(k->size());
      for (char ch : *k) (*list)[w++] = static_cast<uint8_t>(ch);
      (*list)[w++] = static_cast<uint8_t>(c);
    }
  }
  return true;
}

}  // namespace kvexe
