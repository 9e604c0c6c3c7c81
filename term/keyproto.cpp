#include "term/keyproto.h"

namespace term {

namespace {

// kitty: 1 unambiguous escape codes; 8 every key as an escape code, so that
// Scroll Lock is reported too; 16 with the text the key makes.
constexpr char kKittyPush[] = "\033[>25u";
constexpr char kKittyPop[] = "\033[<u";
constexpr char kXtermOn[] = "\033[?1036s\033[?1036h\033[>4;2m";
constexpr char kXtermOff[] = "\033[>4m\033[?1036r";
constexpr char kWin32On[] = "\033[?9001h";
constexpr char kWin32Off[] = "\033[?9001l";

size_t EndOfParams(std::string_view s, size_t from) {
  while (from < s.size() && ((s[from] >= '0' && s[from] <= '9') || s[from] == ';')) ++from;
  return from;
}

}  // namespace

std::string ProtocolQuery(bool linux_console) {
  // The Linux console reads CSI > as an ordinary sequence (a LED setting for
  // the version query), so it is asked only what it understands.
  if (linux_console) return "\033[?u\033[c";
  return "\033[?u\033[>0q\033[>c\033[c";
}

TerminalReplies ParseReplies(std::string_view got) {
  TerminalReplies r;
  size_t i = 0;
  while (i < got.size()) {
    std::string_view rest = got.substr(i);
    if (rest.substr(0, 3) == "\033[?" || rest.substr(0, 3) == "\033[>") {
      size_t fin = EndOfParams(got, i + 3);
      if (fin < got.size() && (got[fin] == 'u' || got[fin] == 'c')) {
        if (rest[2] == '?') {
          if (got[fin] == 'u') r.kitty = true;
          else r.done = true;
        } else if (got[fin] == 'c') {
          // Secondary device attributes: xterm names itself with 41.
          std::string_view first = got.substr(i + 3, fin - i - 3);
          first = first.substr(0, first.find(';'));
          if (first == "41") r.xterm = true;
        }
        i = fin + 1;
        continue;
      }
    }
    if (rest.substr(0, 4) == "\033P>|") {
      size_t end = rest.find("\033\\");
      if (end != std::string_view::npos) {
        if (rest.substr(4, 6) == "XTerm(") r.xterm = true;
        i += end + 2;
        continue;
      }
    }
    r.typed += got[i++];
  }
  return r;
}

KeyProtocols ChooseProtocols(const TerminalReplies& r) {
  KeyProtocols p;
  if (r.kitty) p.kitty = true;
  else if (r.xterm) p.xterm_modes = true;
  else p.win32 = true;
  return p;
}

std::string EnableSequence(const KeyProtocols& p) {
  std::string s;
  if (p.kitty) s += kKittyPush;
  if (p.xterm_modes) s += kXtermOn;
  if (p.win32) s += kWin32On;
  return s;
}

std::string DisableSequence(const KeyProtocols& p) {
  std::string s;
  if (p.win32) s += kWin32Off;
  if (p.xterm_modes) s += kXtermOff;
  if (p.kitty) s += kKittyPop;
  return s;
}

}  // namespace term
