#include "keyinst/installer.h"

#include <string>

#include "console/prompts.h"
#include "console/screen.h"
#include "console/version.h"
#include "helpc/helpfile.h"
#include "keyinst/assign.h"
#include "keyinst/capture.h"
#include "keyinst/helpstatus.h"
#include "keydata/commands.h"
#include "keydata/conflicts.h"
#include "keydata/keylist.h"
#include "keydata/keymap.h"
#include "pc/crt.h"
#include "pc/files.h"
#include "pc/machine.h"

namespace keyinst {

bool EnhancedKeyboard = false;
bool SettingsModified = false;
ShortString<80> TitleLine;
RunWrites Written;

namespace {

InstallationArea g_area;

void WaitKey() {
  if (pc::CrtReadKey() == 0) pc::CrtReadKey();
}

// Row 1 in EditAttr with a message, a key, and the title bar back.
void ShowRowOneMessage(std::string_view text) {
  console::ShowStatus(text, console::EditAttr);
  WaitKey();  // a whole key: an extended key's code must not act on the list
  console::CentreLine(1, console::HeadingAttr, TitleLine.view());
}

void ClearTopRows() {
  console::ClearLine(1, 1, console::NormalAttr);
  console::ClearLine(1, 2, console::NormalAttr);
  pc::CrtGotoXY(1, 1);
}

// Each decoding warning on row 1, waiting for a key, so that it is read
// before the next screen replaces it.
void ShowWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& text : warnings) {
    console::ShowStatus(text, console::NormalAttr);
    console::ClearLine(1, 2, console::NormalAttr);
    console::FastWrite("Press any key to continue", 2, 1, console::NormalAttr);
    WaitKey();
    console::ClearLine(1, 2, console::NormalAttr);
  }
}

void RestoreFromKeyFile() {
  pc::CrtWrite("Enter directory to load key file from ([RET]=current) ");
  KeyDirectory.Assign(pc::CrtReadLn());
  if (!KeyDirectory.empty() && KeyDirectory[KeyDirectory.size() - 1] != '\\')
    KeyDirectory.Append('\\');
  if (!LoadKeyFile(KeyDirectory.view(), &g_area.List)) {
    pc::CrtWriteLn("Binary Key File not found - press any key to continue");
    WaitKey();
  }
}

}  // namespace

void ShowBanner(std::string_view exe_name, std::string_view version) {
  console::SetColours(console::HeadingAttr);
  pc::CrtClrScr();
  pc::CrtWriteLn();
  pc::CrtWrite(ShortString<64>(exe_name).view());
  pc::CrtWrite(" Installation Program Version ");
  pc::CrtWrite(version);
  pc::CrtWriteLn();
  pc::CrtWriteLn();
  OpenExecutable(exe_name);
  console::FillBlankRow();
}

void OpenExecutable(std::string_view exe_name, bool write) {
  ExeName.Assign(exe_name);
  // OpenExisting, but with the whole name: a host path given on the command
  // line may be longer than a DOS path.
  if (pc::FileOpen(ExeFile, exe_name, write) != 0)
    console::FatalError("Executable file " + ExeName.str() + " not found");
  AllocateScanBuffer();
}

void DrawTitleBar() {
  pc::CrtClrScr();
  pc::CrtGotoXY(1, 1);
  TitleLine = console::CentrePad(" Installing: KV.EXE v" + std::string(console::kVersion) + " ",
                                 '\xCD', 80);
  console::CentreLine(1, console::HeadingAttr, TitleLine.view());
}

