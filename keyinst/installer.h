// The keyboard installer VOLTKEYS: its entry and main flow, and what one
// run of it holds.
#pragma once
#include <string>
#include <string_view>

#include "base/shortstr.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "keyinst/capture.h"
#include "pc/files.h"

namespace keyinst {

// What a run has written so far, each part once it is complete: the key
// file, the area of KV.EXE (named here) and the help file (the update after
// W), and KVKEY.MAP (P).  Names as DOS names; empty: not written.
struct RunWrites {
  std::string KeyFile;
  std::string ExeArea;
  std::string MapFile;
  std::string HelpFile;
};
// The closing text of a run: "wrote KVKEYF.ILE, KV.EXE's key area,
// KVKEY.MAP, KV.HLP" (what of it was written), or "nothing was written".
std::string WrittenText(const RunWrites& written);

// Everything a run of the installer keeps from its start to its end: a new
// run is a new state.  The options that read the key map hold one as well.
struct InstallerState {
  keydata::CommandSet CommandTable;  // the working table
  keydata::CommandSet DefaultTable;  // the table as decoded, for the restore
  pc::DosFile ExeFile;           // KV.EXE, open for the whole run
  base::ShortString<64> ExeName;       // its name as the messages give it
  keydata::AreaReader ExeArea;         // the search of ExeFile, with its ScanBuffer
  keydata::InstallationArea Area;      // the area as read at the start
  base::ShortString<80> KeyDirectory;  // where the key file is read and written
  // SaveKeyFile could not write the key file: WriteInstallationArea then
  // refuses to touch KV.EXE.
  bool KeyFileError = false;
  bool EnhancedKeyboard = false;  // the Enhanced question answered Y
  bool SettingsModified = false;  // an edit left a slot modified
  base::ShortString<80> TitleLine;  // row 1, kept for redrawing it
  PendingKey PendingCode;         // the second half of an enhanced key
  RunWrites Written;              // for the closing text
};

// The conflict check of W on the screen: FindConflicts over the changed
// slots with its count on row 1, row 1 blank again after it; true when no
// collision was found.
bool CheckConflicts(keydata::CommandSet& table);

void ShowBanner(InstallerState& run, std::string_view exe_name, std::string_view version);
// Opens the executable as ExeFile, for reading and writing (for reading
// only when write is false: a run that only reads the keys), keeps its name
// for the messages (ExeName) and starts the area reader on it; a file that
// cannot be opened ends the run ("Executable file NAME not found").
void OpenExecutable(InstallerState& run, std::string_view exe_name, bool write = true);
void DrawTitleBar(InstallerState& run);
// The questions, the assignment screen and the update; true when the
// files were updated.
bool RunInstaller(InstallerState& run);
void CloseInstaller(InstallerState& run);

// The whole program on the current machine with a new state; gives the
// exit code.
int VoltkeysMain();
// The same with the state given (it must be new): a test reads it after
// the run.
int RunVoltkeys(InstallerState& run);

}  // namespace keyinst
