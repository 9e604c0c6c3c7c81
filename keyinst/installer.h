// The keyboard installer VOLTKEYS: its entry and main flow.
#pragma once
#include <string>
#include <string_view>

#include "console/shortstr.h"
#include "keydata/keylist.h"

namespace keyinst {

extern bool EnhancedKeyboard;
extern bool SettingsModified;
extern ShortString<80> TitleLine;

// What the run has written so far, each part once it is complete: the key
// file and the area of KV.EXE (UpdateInstallation), KVKEY.MAP (P), the
// help file (after the update).  Names as DOS names; empty: not written.
struct RunWrites {
  std::string KeyFile;
  bool ExeArea = false;
  std::string MapFile;
  std::string HelpFile;
};
extern RunWrites Written;
// The closing text of a run: "wrote KVKEYF.ILE, KV.EXE's key area,
// KVKEY.MAP, KV.HLP" (what of it was written), or "nothing was written".
std::string WrittenText(const RunWrites& written);

void ShowBanner(std::string_view exe_name, std::string_view version);
// Opens the executable as ExeFile, for reading and writing (for reading
// only when write is false: a run that only reads the keys), keeps its name
// for the messages (ExeName) and starts the area reader on it; a file that
// cannot be opened ends the run ("Executable file NAME not found").
void OpenExecutable(std::string_view exe_name, bool write = true);
void DrawTitleBar();
bool RunInstaller();
void CloseInstaller();

// Puts every flag and buffer the installer keeps from run to run back to
// its state at program start: the two flags, the key directory, the
// pending key and the pending key file error, the area reader, Written.
void ResetInstallerState();

// The update after W: "Updating KV.EXE..." on row 1, the table encoded
// into a KeyList, the key file written under key_file_name, then the list
// written into the area of KV.EXE (ExeFile).  A key file that could not be
// written, or an incomplete write-back, ends the run through FatalError
// before or after KV.EXE is touched as the messages say.  The help compile
// (helpc::CompileHelp) follows it separately.
void UpdateInstallation(const InstallationArea& area, std::string_view key_file_name);

// The whole program on the current machine; gives the exit code.
int VoltkeysMain();

}  // namespace keyinst
