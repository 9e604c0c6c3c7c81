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

constexpr int kFirstRow = 4;
constexpr int kLastRow = 25;
constexpr int kLastTop = keydata::kDisplayLines - 21;  // 213: every page has 22 lines
const std::string kSingleRule(80, '\xC4');
const std::string kDoubleRule(80, '\xCD');

enum Column { kPrimary, kSecondary };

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

uint8_t ReadNavKey() {
  static const uint8_t kAccepted[] = {1, 2, 3, 4, 5, 6, 8, 13, 18, 19, 20, 23, 24, 26, 27, 67, 82};
  for (;;) {
    uint8_t key = pc::CrtReadKey();
    if (key != 0) {
      key = base::UpCase(key);
    } else {
      key = pc::CrtReadKey();
      switch (key) {
        case 71: key = 20; break;  // Home: Ctrl+T
        case 72: key = 5; break;   // Up: Ctrl+E
        case 73: key = 18; break;  // PgUp: Ctrl+R
        case 75: key = 19; break;  // Left: Ctrl+S
        case 77: key = 4; break;   // Right: Ctrl+D
        case 79: key = 2; break;   // End: Ctrl+B
        case 80: key = 24; break;  // Down: Ctrl+X
        case 81: key = 3; break;   // PgDn: Ctrl+C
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
      case 13:
        if (code != keydata::kSeparator) {
          EditSlot(run, s.CursorRow, copy, columns);
          SlotOf(table, code, s.CurrentColumn) = copy;
        }
        break;
      case 5:
      case 23: LineUp(table, s); break;
      case 24:
      case 26: LineDown(table, s); break;
      case 19: s.CurrentColumn = kPrimary; break;
      case 4: s.CurrentColumn = kSecondary; break;
      case 18: PageUp(table, s); break;
      case 3: PageDown(table, s); break;
      case 20:
        if (s.CurrentLine > 1) {
          s = ListState{};
          DrawPage(table, 1);
        }
        break;
      case 2:
        if (s.CurrentLine < keydata::kDisplayLines) {
          s.TopLine = kLastTop;
          DrawPage(table, kLastTop);
          s.CurrentLine = keydata::kDisplayLines;
          s.CursorRow = kLastRow;
          s.CurrentColumn = kSecondary;
        }
        break;
      case 82: Restore(run, s); break;
      case 27: return;
      default: break;
    }
  }
}

}  // namespace keyinst
