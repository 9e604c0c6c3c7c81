// The headless front-end: a script of keystrokes for the machine and a
// screen that tests read as text, attributes and cursor position.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace term {

// Exit code of a run whose script ran out while the program still wanted keys.
constexpr int kScriptEnded = 250;

struct Headless : pc::Host {
  struct Step {
    enum Kind { Keystroke, ScrollLock, Call, Foreign } kind;
    uint16_t stored = 0;
    std::function<void(pc::Machine&)> call;
    std::string name;  // Foreign
  };
  std::deque<Step> script;

  // Characters typed one by one (CP437 bytes), each as its key.
  Headless& Type(std::string_view text);
  // Keys by name (see ParseKeyName), separated by blanks: "Enter Down F1".
  Headless& Press(std::string_view names);
  // A raw stored keystroke, (scan << 8) | character.
  Headless& Raw(uint16_t stored);
  Headless& ToggleScrollLock();
  // A key that the terminal sent and the PC keyboard does not have (see
  // ParseKeyName: "Alt+Kp5", "Ctrl+1"): no keystroke, a foreign key.
  Headless& Foreign(std::string_view name);
  // Runs f when the program next waits for input and the steps before it are used.
  Headless& Then(std::function<void(pc::Machine&)> f);

  void Present(pc::Machine& m) override;
  void Poll(pc::Machine& m, int timeout_ms) override;
};

// The screen as a person reads it.
std::string RowText(const pc::Machine& m, int row);   // UTF-8, 80 glyphs
std::string RowBytes(const pc::Machine& m, int row);  // CP437, 80 bytes
std::string ScreenText(const pc::Machine& m);         // rows joined by '\n', right-trimmed
uint8_t AttrAt(const pc::Machine& m, int row, int col);
uint8_t CharAt(const pc::Machine& m, int row, int col);

}  // namespace term
