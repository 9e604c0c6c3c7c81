// The one driver of a run of voltkeys, for the screens and the options
// alike: what a run holds (InstallerState), how it opens (KV.EXE opened, the
// update lock taken, the area read and decoded, the defaults taken) and
// where its update writes.  Every step gives its fault rather than ending
// the run: the screens end it through FatalError, the options print it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/shortstr.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "keydata/mapfile.h"
#include "keyinst/capture.h"
#include "keyinst/outputs.h"
#include "keyinst/update.h"
#include "pc/files.h"
#include "pc/lock.h"

namespace keyinst {

// Everything a run of the installer keeps from its start to its end: a new
// run is a new state.  The options that read the key map hold one as well.
// It is neither copied nor moved: its area reader points into its own
// ExeFile.
struct InstallerState {
  keydata::CommandSet CommandTable;  // the working table
  keydata::CommandSet DefaultTable;  // the table as decoded, for the restore
  pc::DosFile ExeFile;               // KV.EXE, open for the whole run
  base::ShortString<64> ExeName;     // its name as the messages give it
  std::string Exe;                   // its whole name (DOS name), as the run opened it
  // The directory of KV.EXE as its name gives it ("" or ending with a
  // slash or backslash): the help source, the help file, KV.REJ, and the
  // key file when no KeyDirectory was typed, are there.
  std::string ExeDirectory;
  keydata::AreaReader ExeArea;         // the search of ExeFile, with its ScanBuffer
  keydata::InstallationArea Area;      // the area as read at the start
  base::ShortString<80> KeyDirectory;  // where the key file is read and written, as typed
  // The other files the run reads (an imported map), which no output of it
  // may replace, and the key file its map came from (--keys, or the one the
  // Restore question read), which only the update's key file may.
  std::vector<std::string> Inputs;
  std::string KeySource;
  // The NAME operand (CP437): the update writes NAME.KEY and NAME.HLP in
  // place of KVKEYF.ILE and KV.HLP.
  std::optional<std::string> Name;
  // SaveKeyFile could not write the key file: WriteInstallationArea then
  // refuses to touch KV.EXE.
  bool KeyFileError = false;
  bool EnhancedKeyboard = false;           // the Enhanced question answered Y
  bool SettingsModified = false;           // an edit left a slot modified
  base::ShortString<80> TitleLine;         // row 1, kept for redrawing it
  PendingKey PendingCode;                  // the second half of an enhanced key
  std::vector<keydata::DecodeNote> Notes;  // the entries that decoding left out
  // The update lock that the run holds (an update's, from the reading of
  // the area to its end); LockBusy: another run held it past the wait,
  // and the area was read without it.
  pc::LockHold Lock;
  bool LockBusy = false;
  RunWrites Written;  // for the closing text

  InstallerState() = default;
  InstallerState(const InstallerState&) = delete;
  InstallerState& operator=(const InstallerState&) = delete;
  InstallerState(InstallerState&&) = delete;
  InstallerState& operator=(InstallerState&&) = delete;
};

// How a run opens KV.EXE.
enum class ExeAccess : uint8_t {
  ReadOnly,   // a run that only reads the keys
  ReadWrite,  // a run that may update it
};

// What a run does with the map it opens, which decides its lock.
enum class RunKind : uint8_t {
  // The screens: KV.EXE read and written; the area read under the shared
  // lock, which is given back at once (the update takes it again).  A lock
  // held past the wait does not stop the run: the update checks the area
  // again, under the lock, before it writes.
  Screen,
  // An option that reads: KV.EXE read only, the area read under the shared
  // lock, held until the run has read what it needs (EndReading); another
  // run that holds the lock past the wait refuses it (Busy).
  Reader,
  // An option that updates (--import): KV.EXE read and written, the lock
  // taken exclusively and held until its update is done (EndReading), so
  // that nothing changes between its checks and its writes.  Past the wait the area is
  // read without it (LockBusy), and the update is refused, keeping the
  // run's changes in KV.REJ.
  Update,
};

// What stopped a run from opening.
struct OpenFault {
  enum Kind {
    None,
    ExeNotOpened,  // KV.EXE could not be opened: FileError, and Error the installer's message
    Busy,          // a Reader: another run holds the update lock past the wait
    Area,          // the area cannot be read: Error
    KeysFile,      // the map file that replaces KV.EXE's cannot be read: Map
  } What = None;
  int FileError = 0;
  std::string Error;  // CP437
  keydata::MapFileFault Map;
  bool Ok() const { return What == None; }
};

// The steps of opening a run, in this order; OpenRun takes them all at once.
//   1. KV.EXE opened as ExeFile, its name kept (ExeName, ExeDirectory) and
//      the area reader started on it;
OpenFault OpenExecutable(InstallerState& run, std::string_view exe_name, ExeAccess access);
//   2. the update lock taken as the kind wants it, and the area read;
OpenFault ReadRunArea(InstallerState& run, RunKind kind);
//   3. the table set up and the list of the area (which the Restore question
//      may have replaced) decoded into it, or, with keys, the map of that
//      file (ReadMapFile, a key-map text read onto KV.EXE's map, nothing in
//      it marked changed); then the defaults taken.  The decoding warnings
//      for row 1 go to warnings when given, every entry left out to Notes.
OpenFault StartTable(InstallerState& run, std::string_view keys = "",
                     std::vector<std::string>* warnings = nullptr);

// How an option's run opens: KV.EXE (or --exe PATH) and --keys, as DOS
// names.
struct RunOpening {
  std::string Exe = "KV.EXE";
  std::string Keys;  // empty: the map of KV.EXE
  RunKind Kind = RunKind::Reader;
};
OpenFault OpenRun(InstallerState& run, const RunOpening& how);

// The run has read all it needs of the editor's files (and an update has
// written them): the update lock is given back, so that a run whose output
// then blocks (a FIFO without a reader, a stopped terminal) keeps no other
// run's update waiting.
void EndReading(InstallerState& run);

// Where the run's update writes: KV.EXE through its area reader, the key
// file in KeyDirectory (or beside KV.EXE when none was typed), the help
// file compiled from the help source and KV.REJ beside KV.EXE, each file
// entered in Written as it lands.
UpdateTarget TargetUpdate(InstallerState& run);

// The run's files that an output of it is held against (CheckOutput): KV.EXE,
// the update's key file and help file, and every file the run reads.
RunFiles RunFilesOf(const InstallerState& run);
// The one check of every file a run writes, before anything of it is
// written (the options' outputs, --map and P, the update's files): "" or
// the refusal (CP437).
base::Status CheckRunOutput(const InstallerState& run, std::string_view output, OutputKind kind);

// The same for the import of map_file (--import), one of the files the run
// reads from now on.
UpdateTarget TargetImport(InstallerState& run, std::string_view map_file);

// The import of another map into the run's table (--import): the map of the
// file (ReadMapFile, a key-map text read onto the table), then every slot
// whose keys it changes marked as an edit on the screen marks it.
keydata::MapFileFault ImportMapFile(InstallerState& run, std::string_view dos_name);

}  // namespace keyinst
