#include "keyinst/installer.h"

#include <cstdio>
#include <memory>
#include <string>

#include "base/exitcodes.h"
#include "base/pad.h"
#include "console/prompts.h"
#include "console/screen.h"
#include "base/version.h"
#include "helpc/helpfile.h"
#include "keyinst/assign.h"
#include "keyinst/capture.h"
#include "keyinst/guard.h"
#include "keyinst/helpstatus.h"
#include "keyinst/update.h"
#include "keydata/commands.h"
#include "keydata/conflicts.h"
#include "keydata/keylist.h"
#include "keydata/keymap.h"
#include "pc/crt.h"
#include "pc/files.h"
#include "pc/lock.h"
#include "pc/machine.h"

namespace keyinst {

namespace {

void WaitKey() {
  if (pc::CrtReadKey() == 0) pc::CrtReadKey();
}

// Row 1 in EditAttr with a message, a key, and the title bar back.
void ShowRowOneMessage(const InstallerState& run, std::string_view text) {
  console::ShowStatus(text, console::EditAttr);
  WaitKey();  // a whole key: an extended key's code must not act on the list
  console::CentreLine(1, console::HeadingAttr, run.TitleLine.view());
}

// A refused output on row 1 in EditAttr, "Press any key to continue" on
// row 2, a key, and the title bar back: nothing was written, and the run
// goes on with its changes.
void ShowRefusal(const InstallerState& run, std::string_view text) {
  console::ShowStatus(text, console::EditAttr);
  console::ClearLine(1, 2, console::NormalAttr);
  console::FastWrite("Press any key to continue", 2, 1, console::NormalAttr);
  WaitKey();
  console::ClearLine(1, 2, console::NormalAttr);
  console::CentreLine(1, console::HeadingAttr, run.TitleLine.view());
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

// Reads the directory of the key file into KeyDirectory, ending in a
// backslash.  A line that does not fit it with its backslash would name
// another directory (cut, or the backslash lost and the file name joined
// to the last component), so it is not taken: a message, and the question
// again.
void AskKeyDirectory(base::ShortString<80>& KeyDirectory) {
  for (;;) {
    pc::CrtWrite("Enter directory to load key file from ([RET]=current) ");
    std::string line = pc::CrtReadLn();
    bool ends_in_backslash = !line.empty() && line.back() == '\\';
    size_t needed = line.size() + (line.empty() || ends_in_backslash ? 0 : 1);
    if (needed <= sizeof KeyDirectory.ch) {
      KeyDirectory.Assign(line);
      if (!KeyDirectory.empty() && !ends_in_backslash) KeyDirectory.Append('\\');
      return;
    }
    pc::CrtWriteLn("Directory name too long - at most 79 characters and the backslash");
  }
}

// The end of a refused update, as FatalError ends the run: the message on
// its own line, and below it, the last line, where the run's changes are.
[[noreturn]] void RefuseUpdate(const UpdateOutcome& outcome, const std::string& reject_file) {
  console::NormalScreen();
  pc::CrtWriteLn();
  pc::CrtWriteLn(RefusalText(outcome.Why));
  std::string note = RejectNote(reject_file, outcome.Reject);
  note[0] = base::UpCase(note[0]);
  pc::CrtWriteLn(note);
  pc::Halt(base::kFatalExit);
}

void RestoreFromKeyFile(InstallerState& run) {
  AskKeyDirectory(run.KeyDirectory);
  base::Result<bool> loaded = keydata::LoadKeyFile(run.KeyDirectory.view(), &run.Area.List);
  if (!loaded.Ok()) console::FatalError(loaded.Message);
  if (!loaded.Value) {
    pc::CrtWriteLn("Binary Key File not found - press any key to continue");
    WaitKey();
  } else {
    run.KeySource = run.KeyDirectory.str() + std::string(keydata::kKeyFileName);
  }
}

}  // namespace

void UpdateScreen::CheckStarted() { console::ShowStatus("Checking for conflicts....", console::NormalAttr); }
void UpdateScreen::Command(int count) {
  char text[12];
  std::snprintf(text, sizeof text, "%4d", count);
  console::FastWrite(text, 1, 28, console::NormalAttr);
}
void UpdateScreen::CheckEnded() { console::ClearLine(1, 1, console::NormalAttr); }
void UpdateScreen::Writing() { console::ShowStatus("Updating KV.EXE...", console::NormalAttr); }

void ShowBanner(std::string_view exe_name, std::string_view version) {
  console::SetColours(console::HeadingAttr);
  pc::CrtClrScr();
  pc::CrtWriteLn();
  pc::CrtWrite(base::ShortString<64>(exe_name).view());
  pc::CrtWrite(" Installation Program Version ");
  pc::CrtWrite(version);
  pc::CrtWriteLn();
  pc::CrtWriteLn();
}

void DrawTitleBar(InstallerState& run) {
  pc::CrtClrScr();
  pc::CrtGotoXY(1, 1);
  run.TitleLine = base::CentrePad(" Installing: KV.EXE v" + std::string(base::kVersion) + " ", '\xCD', 80);
  console::CentreLine(1, console::HeadingAttr, run.TitleLine.view());
}

bool RunInstaller(InstallerState& run) {
  using namespace console;
  pc::CrtClrScr();
  run.PendingCode = PendingKey{};
  run.KeyDirectory.Clear();
  DrawTitleBar(run);
  pc::CrtGotoXY(1, 3);
  OpenFault read = ReadRunArea(run, RunKind::Screen);
  if (!read.Ok()) console::FatalError(read.Error);
  run.EnhancedKeyboard = false;
  if (AskYesNo("Are you using an Enhanced style keyboard", 'N')) run.EnhancedKeyboard = true;
  if (AskYesNo("Restore defaults from saved keyboard file", 'N')) RestoreFromKeyFile(run);
  std::vector<std::string> warnings;
  StartTable(run, "", &warnings);
  ShowWarnings(warnings);
  DrawTitleBar(run);

  bool update = false;
  bool done = false;
  while (!done) {
    RunAssignmentScreen(run);
    SetColours(NormalAttr);
    ClearTopRows();
    char choice = AskChoice("P to write keyboard map files, C to continue without writing: ", "PC");
    pc::CrtWrite(std::string_view(&choice, 1));
    pc::CrtGotoXY(1, 1);
    if (choice == 'P') {
      // The listing goes through the check of every output, as --map's does.
      base::Status listed;
      if (base::Status refusal = CheckRunOutput(run, keydata::kMapFileName, OutputKind::MapListing);
          !refusal.Ok()) {
        ShowRefusal(run, refusal.Message);
      } else if (listed = keydata::WriteKeyboardMap(keydata::kMapFileName, run.EnhancedKeyboard,
                                                    run.CommandTable);
                 listed.Ok()) {
        run.Written.MapFile = std::string(keydata::kMapFileName);
      } else {
        // The listing is optional: say so and go on; nothing else is touched.
        ShowStatus(listed.Message + " - press any key to continue", NormalAttr);
        WaitKey();
      }
    }
    ClearTopRows();
    choice = AskChoice("W to update KV.EXE and KV.HLP files, Q to quit without writing: ", "WQ");
    pc::CrtWrite(std::string_view(&choice, 1));
    pc::CrtGotoXY(1, 1);
    if (choice == 'W') {
      update = true;
      UpdateTarget target = TargetUpdate(run);
      UpdateScreen screen;
      HelpStatusLine status;
      screen.Compile = &status;
      UpdateOutcome outcome = RunUpdate(run.CommandTable, target, &screen);
      run.KeyFileError = !outcome.KeyFile.Ok();
      switch (outcome.What) {
        case UpdateOutcome::Conflicts:
          ShowRowOneMessage(run, "Command conflicts found and marked. Press a key to correct...");
          continue;
        case UpdateOutcome::NoRoom:
          // The text stays within row 1 even with four-digit counts.
          ShowRowOneMessage(run, "Key assignments need " + std::to_string(outcome.Needed) +
                                     " bytes, KV.EXE has room for " + std::to_string(run.Area.AreaLength) +
                                     ". Press a key...");
          continue;
        case UpdateOutcome::OutputRefused:
          // Nothing was written and the changes are kept: the user can put
          // the file right and choose W again.
          ShowRefusal(run, outcome.Error);
          continue;
        case UpdateOutcome::Refused: RefuseUpdate(outcome, target.RejectFileName);
        case UpdateOutcome::Failed: FatalError(outcome.Error);
        case UpdateOutcome::Unwritable:  // only from RunWholeUpdate
        case UpdateOutcome::Checked:
        case UpdateOutcome::Written: break;
      }
      done = true;
    } else {
      ClearTopRows();
      if (!run.SettingsModified || AskYesNo("Settings modified - Are you sure ? ", 'N')) {
        update = false;
        done = true;
      }
    }
  }
  return update;
}

void CloseInstaller(InstallerState& run) {
  pc::FileClose(run.ExeFile);
  console::NormalScreen();
}

int RunVoltkeys(InstallerState& run) {
  pc::CrtInit();
  console::StartBreakGuard();
  console::DetectVideo();
  ShowBanner("KV.EXE", std::string("v").append(base::kVersion));
  OpenFault opened = OpenExecutable(run, "KV.EXE", ExeAccess::ReadWrite);
  if (!opened.Ok()) console::FatalError(opened.Error);
  console::FillBlankRow();
  RunInstaller(run);
  CloseInstaller(run);
  return 0;
}

int VoltkeysMain() {
  auto run = std::make_unique<InstallerState>();
  // The one optional argument of the program is NAME.
  if (!pc::M().args.empty()) run->Name = pc::M().args[0];
  return RunVoltkeys(*run);
}

}  // namespace keyinst
