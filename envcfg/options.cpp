#include "envcfg/options.h"

#include "pc/crt.h"
#include "pc/files.h"
#include "pc/machine.h"

namespace envcfg {

OptionSetT OptionSet;

namespace {

// Defaults of the switches a to y.
const uint8_t kDefaults[25] = {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1,
                               1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1};

bool SearchCodeAllowed(char c) {
  return c == ' ' || c == '(' || c == ')' || (c >= '1' && c <= '9') || c == 'B' || c == 'G' ||
         c == 'L' || c == 'U' || c == 'W';
}

[[noreturn]] void FileFailed(int err) { pc::RunError(err, pc::DosErrorText(err)); }

}  // namespace

void SetDefaultOptions() {
  for (int i = 0; i < 25; ++i) OptionSet.Switch[i] = kDefaults[i];
  OptionSet.MOVEIN = 0;
  OptionSet.HOTKEY.Assign("1");
  OptionSet.SEARCHINIT.Assign("U");
}

void ToggleOption(char key) {
  uint8_t* s = OptionSet.Switch;
  if (key == '2') {
    OptionSet.MOVEIN ^= 1;
    return;
  }
  if (key < 'A' || key > 'Y') return;
  int i = key - 'A';
  s[i] ^= 1;
  switch (i) {
    case READROW: if (s[READROW]) s[WRITER_C] = 1; break;
    case WRITER_C: if (!s[WRITER_C]) s[READROW] = 0; break;
    case EDLAST: if (s[EDLAST]) s[NONAME] = 1; break;
    case NONAME: if (!s[NONAME]) s[EDLAST] = 0; break;
    default: break;
  }
}

void SetHotKey(std::string_view entry) {
  if (entry.size() == 1 && entry[0] >= '1' && entry[0] <= '5') OptionSet.HOTKEY.Assign(entry);
}

bool SetSearchCodes(std::string_view entry) {
  std::string up(entry.substr(0, 20));
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  for (char c : up) {
    if (!SearchCodeAllowed(c)) {
      OptionSet.SEARCHINIT.Assign("      ");
      return false;
    }
  }
  OptionSet.SEARCHINIT.Assign(up);
  return true;
}

std::string BuildConfigString() {
  std::string s;
  for (uint8_t v : OptionSet.Switch) s += v ? '1' : '0';
  s += OptionSet.HOTKEY.view();
  s += OptionSet.MOVEIN ? '1' : '0';
  s += "11111111";
  s += OptionSet.SEARCHINIT.view();
  return s;
}

void WriteBatchFile() {
  static pc::DosFile f;
  if (int err = pc::FileCreate(f, "kvcfgadd.bat")) FileFailed(err);
  if (int err = pc::FileWriteText(f, "SET KVCFG=" + BuildConfigString() + "\r\n")) FileFailed(err);
  if (int err = pc::FileClose(f)) FileFailed(err);
  pc::CrtWriteLn("File KVCFGADD.BAT contains the command to set your environment variable");
  pc::CrtWriteLn("Add it to the end of AUTOEXEC.BAT");
  pc::Halt(0);
}

}  // namespace envcfg
