/*
 * Draws the option menu on a text screen, reads one key per round and changes an option set until
 * Esc, which writes the batch file and ends the program. The entry function owns the set and
 * passes it by reference: drawing reads it, while the toggles and the two entry fields change it
 * through the rules in options.cpp. Each round clears and redraws the whole screen, so prompts,
 * blanked fields and help pages need no cleaning up. The CRT and the video detection must be set
 * up before the first drawing. The loop does not return to its caller.
 */
#include "envcfg/menu.h"

#include <string>

#include "console/screen.h"
#include "envcfg/options.h"
#include "pc/crt.h"
#include "pc/files.h"
#include "pc/machine.h"

namespace envcfg {

// The end of the program after Esc: the batch file, the closing lines.
void PrintClosingLines() {
  for (const char* line : kClosingLines) pc::CrtWriteLn(line);
}

// The file is written before anything is printed, so the closing lines appear only after the new
// string has been stored. A nonzero error code goes to RunError with its text instead, and neither
// the closing lines nor Halt is reached.
void WriteBatchFile(const OptionSetT& OptionSet) {
  bool kept = false;
  if (int err = WriteConfigLine(ConfigLine(OptionSet), &kept)) pc::RunError(err, pc::DosErrorText(err));
  PrintClosingLines();
  if (kept) pc::CrtWriteLn(kBackupLine);
  pc::Halt(0);
}

namespace {

// The menu's two columns, rows 4 to 17, by option key.
constexpr char kLeftKeys[] = "abcdefghijklm1";
// Both strings are indexed by the same row counter, so each needs the 14 keys that the loop in
// DrawOptionMenu expects. The index fixes the row: 'z' has index 12 and stands on row 16, '1' has
// index 13 and stands on row 17. SearchCodeEntry and HotKeyEntry name those rows as numbers, so
// moving either key means changing them too.
constexpr char kRightKeys[] = "nopqrstuvwxyz2";

// Rows are given one by one, so a page can leave blank lines between its paragraphs by skipping a
// number.
struct HelpLine {
  int row;
  const char* text;
};

// The key has to be a capital or a digit, because ShowOptionHelp folds the pressed key to upper
// case before comparing.
struct HelpPage {
  char key;
  const char* heading;
  bool direct;  // heading placed in video memory in EditAttr
  // Entries that a page does not fill are zero-initialised, and their null text ends the output
  // loop. The longest page, that of 'Z', fills 13 of the 14; one filling all 14 would end at the
  // array's bound.
  HelpLine lines[14];
};

// clang-format off
const HelpPage kPages[] = {
    {'1', "Help on HOTKEY", true,
     {{4, "    This defines the key which invokes Korvanix if it is a TSR"},
      {6, "       1 - Hotkey is ALT-TAB"},
      {7, "       2 - Hotkey is CTRL-TAB"},
      {8, "       3 - Hotkey is ALT-`"},
      {9, "       4 - Hotkey is CTRL-`"}}},
    {'2', "Help on MOVEIN", true,
     {{4, "       OFF -    The press of HOME will move the cursor to Column 1"},
      {6, "       ON  -    The press of HOME will move the cursor to the left most"},
      {7, "                character and then,if not at col 1, the next press will"},
      {8, "                move the cursor to column 1"}}},
    {'A', "Help on READROW", true,
     {{4, "       OFF -    Bypasses the \"read last row/col/margins\"."},
      {6, "       ON  -    Enables the \"read last row/col/margins\"."},
      {7, "                This also turns WRITER_C to ON"}}},
    {'B', "Help on WRITER_C", false,
     {{5, "       OFF             Do NOT write the .R_C file. This will also turn OFF"},
      {6, "                       reading of the .R_C file and setting the row/column"},
      {7, "                       to its last known position"},
      {9, "       ON              Write out the .R_C file whatever  the status of the"},
      {10, "                       READROW option."}}},
    {'C', "Help on EDLAST", false,
     {{5, "       OFF -      Bypasses the \"edit last file\" option"},
      {7, "       ON  -      Enables the \"edit last file\" option."},
      {8, "                  This also turns NONAME to ON"}}},
    {'D', "Help on AUTOSAVE", false,
     {{5, "       This option  will back up the  file every few minutes  to a"},
      {6, "       file  with  the  name  of  the  file  being  edited  and an"},
      {7, "       extension of .SAV. It does  not affect the original file or"},
      {8, "       the backup (.BAK) file. If you abort the edit, the original"},
      {9, "       file is preserved."},
      {11, "       The autosave will back up all files being edited as long as"},
      {12, "       they have been  modified. It does NOT back  up linked files"},
      {13, "       (editing the same  file in two windows) more  than once. It"},
      {14, "       does  not   change  the  status  of   the  \"modified\"  flag"},
      {15, "       (specified by an \"*\" next to the filename). If the file has"},
      {16, "       been  modified, it  WILL be  saved when  you exit  from the"},
      {17, "       program."}}},
    {'E', "Help on LEFTUP", false,
     {{5, "       This option changes the action of the left  arrow  key"},
      {6, "       when it reaches the left margin."},
      {8, "       If ON, the cursor will go to the last character of the"},
      {9, "       previous line."},
      {10, "       If OFF, the cursor will stay at the left margin."}}},
    {'F', "Help on RIGHTDOWN", false,
     {{5, "       This  option changes the action of the right arrow key when it"},
      {6, "       reaches the last character on the line."},
      {8, "       If ON, the  cursor will go to the first  character of the next"},
      {9, "       line."},
      {10, "       If OFF, the cursor will continue on the same line."}}},
    {'G', "Help on ENDHOME", false,
     {{5, "       If this  feature  is  ON, the second and all subsequent"},
      {6, "       presses  of  the  <HOME>  and <END> keys  will move the"},
      {7, "       cursor to the previous or next line as long as no other"},
      {8, "       keys have  been pressed inbetween."}}},
    {'H', "Help on TOCCHAPTERS", false,
     {{5, "   This option controls whether the  level 0 TOC line has the"},
      {6, "   word \"Chapter\" before it."}}},
    {'I', "Help on TOCNUMBERS", false,
     {{5, "   This  option  controls  whether  to  print  numbers when a"},
      {6, "   table of contents listing is produced."}}},
    {'J', "Help on TOCINDENT", false,
     {{5, "   This  option  controls  whether  to  indent each different"},
      {6, "   level or not."}}},
    {'K', "Help on MOUSE", false,
     {{4, "   This option  controls  whether to  use  the  mouse  or  not."},
      {6, "   If set ON, Korvanix checks for the presence  of a  Microsoft"},
      {7, "   compatible mouse and reads in the KVMOUSE.CFG to set  up the"},
      {8, "   mouse key press assignments."},
      {9, "   If  set OFF,  the mouse  will  not  be used,  even  if it is"},
      {10, "   present."}}},
    {'L', "Help on FINDSTART", false,
     {{5, "   This option controls where  the cursor is positioned after"},
      {6, "   a search text  command is completed. If ON,  the cursor is"},
      {7, "   positioned at the  beginning of the string; if  OFF, it is"},
      {8, "   positioned at the end of the string."}}},
    {'M', "Help on EMS", false,
     {{5, "   Enable or  disable Korvanix attempting to  put the overlay"},
      {6, "   file  into EMS  memory for  faster access  to the  overlay"},
      {7, "   file."}}},
    {'N', "Help on BCHALT", false,
     {{5, "   If you start Korvanix with  the /BC option, then it checks"},
      {6, "   the  file  for  a  binary  attachment.  The  BCHALT option"},
      {7, "   determines  whether or  not  editing  will continue  if no"},
      {8, "   binary file is found."},
      {10, "   If  BCHALT is  ON, then editing  is  stopped if  no binary"},
      {11, "   attachment is found."},
      {12, "   If BCHALT is OFF, then editing continues."}}},
    {'O', "Help on LOCKFILE", false,
     {{5, "   With the LOCKFILE  option enabled, every time a  file is opened"},
      {6, "   for editing,  a check is  made that the  file is not  in use by"},
      {7, "   some other user. The file is  then locked for your personal use"},
      {8, "   until you finish editing. With this option disabled, editing is"},
      {9, "   as before."}}},
    {'P', "Help on COMMFILE", false,
     {{5, "   This option controls how the display of  printer and  macro files"},
      {6, "   appears. With COMMFILE ON, the stored  comment is  displayed next"},
      {7, "   to each  filename.  With  COMMFILE OFF,  no  comment is displayed"},
      {8, "   but the display appears and scrolls much faster."}}},
    {'Q', "Help on CODEPAGE", false,
     {{5, "   This  option  controls  whether  Korvanix  can display Codepage"},
      {6, "   character  sets or  just the  inbuilt ROM  character sets. With"},
      {7, "   CODEPAGE ON, the RAM character set  will  be used  but you will"},
      {8, "   not be allowed  to switch to the 43/50  line display mode. With"},
      {9, "   CODEPAGE OFF,  you  will use  the built in  character  sets for"},
      {10, "   your video  card and can switch  to 43/40 line mode.  This only"},
      {11, "   applies to EGA and VGA cards."}}},
    {'R', "Help on NONAME", false,
     {{5, "   If  NONAME is  ON, and there is  no  filename specified on"},
      {6, "   the command line, then a new  file will be created with an"},
      {7, "   initial name of \"NONAME\"."},
      {8, "   If NONAME  is OFF, and there is  no  filename specified on"},
      {9, "   the command line,  then a  file window will  open with *.*"},
      {10, "   as  a wild  card and  you can  choose a  filename from the"},
      {11, "   list offered. This turns EDLAST to OFF"}}},
    {'S', "Help on SAVEALL", false,
     {{5, "   This option controls how the  windows are closed down when"},
      {6, "   exiting from Korvanix."},
      {8, "   If SAVEALL is ON, all modified windows are saved."},
      {9, "   If SAVEALL  is OFF, the  current window is  saved and then"},
      {10, "   you  are asked  if you  wish to  save each  other modified"},
      {11, "   window."}}},
    {'T', "Help on ENHANCED", false,
     {{5, "   This  option  controls  whether   Korvanix  will  use  the"},
      {6, "   extra  functionality  of  an  Enhanced  keyboard. You must"},
      {7, "   have set  up the mappings  in VOLTKEYS previously  for any"},
      {8, "   extra features  to be used. Note  that any editing windows"},
      {9, "   will use the centre arrow keys if this option is set."}}},
    {'U', "Help on HOLDDIR", false,
     {{5, "   This  option  determines  whether  or  not  Korvanix  will"},
      {6, "   revert  to the  current  directory  when returning  from a"},
      {7, "   spawned  command  which  may  have  changed  the directory"},
      {8, "   specification.  It has  no  effect  on saving  files which"},
      {9, "   have previously been edited."}}},
    {'V', "Help on STARTNUM", false,
     {{5, "   This  option  controls  whether  the  printing starts with"},
      {6, "   page numbering turned on (default) or off."}}},
    {'W', "Help on IGNOREM", false,
     {{5, "   This option controls how  Korvanix displays colours if the"},
      {6, "   system  is switched  to video  mode 2  on a  colour analog"},
      {7, "   monitor for any reason. Some software leaves the system in"},
      {8, "   the \"wrong\" state (by assuming that  modes 2 and 3 are the"},
      {9, "   same  - they  are not).  Korvanix will  attempt to correct"},
      {10, "   this if you wish."},
      {12, "   Set  this  option  ON  if  you  see  Korvanix coming up in"},
      {13, "   monochrome on a colour system."}}},
    {'X', "Help on OWNMENU", false,
     {{5, "   This option controls whether  or not Korvanix will attempt"},
      {6, "   to read in a customised menu file."},
      {8, "   If  set  ON,  the  local  support  path (KVLPATH) then the"},
      {9, "   global  support path  (KVPATH)  will  be searched  for the"},
      {10, "   file KVMENU.CFG.  If found, the  file will be  interpreted"},
      {11, "   and the new menu system used."},
      {12, "   If set OFF, the built-in menu system will be used."}}},
    {'Y', "Help on MAKEBACKUP", false,
     {{5, "   This option controls whether or  not to create a .BAK file"},
      {6, "   when saving your work. If you  are short of disk space, it"},
      {7, "   may be advisable to turn this option off."},
      {9, "   If set  ON, each time  you save your  work, a backup  file"},
      {10, "   with the extension .BAK is  saved with the contents of the"},
      {11, "   file before the last save."},
      {12, "   If  set OFF,  the file  is overwritten  without any backup"},
      {13, "   being made."}}},
    {'Z', "Help on SEARCHINIT", false,
     {{5, "     This  option  enables   you  to  set  default"},
      {6, "     options  to the  FIND command.  Thus, if  you"},
      {7, "     always want to find upper and lower case, set"},
      {8, "     the  characters to  \"U\"."},
      {10, "  Choices are:"},
      {11, "     U:    Ignore case"},
      {12, "     G:    Perform the operation on the whole file"},
      {13, "     W:    Search whole words only"},
      {14, "     B:    Search backwards"},
      {15, "     L:    Search locally (within a marked block)"},
      {16, "   (n):    Found string must start in column n"},
      {17, "  (+n):    Found string must start at or after column n"},
      {18, "  (-n):    Found string must start at or before column n"}}},
};
// clang-format on

// Waits for a keystroke and reads one character without echo.
char ReadCommandKey() {
  while (!pc::CrtKeyPressed()) {
  }
  return static_cast<char>(pc::CrtReadKey());
}

// The value as the menu shows it, padded with blanks. A switch gives three characters and a blank,
// the hot-key digit is followed by three blanks, so both come to four; search codes vary in length
// and get one blank.
std::string ValueText(const OptionSetT& OptionSet, const OptionInfo& o) {
  switch (o.kind) {
    case OptionKind::HotKey: return OptionSet.HOTKEY.str() + "   ";
    case OptionKind::SearchCodes: return OptionSet.SEARCHINIT.str() + " ";
    case OptionKind::Switch: break;
  }
  // The other two kinds have returned by now, which matters because SwitchOf goes by position and
  // does not check the kind.
  return std::string(SwitchText(SwitchOf(OptionSet, o))) + " ";
}

// The result of FindOption is used without a null test, so key must be in kOptions. The keys of
// both column strings are; one added to a column needs a table entry as well.
std::string MenuLine(const OptionSetT& OptionSet, char key) {
  const OptionInfo& o = *FindOption(key);
  return std::string(o.label) + ValueText(OptionSet, o);
}

// Takes column before row, as CrtGotoXY does, whereas console::FastWrite takes row before column.
// The cursor ends up behind the text.
void WriteAt(int col, int row, std::string_view text) {
  pc::CrtGotoXY(col, row);
  pc::CrtWrite(text);
}

// Blanks the old digit on its menu line and reads a new one there. Just the first character typed
// counts, so "23" gives hot key 2. An empty line gives an empty entry, which SetHotKey ignores,
// and the former digit stays.
void HotKeyEntry(OptionSetT& OptionSet) {
  // The trailing blanks wipe the rest of the longer menu prompt on this row.
  WriteAt(30, 23, "Enter HotKey Code (1-4)                     ");
  // Column 27 is the left column's start, 10, plus the 17 characters of the HOTKEY label; a change
  // to either has to be carried over here.
  WriteAt(27, 17, "      ");
  // Writing the six blanks moved the cursor to column 33, so it has to go back before the digit is
  // typed.
  pc::CrtGotoXY(27, 17);
  std::string line = pc::CrtReadLn();
  SetHotKey(OptionSet, std::string_view(line).substr(0, 1));
}

// Reads new search codes and passes them, clipped to kMaxSearchCodes, to SetSearchCodes. An empty
// line is accepted and clears the codes. A refused entry does not bring the former codes back:
// SetSearchCodes has stored blanks in their place, and the next redraw shows those.
void SearchCodeEntry(OptionSetT& OptionSet) {
  WriteAt(30, 23, "Enter search initial codes [UGBWL(n),(+/-n)] ");
  WriteAt(57, 16, "      ");
  pc::CrtGotoXY(57, 16);
  std::string line = pc::CrtReadLn();
  if (!SetSearchCodes(OptionSet, std::string_view(line).substr(0, kMaxSearchCodes))) {
    WriteAt(30, 23, "Error - codes must be one of UGBWL(n) - press a key");
    // Holds the message until a key is pressed; without the wait the menu loop would redraw at
    // once and wipe it. The key itself is dropped.
    ReadCommandKey();
  }
}

}  // namespace

// Any value but 0 counts as on. The leading blank in " ON" makes both texts three characters wide,
// which ValueText relies on for its padding.
const char* SwitchText(uint8_t on) { return on ? " ON" : "OFF"; }

// Works from the option set alone, so the screen shows the state after the last command, coupled
// switches included. Index 0 gives row 4 and index 13 row 17, with the columns beginning at 10 and
// 42.
void DrawOptionMenu(const OptionSetT& OptionSet) {
  pc::CrtClrScr();
  console::FastWrite("Korvanix Environment Configuration Utility", 1, 15, console::HeadingAttr);
  for (int i = 0; i < 14; ++i) {
    console::FastWrite(MenuLine(OptionSet, kLeftKeys[i]), 4 + i, 10, console::EditAttr);
    console::FastWrite(MenuLine(OptionSet, kRightKeys[i]), 4 + i, 42, console::EditAttr);
  }
}

// Asks for an option key and shows the page that carries it, without touching the option set. A
// key that has no page, such as Esc, leaves a cleared screen with just the prompt to continue.
void ShowOptionHelp() {
  WriteAt(29, 24, " Enter letter for help ");
  char key = base::UpCase(static_cast<char>(pc::CrtReadKey()));
  pc::CrtClrScr();
  // Places the cursor for the headings printed through the CRT; a direct heading names the same
  // spot, row 3 and column 30, in its own call.
  pc::CrtGotoXY(30, 3);
  for (const HelpPage& page : kPages) {
    if (page.key != key) continue;
    if (page.direct) {
      console::FastWrite(page.heading, 3, 30, console::EditAttr);
    } else {
      pc::CrtWriteLn(page.heading);
    }
    for (const HelpLine& line : page.lines) {
      if (line.text == nullptr) break;
      WriteAt(1, line.row, line.text);
    }
    break;
  }
  WriteAt(30, 23, "Press any key to continue");
  pc::CrtReadKey();
}

// SetDefaultOptions assigns each option in the table, so the caller may pass a set that holds
// nothing meaningful yet.
void RunOptionMenu(OptionSetT& OptionSet) {
  SetDefaultOptions(OptionSet);
  OptionMenuLoop(OptionSet);
}

// The menu edits a copy, so start keeps its values.
void RunOptionMenuFrom(OptionSetT& OptionSet, const OptionSetT& start) {
  OptionSet = start;
  OptionMenuLoop(OptionSet);
}

void OptionMenuLoop(OptionSetT& OptionSet) {
  for (;;) {
    DrawOptionMenu(OptionSet);
    WriteAt(30, 23, "Enter a letter, (ESC) to exit, ? for help ");
    // ToggleOption takes capitals alone, so the key is folded first: 't' becomes 'T' and switches
    // ENHANCED.
    char key = base::UpCase(ReadCommandKey());
    // Until Esc the changes live in OptionSet alone; the file is written after the loop.
    if (key == 27) break;
    // A key that fits none of these branches changes nothing, and the next round just draws the
    // menu again.
    if (key == '1') {
      HotKeyEntry(OptionSet);
    } else if (key == '2' || (key >= 'A' && key <= 'Y')) {
      ToggleOption(OptionSet, key);
    } else if (key == 'Z') {
      SearchCodeEntry(OptionSet);
    } else if (key == '?') {
      ShowOptionHelp();
    }
  }
  pc::CrtClrScr();
  WriteBatchFile(OptionSet);
}

// CrtInit and DetectVideo come first because the menu begins by drawing, both through the CRT and
// through console::FastWrite. On the normal way out the exit code is the 0 given to Halt in
// WriteBatchFile, not the value returned here.
int VoltenvMain() {
  pc::CrtInit();
  console::DetectVideo();
  OptionSetT OptionSet;
  RunOptionMenu(OptionSet);
  return 0;  // not reached: the menu ends the program
}

// Differs from VoltenvMain in the starting set alone. That set is taken as it is, so it should
// already keep the couplings between switches that ToggleOption maintains.
int VoltenvMainFrom(const OptionSetT& start) {
  pc::CrtInit();
  console::DetectVideo();
  OptionSetT OptionSet;
  RunOptionMenuFrom(OptionSet, start);
  return 0;  // not reached
}

}  // namespace envcfg