bool RunInstaller() {
  using namespace console;
  pc::CrtClrScr();
  PendingCode = PendingKey{};
  KeyDirectory.Clear();
  DrawTitleBar();
  pc::CrtGotoXY(1, 3);
  g_area = ReadInstallationArea(ExeArea);
  InitCommandTable();
  EnhancedKeyboard = false;
  if (AskYesNo("Are you using an Enhanced style keyboard", 'N')) EnhancedKeyboard = true;
  if (AskYesNo("Restore defaults from saved keyboard file", 'N')) RestoreFromKeyFile();
  ShowWarnings(DecodeKeyList(g_area.List));
  TakeDefaults();
  DrawTitleBar();

  bool update = false;
  bool done = false;
  while (!done) {
    RunAssignmentScreen();
    SetColours(NormalAttr);
    ClearTopRows();
    char choice = AskChoice("P to write keyboard map files, C to continue without writing: ", "PC");
    pc::CrtWrite(std::string_view(&choice, 1));
    pc::CrtGotoXY(1, 1);
    if (choice == 'P') {
      if (WriteKeyboardMap(kMapFileName, EnhancedKeyboard)) {
        Written.MapFile = std::string(kMapFileName);
      } else {
        // The listing is optional: say so and go on; nothing else is touched.
        ShowStatus("Unable to write keyboard map file KVKEY.MAP - press any key to continue",
                   NormalAttr);
        WaitKey();
      }
    }
    ClearTopRows();
    choice = AskChoice("W to update KV.EXE and KV.HLP files, Q to quit without writing: ", "WQ");
    pc::CrtWrite(std::string_view(&choice, 1));
    pc::CrtGotoXY(1, 1);
    if (choice == 'W') {
      update = true;
      if (!CheckConflicts()) {
        ShowRowOneMessage("Command conflicts found and marked. Press a key to correct...");
        continue;
      }
      int needed = EncodedListLength();
      if (needed > g_area.AreaLength) {
        // A list cut at AreaLength would lose its ending zero and run the
        // editor's key table into whatever follows it in KV.EXE.  The text
        // stays within row 1 even with four-digit counts.
        ShowRowOneMessage("Key assignments need " + std::to_string(needed) +
                          " bytes, KV.EXE has room for " + std::to_string(g_area.AreaLength) +
                          ". Press a key...");
        continue;
      }
      done = true;
    } else {
      ClearTopRows();
      if (!SettingsModified || AskYesNo("Settings modified - Are you sure ? ", 'N')) {
        update = false;
        done = true;
      }
    }
  }
  if (update) UpdateInstallation(g_area, KeyFileName(KeyDirectory.view(), pc::M().args));
  return update;
}

void UpdateInstallation(const InstallationArea& area, std::string_view key_file_name) {
  console::ShowStatus("Updating KV.EXE...", console::NormalAttr);
  KeyList list = EncodeKeyList();
  // The key file and the area are one update: a stop request that comes
  // meanwhile waits until both are written and ends the run right after.
  pc::StopDeferral pair;
  if (!AreaStillInPlace(area)) console::FatalError("KV.EXE was changed by another program; nothing was written");
  if (SaveKeyFile(key_file_name, list)) Written.KeyFile = std::string(key_file_name);
  if (!WriteInstallationArea(area.AreaPosition, list, area.AreaLength))
    console::FatalError("Error writing to keyboard installation area");
  Written.ExeArea = true;
}

std::string WrittenText(const RunWrites& w) {
  std::string list;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    list += (list.empty() ? "wrote " : ", ") + part;
  };
  add(w.KeyFile);
  add(w.ExeArea ? ExeName.str() + "'s key area" : "");
  add(w.MapFile);
  add(w.HelpFile);
  return list.empty() ? "nothing was written" : list;
}

void ResetInstallerState() {
  EnhancedKeyboard = false;
  SettingsModified = false;
  KeyDirectory.Clear();
  PendingCode = PendingKey{};
  KeyFileError = false;
  ExeArea = AreaReader{};
  Written = RunWrites{};
}

void CloseInstaller() {
  pc::FileClose(ExeFile);
  console::NormalScreen();
}

int VoltkeysMain() {
  pc::CrtInit();
  console::StartBreakGuard();
  console::DetectVideo();
  ResetInstallerState();
  ShowBanner("KV.EXE", std::string("v").append(console::kVersion));
  if (RunInstaller()) {
    std::string help_file = helpc::HelpFileName(pc::M().args);
    CompileHelpOnScreen(help_file);
    Written.HelpFile = help_file;
  }
  CloseInstaller();
  return 0;
}

}  // namespace keyinst
