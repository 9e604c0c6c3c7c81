/*
 * Queues scripted input as steps and hands it to the machine when the program asks for a key, then
 * reads the machine's cells back as text or attributes. The queuing methods append to one script
 * and return the object, so calls chain in the order they are to happen. Poll takes steps from the
 * front, and an empty script halts the run.
 */
#include "term/headless.h"

#include <stdexcept>

#include "pc/cp437.h"
#include "term/pckeys.h"

namespace term {

Headless& Headless::Type(std::string_view text) {
  for (char c : text) {
    KeyEvent e;
    e.key = Key::Char;
    e.ch = static_cast<uint8_t>(c);
    // Tested before the other control bytes, or 13 would be typed as Ctrl+M instead of Enter.
    if (e.ch == 13 || e.ch == 27 || e.ch == 8 || e.ch == 9) {
      e.key = e.ch == 13 ? Key::Enter : e.ch == 27 ? Key::Esc : e.ch == 8 ? Key::Backspace : Key::Tab;
    } else if (e.ch < 32) {
      // Control characters are typed as Ctrl with their letter.
      e.ch = static_cast<uint8_t>(e.ch + 96);
      // Byte 3 has become 99, 'c', and so is typed as Ctrl+C.
      e.mods = kCtrl;
    }
    Raw(static_cast<uint16_t>(PcKeystroke(e)));
  }
  return *this;
}

Headless& Headless::Press(std::string_view names) {
  size_t i = 0;
  while (i < names.size()) {
    size_t j = names.find(' ', i);
    if (j == std::string_view::npos) j = names.size();
    std::string_view name = names.substr(i, j - i);
    // Two blanks in a row give an empty name, which is skipped.
    if (!name.empty()) {
      KeyEvent e;
      if (!ParseKeyName(name, &e)) throw std::invalid_argument("unknown key " + std::string(name));
      int stored = PcKeystroke(e);
      if (stored < 0) throw std::invalid_argument("no PC keystroke for " + std::string(name));
      Raw(static_cast<uint16_t>(stored));
    }
    i = j + 1;
  }
  return *this;
}

Headless& Headless::Raw(uint16_t stored) {
  script.push_back({Step::Keystroke, stored, nullptr, {}});
  return *this;
}

Headless& Headless::Foreign(std::string_view name) {
  KeyEvent e;
  if (!ParseKeyName(name, &e)) throw std::invalid_argument("unknown key " + std::string(name));
  // A key with a PC keystroke is refused here, as it belongs in Press.
  if (PcKeystroke(e) >= 0) throw std::invalid_argument("a PC keystroke: " + std::string(name));
  Step s{Step::Foreign, 0, nullptr, {}};
  s.name = KeyEventName(e);
  script.push_back(std::move(s));
  return *this;
}

Headless& Headless::ToggleScrollLock() {
  script.push_back({Step::ScrollLock, 0, nullptr, {}});
  return *this;
}

Headless& Headless::Then(std::function<void(pc::Machine&)> f) {
  script.push_back({Step::Call, 0, std::move(f), {}});
  return *this;
}

void Headless::Present(pc::Machine&) {}

// Gives at most one input step per call; Call steps before it run on the way. Each step leaves the
// script before it runs, so a callback can queue further steps.
void Headless::Poll(pc::Machine& m, int) {
  while (!script.empty()) {
    Step s = std::move(script.front());
    script.pop_front();
    switch (s.kind) {
      case Step::Call: s.call(m); continue;
      case Step::Keystroke: m.keys.push_back(s.stored); return;
      // Flips the bit, so a second such step undoes the first.
      case Step::ScrollLock: m.kb_flags ^= 0x10; return;
      case Step::Foreign: pc::NoteForeignKey(m, s.name); return;
    }
  }
  pc::Halt(kScriptEnded);
}

std::string RowBytes(const pc::Machine& m, int row) {
  std::string s;
  for (int c = 1; c <= pc::kCols; ++c) s += static_cast<char>(CharAt(m, row, c));
  return s;
}

std::string RowText(const pc::Machine& m, int row) { return pc::Cp437ToUtf8(RowBytes(m, row)); }

// Blank rows stay as empty lines, so line numbers match screen rows.
std::string ScreenText(const pc::Machine& m) {
  std::string out;
  for (int r = 1; r <= pc::kRows; ++r) {
    std::string line = RowText(m, r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    if (r < pc::kRows) out += '\n';
  }
  return out;
}

// Rows and columns count from 1 and are not checked. A cell of 0x1F41 has attribute 0x1F and
// character 0x41.
uint8_t AttrAt(const pc::Machine& m, int row, int col) {
  return static_cast<uint8_t>(m.cells[(row - 1) * pc::kCols + (col - 1)] >> 8);
}

uint8_t CharAt(const pc::Machine& m, int row, int col) {
  return static_cast<uint8_t>(m.cells[(row - 1) * pc::kCols + (col - 1)] & 0xFF);
}

}  // namespace term
