// The keyboard installer VOLTKEYS: its entry and main flow, and what one
// run of it holds.
#pragma once
#include <string>
#include <string_view>

#include "keydata/commands.h"
#include "keyinst/run.h"

namespace keyinst {

// The update's steps on the screen (W): "Checking for conflicts...." on row
// 1 with the count of commands checked, row 1 blank again after the check,
// then "Updating KV.EXE...".
struct UpdateScreen final : UpdateProgress {
  void CheckStarted() override;
  void Command(int count) override;
  void CheckEnded() override;
  void Writing() override;
};

// The banner: the executable's name and the version on row 2.
void ShowBanner(std::string_view exe_name, std::string_view version);
void DrawTitleBar(InstallerState& run);
// The questions, the assignment screen and the update; true when the
// files were updated.
bool RunInstaller(InstallerState& run);
void CloseInstaller(InstallerState& run);

// The whole program on the current machine with a new state, NAME taken
// from its command line; gives the exit code.
int VoltkeysMain();
// The same with the state given (it must be new, with its Name set): a
// test reads it after the run.
int RunVoltkeys(InstallerState& run);

}  // namespace keyinst
