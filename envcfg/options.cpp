/*
 * Holds the option table and the code that changes an option set, turns it into a KVCFG string,
 * reads such a string back and writes the batch file. The table drives most of this: its order is
 * the order of the string, and its positions, counted from 1, say where each value is found. Two
 * pairs of switches are coupled; ToggleOption keeps them consistent and ParseConfigString reports
 * a string that breaks them. Saving goes from BuildConfigString through ConfigLine to
 * WriteConfigLine, which keeps a differing former file before replacing it.
 */
#include "envcfg/options.h"

#include <algorithm>

#include "pc/crt.h"
#include "pc/files.h"
#include "pc/machine.h"

namespace envcfg {


// clang-format off
const OptionInfo kOptions[kOptionCount] = {
    {'a', "READROW", OptionKind::Switch, "1", 1, " a: READROW    : ",
     "restore the last row, column and margins of a file"},
    {'b', "WRITER_C", OptionKind::Switch, "1", 2, " b: WRITER_C   : ",
     "write the .R_C file that records the last row and column"},
    {'c', "EDLAST", OptionKind::Switch, "1", 3, " c: EDLAST     : ", "edit the last file edited"},
    {'d', "AUTOSAVE", OptionKind::Switch, "1", 4, " d: AUTOSAVE   : ",
     "back up modified files every few minutes to a .SAV file"},
    {'e', "LEFTUP", OptionKind::Switch, "0", 5, " e: LEFTUP     : ",
     "left arrow at the left margin goes to the end of the previous line"},
    {'f', "RIGHTDOWN", OptionKind::Switch, "0", 6, " f: RIGHTDOWN  : ",
     "right arrow after the last character goes to the start of the next line"},
    {'g', "ENDHOME", OptionKind::Switch, "0", 7, " g: ENDHOME    : ",
     "repeated Home or End moves to the previous or next line"},
    {'h', "TOCCHAPTER", OptionKind::Switch, "1", 8, " h: TOCCHAPTER : ",
     "put the word \"Chapter\" before level 0 table-of-contents lines"},
    {'i', "TOCNUMBERS", OptionKind::Switch, "1", 9, " i: TOCNUMBERS : ",
     "print numbers in a table-of-contents listing"},
    {'j', "TOCINDENT", OptionKind::Switch, "1", 10, " j: TOCINDENT  : ",
     "indent each table-of-contents level"},
    {'k', "MOUSE", OptionKind::Switch, "1", 11, " k: MOUSE      : ",
     "use a Microsoft compatible mouse, set up from KVMOUSE.CFG"},
    {'l', "FINDSTART", OptionKind::Switch, "1", 12, " l: FINDSTART  : ",
     "after a search the cursor stands at the start (ON) or end (OFF) of the found string"},
    {'m', "EMS", OptionKind::Switch, "1", 13, " m: EMS        : ", "put the overlay file into EMS memory"},
    {'n', "BCHALT", OptionKind::Switch, "1", 14, " n: BCHALT     : ",
     "stop editing when a /BC start finds no binary attachment"},
    {'o', "LOCKFILE", OptionKind::Switch, "0", 15, " o: LOCKFILE   : ",
     "lock each file opened for editing against other users"},
    {'p', "COMMFILE", OptionKind::Switch, "0", 16, " p: COMMFILE   : ",
     "show stored comments in printer and macro file lists"},
    {'q', "CODEPAGE", OptionKind::Switch, "0", 17, " q: CODEPAGE   : ",
     "use RAM code-page character sets (and give up 43/50-line mode)"},
    {'r', "NONAME", OptionKind::Switch, "1", 18, " r: NONAME     : ",
     "with no file name given, create a file named NONAME (ON) or open a file window (OFF)"},
    {'s', "SAVEALL", OptionKind::Switch, "1", 19, " s: SAVEALL    : ",
     "save all modified windows at exit without asking"},
    {'t', "ENHANCED", OptionKind::Switch, "0", 20, " t: ENHANCED   : ",
     "use the extra keys of an Enhanced keyboard"},
    {'u', "HOLDDIR", OptionKind::Switch, "0", 21, " u: HOLDDIR    : ",
     "return to the current directory after a spawned command"},
    {'v', "STARTNUM", OptionKind::Switch, "1", 22, " v: STARTNUM   : ",
     "printing starts with page numbering on"},
    {'w', "IGNOREM", OptionKind::Switch, "0", 23, " w: IGNOREM    : ",
     "correct colours when the system was left in video mode 2 on a colour monitor"},
    {'x', "OWNMENU", OptionKind::Switch, "0", 24, " x: OWNMENU    : ",
     "read the custom menu file KVMENU.CFG, searched along KVLPATH, then KVPATH"},
    {'y', "MAKEBACKUP", OptionKind::Switch, "1", 25, " y: MAKEBACKUP : ", "keep a .BAK copy when saving"},
    {'1', "HOTKEY", OptionKind::HotKey, "1", 26, " 1: HOTKEY     : ",
     "hot key of the resident editor: 1 Alt-Tab, 2 Ctrl-Tab, 3 Alt-grave accent, 4 Ctrl-grave accent"},
    {'2', "MOVEIN", OptionKind::Switch, "0", 27, " 2: MOVEIN     : ",
     "Home goes to column 1 (OFF), or first to the leftmost character and on the next press to "
     "column 1 (ON)"},
    {'z', "SEARCHINIT", OptionKind::SearchCodes, "U", kSearchFirst, " z: SEARCHINIT : ",
     "default options of the FIND command (U, G, W, B, L, (n))"},
};
// clang-format on

const char* const kClosingLines[2] = {
    "File KVCFGADD.BAT contains the command to set your environment variable",
    "Add it to the end of AUTOEXEC.BAT",
};

namespace {

// A character of a string under test, as a message shows it.
std::string Quoted(char c) {
  // Unsigned, so that a character from 80h up is not taken for a negative number and thus for a
  // control character. A CR, 0Dh, becomes "character 0Dh"; printable and high characters are shown
  // in quotes.
  auto b = static_cast<uint8_t>(c);
  if (b < 0x20 || b == 0x7F) {
    const char* hex = "0123456789ABCDEF";
    return std::string("character ") + hex[b >> 4] + hex[b & 15] + "h";
  }
  return std::string("\"") + c + "\"";
}

}  // namespace

// Folds both sides, so either case of a letter finds its option. The result points into the static
// table; an unknown key gives null.
const OptionInfo* FindOption(char key) {
  for (const OptionInfo& o : kOptions)
    if (base::UpCase(o.key) == base::UpCase(key)) return &o;
  return nullptr;
}

// A single character is taken as a menu key, anything else as a full name. Just the argument is
// folded, so names in the table must be in capitals.
const OptionInfo* FindOptionByName(std::string_view name) {
  if (name.size() == 1) return FindOption(name[0]);
  for (const OptionInfo& o : kOptions)
    if (base::UpCase(name) == o.name) return &o;
  return nullptr;
}

// MOVEIN has a field of its own; the switches a to y lie in Switch at position minus 1. ENHANCED,
// position 20, is Switch[19], the same index that ToggleOption gets from 'T' - 'A'. Pass options
// of kind Switch only, since the kind is not checked.
uint8_t& SwitchOf(OptionSetT& set, const OptionInfo& option) {
  return option.key == '2' ? set.MOVEIN : set.Switch[option.position - 1];
}

uint8_t SwitchOf(const OptionSetT& set, const OptionInfo& option) {
  return option.key == '2' ? set.MOVEIN : set.Switch[option.position - 1];
}

// Knows capitals alone; FirstBadSearchCode folds each character before asking.
bool SearchCodeAllowed(char c) {
  return c == ' ' || c == '(' || c == ')' || (c >= '1' && c <= '9') || c == 'B' || c == 'G' || c == 'L' ||
         c == 'U' || c == 'W';
}

// Assigns directly, without the couplings of ToggleOption, so the defaults in the table have to
// satisfy them: READROW and EDLAST are on, and so are WRITER_C and NONAME.
void SetDefaultOptions(OptionSetT& OptionSet) {
  for (const OptionInfo& o : kOptions) {
    switch (o.kind) {
      case OptionKind::Switch: SwitchOf(OptionSet, o) = o.default_value[0] == '1'; break;
      case OptionKind::HotKey: OptionSet.HOTKEY.Assign(o.default_value); break;
      case OptionKind::SearchCodes: OptionSet.SEARCHINIT.Assign(o.default_value); break;
    }
  }
}

// Expects a capital or '2'; other keys are ignored. Flipping with ^= relies on each switch holding
// exactly 0 or 1.
void ToggleOption(OptionSetT& OptionSet, char key) {
  uint8_t* s = OptionSet.Switch;
  if (key == '2') {
    OptionSet.MOVEIN ^= 1;
    return;
  }
  if (key < 'A' || key > 'Y') return;
  int i = key - 'A';
  s[i] ^= 1;
  switch (i) {
    // READROW on requires WRITER_C on, so each of the two cases repairs the other switch. With
    // both off, 'A' turns both on; 'B' then turns both off. Turning WRITER_C on, or READROW off,
    // leaves its partner alone. EDLAST and NONAME work the same way.
    case READROW:
      if (s[READROW]) s[WRITER_C] = 1;
      break;
    case WRITER_C:
      if (!s[WRITER_C]) s[READROW] = 0;
      break;
    case EDLAST:
      if (s[EDLAST]) s[NONAME] = 1;
      break;
    case NONAME:
      if (!s[NONAME]) s[EDLAST] = 0;
      break;
    default: break;
  }
}

// An entry that does not fit leaves the former digit in place, without a report to the caller.
void SetHotKey(OptionSetT& OptionSet, std::string_view entry) {
  if (entry.size() == 1 && entry[0] >= '1' && entry[0] <= '5') OptionSet.HOTKEY.Assign(entry);
}

size_t FirstBadSearchCode(std::string_view codes) {
  for (size_t i = 0; i < codes.size(); ++i)
    if (!SearchCodeAllowed(base::UpCase(codes[i]))) return i;
  return std::string_view::npos;
}

// Clips first, so characters beyond the limit are not tested. "ug" is stored as "UG"; an entry
// with a bad character replaces the former codes with six blanks, which are valid codes
// themselves.
bool SetSearchCodes(OptionSetT& OptionSet, std::string_view entry) {
  entry = entry.substr(0, kMaxSearchCodes);
  if (FirstBadSearchCode(entry) != std::string_view::npos) {
    OptionSet.SEARCHINIT.Assign("      ");
    return false;
  }
  OptionSet.SEARCHINIT.Assign(base::UpCase(entry));
  return true;
}

// Positions 1 to 25 the switches a to y, 26 the hot-key digit, 27 MOVEIN,
// 28 to 35 fixed, 36 onward the search codes as stored.
std::string BuildConfigString(const OptionSetT& set) {
  std::string s;
  for (const OptionInfo& o : kOptions) {
    if (o.kind == OptionKind::Switch) s += SwitchOf(set, o) ? '1' : '0';
    if (o.kind == OptionKind::HotKey) s += set.HOTKEY.view();
    // True at MOVEIN, position 27: the fixed block follows it and comes before the search codes.
    if (o.position == kFixedFirst - 1) s += kFixedPositions;
  }
  s += set.SEARCHINIT.view();
  return s;
}

// Collects all problems instead of stopping at the first, and fills set with whatever could be
// read. The set is fit for use only when the returned list is empty. Position 0 stands for the
// string as a whole.
std::vector<ConfigProblem> ParseConfigString(std::string_view s, OptionSetT& set) {
  std::vector<ConfigProblem> problems;
  auto problem = [&](size_t position, std::string text) {
    problems.push_back({static_cast<int>(position), std::move(text)});
  };
  set = OptionSetT{};
  if (s.size() < kMinConfigLength || s.size() > kMaxConfigLength)
    problem(0, "the string is " + std::to_string(s.size()) + " characters long, not 35 to 55");
  for (const OptionInfo& o : kOptions) {
    size_t i = static_cast<size_t>(o.position - 1);
    if (i >= s.size()) continue;  // the length says it
    char c = s[i];
    switch (o.kind) {
      case OptionKind::Switch:
        if (c == '0' || c == '1') {
          SwitchOf(set, o) = static_cast<uint8_t>(c - '0');
        } else {
          problem(i + 1, Quoted(c) + " for " + o.name + " is not 0 or 1");
        }
        break;
      case OptionKind::HotKey:
        if (c >= '1' && c <= '5') {
          set.HOTKEY.Assign(std::string_view(&c, 1));
        } else {
          problem(i + 1, "the hot-key digit " + Quoted(c) + " is not one of 1 to 5");
        }
        break;
      case OptionKind::SearchCodes: break;
    }
    if (o.position == kFixedFirst - 1) {
      // i is 26 here, so f runs from 27 to 34, which are positions 28 to 35.
      for (size_t f = i + 1; f < kSearchFirst - 1 && f < s.size(); ++f)
        if (s[f] != '1') problem(f + 1, Quoted(s[f]) + " where positions 28 to 35 hold \"1\"");
    }
  }
  if (s.size() >= kSearchFirst) {
    std::string_view codes = s.substr(kSearchFirst - 1);
    size_t bad = FirstBadSearchCode(codes);
    if (bad != std::string_view::npos) {
      // Turns the index within the codes into a position in the string: for codes "UX" bad is 1,
      // and the position is 37.
      problem(kSearchFirst + bad,
              Quoted(codes[bad]) + " is no search code (U G W B L, blank, ( ) and 1 to 9)");
    } else {
      set.SEARCHINIT.Assign(base::UpCase(codes));
    }
  }
  // The couplings that ToggleOption keeps; a string breaking one no menu
  // run could have written.
  auto is = [&](int index, char v) { return s.size() > static_cast<size_t>(index) && s[index] == v; };
  // The test looks at the characters, not at set, so a missing or invalid character, already
  // reported, does not raise a coupling problem as well.
  if (is(READROW, '1') && is(WRITER_C, '0'))
    problem(READROW + 1, "READROW is ON while WRITER_C (position 2) is OFF; READROW needs WRITER_C");
  if (is(EDLAST, '1') && is(NONAME, '0'))
    problem(EDLAST + 1, "EDLAST is ON while NONAME (position 18) is OFF; EDLAST needs NONAME");
  // The couplings are found last but belong to positions 1 and 3; sorting puts them in string
  // order, after the length problem at 0.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const ConfigProblem& a, const ConfigProblem& b) { return a.position < b.position; });
  return problems;
}

std::string OptionValue(const OptionSetT& set, const OptionInfo& option) {
  switch (option.kind) {
    case OptionKind::HotKey: return set.HOTKEY.str();
    case OptionKind::SearchCodes: return set.SEARCHINIT.str();
    case OptionKind::Switch: break;
  }
  return SwitchOf(set, option) ? "ON" : "OFF";
}

std::string ConfigLine(const OptionSetT& set) { return "SET KVCFG=" + BuildConfigString(set); }

const char* const kBackupLine = "The former kvcfgadd.bat is kept as kvcfgadd.bak";

int WriteConfigLine(std::string_view line, bool* kept) {
  if (kept) *kept = false;
  std::string text(line);
  text += "\r\n";
  // A batch file that holds anything else is kept first (a device or a
  // FIFO in its place holds nothing to keep).
  // One that cannot be read is not replaced either.
  if (pc::TargetOf(kBatchFileName).Regular) {
    std::string bytes;
    // Reads at most 16 MiB. A larger file is reported as a disk read error, and like any failed
    // read it leaves the batch file untouched.
    if (int err = pc::ReadWholeFile(kBatchFileName, size_t{16} << 20, &bytes))
      return err == pc::kOverLimit ? pc::kDiskRead : err;
    // Equal contents are not backed up, so saving the same options twice does not replace an older
    // backup with a copy of the current line.
    if (bytes != text) {
      // The backup is written before FileCreate touches the batch file; if it fails, the former
      // file is still in place.
      if (int werr = pc::WriteWholeFile(kBackupFileName, bytes)) return werr;
      if (kept) *kept = true;
    }
  }
  pc::DosFile f;
  if (int err = pc::FileCreate(f, kBatchFileName)) return err;
  if (int err = pc::FileWriteText(f, text)) return err;
  return pc::FileClose(f);
}

}  // namespace envcfg
