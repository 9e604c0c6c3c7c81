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
extern pc::DosFile ExeFile;
extern ShortString<64> ExeName;
extern AreaReader ExeArea;  // the installer's reader, on ExeFile
extern ShortString<80> KeyDirectory;
// SaveKeyFile could not write the key file: WriteInstallationArea then
// refuses to touch KV.EXE.
extern bool KeyFileError;

// The conflict check of W on the screen: FindConflicts over the changed
// slots with its count on row 1, row 1 blank again after it; true when no
// collision was found.
bool CheckConflicts(CommandSet& table);

// What the run has written so far, each part once it is complete: the key
// file, the area of KV.EXE and the help file (the update after W), and
// KVKEY.MAP (P).  Names as DOS names; empty: not written.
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

// The whole program on the current machine; gives the exit code.
int VoltkeysMain();

}  // namespace keyinst
