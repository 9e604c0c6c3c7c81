/*
 * Shows the commands as a scrolling list and lets the user move through it, edit either key
 * sequence of a command and bring back the defaults. RunAssignmentScreen draws the screen once,
 * then places the console cursor, reads one key and hands it to a helper that updates the table or
 * the shared ListState and redraws what changed. ListState keeps CurrentLine equal to TopLine +
 * CursorRow - 4 between keys; a helper that broke this would leave the cursor on a row other than
 * the one Enter edits.
 */
#include "keyinst/assign.h"

#include <algorithm>
#include <string>

#include "base/pad.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "keyinst/capture.h"
#include "keyinst/installer.h"
#include "keydata/keytext.h"
#include "pc/crt.h"

namespace keyinst {

const char BrowseHeader[] = "\x18-\x19-scroll  PgUp-PgDn-page  \x11\xD9-modify  R-restore defaults  ESC-exit";
const char EditHeader[] = "\x1B-backspace  C-clear  R-restore  \x11\xD9-accept edit  <Scroll Lock> literal";

namespace {

// The keys of the list as ReadNavKey gives them: the WordStar control keys,
// Enter, Esc and Backspace, and letters in upper case.
constexpr uint8_t kCtrlA = 1;
constexpr uint8_t kCtrlB = 2;  // to the end
constexpr uint8_t kCtrlC = 3;  // a page down
constexpr uint8_t kCtrlD = 4;  // to the secondary column
constexpr uint8_t kCtrlE = 5;  // a line up
constexpr uint8_t kCtrlF = 6;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;  // edit the slot
constexpr uint8_t kCtrlR = 18;  // a page up
constexpr uint8_t kCtrlS = 19;  // to the primary column
constexpr uint8_t kCtrlT = 20;  // to the top
constexpr uint8_t kCtrlW = 23;  // a line up
constexpr uint8_t kCtrlX = 24;  // a line down
constexpr uint8_t kCtrlZ = 26;  // a line down
constexpr uint8_t kEsc = 27;    // leave the list
// The extended keys (the code after the 0) that stand for control keys.
constexpr uint8_t kExtHome = 71;
constexpr uint8_t kExtUp = 72;
constexpr uint8_t kExtPgUp = 73;
constexpr uint8_t kExtLeft = 75;
constexpr uint8_t kExtRight = 77;
constexpr uint8_t kExtEnd = 79;
constexpr uint8_t kExtDown = 80;
constexpr uint8_t kExtPgDn = 81;

constexpr int kFirstRow = 4;
constexpr int kLastRow = 25;
constexpr int kLastTop = keydata::kDisplayLines - 21;  // 213: every page has 22 lines
const std::string kSingleRule(80, '\xC4');
const std::string kDoubleRule(80, '\xCD');

enum Column { kPrimary, kSecondary };

// The defaults are the first line with its primary slot, which Ctrl+T relies on when it assigns a
// fresh ListState.
struct ListState {
  int TopLine = 1;
  int CurrentLine = 1;
  int CursorRow = kFirstRow;
  Column CurrentColumn = kPrimary;
};

keydata::KeySlot& SlotOf(keydata::CommandSet& table, uint8_t code, Column column) {
  return column == kPrimary ? table[code].Primary : table[code].Secondary;
}

uint8_t CodeAt(int line) { return keydata::DisplayOrder[line - 1]; }

void DrawHeaders() {
  console::CentreLine(2, console::HeadingAttr, BrowseHeader);
  console::CentreLine(3, console::HeadingAttr, kDoubleRule);
}

void LineUp(const keydata::CommandSet& table, ListState& s) {
  if (s.CurrentLine <= 1) return;
  --s.CurrentLine;
  // On the top row the list scrolls instead of the cursor: the inserted row pushes the others down
  // from where RunAssignmentScreen left the console cursor.
  if (s.CursorRow == kFirstRow) {
    s.TopLine = s.CurrentLine;
    pc::CrtInsLine();  // the cursor stands on row 4
    DrawListLine(table, CodeAt(s.CurrentLine), kFirstRow);
  } else {
    --s.CursorRow;
  }
}

void LineDown(const keydata::CommandSet& table, ListState& s) {
  if (s.CurrentLine >= keydata::kDisplayLines) return;
  ++s.CurrentLine;
  // The console cursor is on row 25 here, so it must first go to row 4: deleting that row moves
  // the others up and frees row 25 for the new line.
  if (s.CursorRow == kLastRow) {
    pc::CrtGotoXY(1, kFirstRow);
    pc::CrtDelLine();
    DrawListLine(table, CodeAt(s.CurrentLine), kLastRow);
    ++s.TopLine;
  } else {
    ++s.CursorRow;
  }
}

void PageUp(const keydata::CommandSet& table, ListState& s) {
  if (s.CurrentLine <= 1) return;
  int old_top = s.TopLine;
  for (int i = 0; i < 21 && s.CurrentLine > 1; ++i) {
    --s.CurrentLine;
    --s.CursorRow;
    if (s.CursorRow < kFirstRow) {
      s.TopLine = s.CurrentLine;
      s.CursorRow = kFirstRow;
    }
  }
  if (s.TopLine != old_top) DrawPage(table, s.TopLine);
}

void PageDown(const keydata::CommandSet& table, ListState& s) {
  if (s.CurrentLine >= keydata::kDisplayLines) return;
  int old_top = s.TopLine;
  for (int i = 0; i < 21 && s.CurrentLine < keydata::kDisplayLines; ++i) {
    ++s.CursorRow;
    ++s.CurrentLine;
    if (s.CursorRow > kLastRow) {
      ++s.TopLine;
      s.CursorRow = kLastRow;
    }
  }
  if (s.TopLine != old_top) DrawPage(table, s.TopLine);
}

void Restore(InstallerState& run, ListState& s) {
  console::ClearLine(1, 1, console::NormalAttr);
  console::ClearLine(1, 2, console::NormalAttr);
  pc::CrtGotoXY(1, 1);
  if (console::AskYesNo("Restore to defaults on entry ? ", 'N')) {
    keydata::RestoreDefaults(run.CommandTable, run.DefaultTable);
    s.TopLine = 1;
    s.CurrentLine = 1;
    s.CursorRow = kFirstRow;
  }
  DrawTitleBar(run);
  DrawHeaders();
  DrawPage(run.CommandTable, s.TopLine);
}

}  // namespace

// Gives each cursor key the code of its control key, so that the caller's switch needs no extended
// keys: Up arrives as 0 and 72 and returns as Ctrl+E, 5. A value outside kAccepted is dropped and
// the wait goes on.
uint8_t ReadNavKey() {
  static const uint8_t kAccepted[] = {kCtrlA,     kCtrlB, kCtrlC, kCtrlD, kCtrlE, kCtrlF,
                                      kBackspace, kEnter, kCtrlR, kCtrlS, kCtrlT, kCtrlW,
                                      kCtrlX,     kCtrlZ, kEsc,   'C',    'R'};
  for (;;) {
    uint8_t key = pc::CrtReadKey();
    if (key != 0) {
      key = base::UpCase(key);
    } else {
      key = pc::CrtReadKey();
      switch (key) {
        case kExtHome: key = kCtrlT; break;
        case kExtUp: key = kCtrlE; break;
        case kExtPgUp: key = kCtrlR; break;
        case kExtLeft: key = kCtrlS; break;
        case kExtRight: key = kCtrlD; break;
        case kExtEnd: key = kCtrlB; break;
        case kExtDown: key = kCtrlX; break;
        case kExtPgDn: key = kCtrlC; break;
        default: break;
      }
    }
    for (uint8_t a : kAccepted)
      if (key == a) return key;
  }
}

void DrawListLine(const keydata::CommandSet& table, uint8_t code, int row) {
  using namespace console;
  if (code == keydata::kSeparator) {
    CentreLine(row, HeadingAttr, kSingleRule);
    return;
  }
  const keydata::CommandRecord& r = table[code];
  ClearLine(1, row, HeadingAttr);
  FastWrite(r.Name.view(), row, 1, HeadingAttr);
  FastWrite("P:", row, 28, HeadingAttr);
  FastWrite("S:", row, 54, HeadingAttr);
  for (bool secondary : {false, true}) {
    const keydata::KeySlot& slot = secondary ? r.Secondary : r.Primary;
    // A conflict outranks a modification, so a slot with both flags shows as a conflict.
    uint8_t attr = slot.Conflict ? ConflictAttr : slot.Modified ? ModifiedAttr : NormalAttr;
    DrawSlotField(attr, row, slot, ColumnsOf(secondary));
  }
}

void DrawPage(const keydata::CommandSet& table, int top) {
  for (int i = 0; i < 22 && top + i <= keydata::kDisplayLines; ++i)
    DrawListLine(table, CodeAt(top + i), kFirstRow + i);
}

void DrawSlotField(uint8_t attribute, int row, const keydata::KeySlot& slot, const SlotColumns& columns) {
  int width = columns.LastColumn - columns.FirstColumn + 1;
  base::ShortString<80> text = keydata::KeyText(slot);
  std::string_view shown = text.view().substr(0, std::min<size_t>(text.size(), width));
  console::FastWrite(base::PadRight(shown, width).view(), row, columns.FirstColumn, attribute);
  pc::CrtGotoXY(columns.FirstColumn + static_cast<int>(shown.size()), row);
}

void EditSlot(InstallerState& run, int row, keydata::KeySlot& slot, const SlotColumns& columns) {
  using namespace console;
  CentreLine(2, EditAttr, EditHeader);
  bool changed = CaptureKeys({run.EnhancedKeyboard, &run.PendingCode}, row, slot, columns);
  // Modified is sticky: a slot changed earlier stays modified even when this edit leaves its keys
  // alone, and its Conflict mark is cleared all the same.
  if (changed || slot.Modified == 1) slot.Modified = 1;
  if (slot.Modified == 1) {
    DrawSlotField(ModifiedAttr, row, slot, columns);
    slot.Conflict = 0;
    run.SettingsModified = true;
  } else {
    DrawSlotField(slot.Conflict ? ConflictAttr : NormalAttr, row, slot, columns);
  }
  CentreLine(2, HeadingAttr, BrowseHeader);
}

void RunAssignmentScreen(InstallerState& run) {
  keydata::CommandSet& table = run.CommandTable;
  DrawHeaders();
  ListState s;
  DrawPage(table, 1);
  for (;;) {
    uint8_t code = CodeAt(s.CurrentLine);
    keydata::KeySlot copy = SlotOf(table, code, s.CurrentColumn);
    const SlotColumns& columns = ColumnsOf(s.CurrentColumn == kSecondary);
    pc::CrtGotoXY(columns.FirstColumn, s.CursorRow);
    uint8_t key = ReadNavKey();
    switch (key) {
      case kEnter:
        if (code != keydata::kSeparator) {
          // The edit works on the copy taken at the start of the turn, so the table changes only
          // in the next statement, once EditSlot has returned.
          EditSlot(run, s.CursorRow, copy, columns);
          SlotOf(table, code, s.CurrentColumn) = copy;
        }
        break;
      case kCtrlE:
      case kCtrlW: LineUp(table, s); break;
      case kCtrlX:
      case kCtrlZ: LineDown(table, s); break;
      case kCtrlS: s.CurrentColumn = kPrimary; break;
      case kCtrlD: s.CurrentColumn = kSecondary; break;
      case kCtrlR: PageUp(table, s); break;
      case kCtrlC: PageDown(table, s); break;
      case kCtrlT:
        if (s.CurrentLine > 1) {
          s = ListState{};
          DrawPage(table, 1);
        }
        break;
      case kCtrlB:
        if (s.CurrentLine < keydata::kDisplayLines) {
          // The jump ends on the secondary slot of the last line, as Ctrl+T ends on the primary
          // slot of the first; 213 + 25 - 4 = 234 keeps line and row in step.
          s.TopLine = kLastTop;
          DrawPage(table, kLastTop);
          s.CurrentLine = keydata::kDisplayLines;
          s.CursorRow = kLastRow;
          s.CurrentColumn = kSecondary;
        }
        break;
      case 'R': Restore(run, s); break;
      case kEsc: return;
      default: break;
    }
  }
}

}  // namespace keyinst
