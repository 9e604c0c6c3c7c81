// The option set of VOLTENV and the KVCFG string that hands it to the editor.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/shortstr.h"

namespace envcfg {

struct OptionSetT {
  uint8_t Switch[25] = {};  // a to y, 0 OFF, 1 ON
  uint8_t MOVEIN = 0;       // key 2
  base::ShortString<1> HOTKEY;
  base::ShortString<20> SEARCHINIT;

  friend bool operator==(const OptionSetT&, const OptionSetT&) = default;
};
// A run holds its OptionSet (the menu's, or the set a command builds) and
// hands it to the operations below.

// Switch indexes by letter, for readability where the coupling rules use them.
enum SwitchIndex {
  READROW = 0,
  WRITER_C,
  EDLAST,
  AUTOSAVE,
  LEFTUP,
  RIGHTDOWN,
  ENDHOME,
  TOCCHAPTER,
  TOCNUMBERS,
  TOCINDENT,
  MOUSE,
  FINDSTART,
  EMS,
  BCHALT,
  LOCKFILE,
  COMMFILE,
  CODEPAGE,
  NONAME,
  SAVEALL,
  ENHANCED,
  HOLDDIR,
  STARTNUM,
  IGNOREM,
  OWNMENU,
  MAKEBACKUP,
};

enum class OptionKind : uint8_t { Switch, HotKey, SearchCodes };

// One editor option: the menu shows its label and value, the KVCFG string
// holds its value at its position, and the command line names it.
struct OptionInfo {
  char key;          // the menu key as the label shows it: 'a' to 'z', '1', '2'
  const char* name;  // the editor's name of the option
  OptionKind kind;
  const char* default_value;  // as the KVCFG string holds it: "1" ON, "0" OFF, the digit, the codes
  int position;               // of its first character in the KVCFG string, from 1
  const char* label;          // the menu text before the value
  const char* meaning;        // what the editor does with it, in one line
};

constexpr int kOptionCount = 28;
// In the order of the KVCFG string: a to y, 1, 2, z.
extern const OptionInfo kOptions[kOptionCount];

// The option of a menu key, in either case; null for a key without one.
const OptionInfo* FindOption(char key);
// The option of a name (READROW) or a menu key (a), in any case; null when
// there is none.
const OptionInfo* FindOptionByName(std::string_view name);
// The switch byte of a switch option (a to y, 2) in set.
uint8_t& SwitchOf(OptionSetT& set, const OptionInfo& option);
uint8_t SwitchOf(const OptionSetT& set, const OptionInfo& option);

// The KVCFG string, positions 28 to 35: no option changes them.
constexpr std::string_view kFixedPositions = "11111111";
constexpr int kFixedFirst = 28;
constexpr int kSearchFirst = 36;
constexpr size_t kMinConfigLength = 35;
constexpr size_t kMaxConfigLength = 55;
constexpr size_t kMaxSearchCodes = 20;

// Keys, option names and search codes are compared in upper case (UpCase,
// base/shortstr.h).

void SetDefaultOptions(OptionSetT& OptionSet);
// key: 'A' to 'Y' or '2'.
void ToggleOption(OptionSetT& OptionSet, char key);
void SetHotKey(OptionSetT& OptionSet, std::string_view entry);
// False when the entry holds a character outside the search codes; the
// codes are then six blanks.
bool SetSearchCodes(OptionSetT& OptionSet, std::string_view entry);
bool SearchCodeAllowed(char c);
// The index of the first character of codes that is no search code once
// letters are upper case; npos when there is none.
size_t FirstBadSearchCode(std::string_view codes);
std::string BuildConfigString(const OptionSetT& set);

// A fault of a KVCFG string: the position of the character (from 1; 0 for
// the string as a whole) and what is wrong there.
struct ConfigProblem {
  int position;
  std::string text;
};
// Reads a KVCFG string back into set, the inverse of BuildConfigString.
// Gives every problem found, in the order of the positions; without
// problems, set is one the menu can reach and builds the same string again
// (search codes in upper case).
std::vector<ConfigProblem> ParseConfigString(std::string_view s, OptionSetT& set);
// A value as a person reads it: "ON" or "OFF", the hot-key digit, the codes.
std::string OptionValue(const OptionSetT& set, const OptionInfo& option);

// The batch file in its parts: its line ("SET KVCFG=" and the string,
// without the line end), writing it as the whole file (a DOS error code, 0
// when written), and the two closing lines on the console.
constexpr char kBatchFileName[] = "kvcfgadd.bat";
std::string ConfigLine(const OptionSetT& set);
// The file that keeps a kvcfgadd.bat which held another line (a setting of
// the user's, or more than the line) before it was replaced, so that
// leaving the menu to look loses nothing; *kept tells whether it was made.
// The backup is written before the batch file: when it fails, the batch
// file is left as it was.
constexpr char kBackupFileName[] = "kvcfgadd.bak";
extern const char* const kBackupLine;  // "The former kvcfgadd.bat is kept as kvcfgadd.bak"
int WriteConfigLine(std::string_view line, bool* kept = nullptr);
extern const char* const kClosingLines[2];

}  // namespace envcfg
