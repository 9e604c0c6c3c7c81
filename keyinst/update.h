// The update after W: the one sequence that writes the table into the
// editor's files, for the assignment screen's W and for --import alike.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "helpc/helpfile.h"
#include "keydata/commands.h"
#include "keydata/conflicts.h"
#include "keydata/keylist.h"

namespace keyinst {

// Where an update writes: the key file, then KV.EXE's area (through the
// reader the area was read with), then the help file compiled from the
// help source.
struct UpdateTarget {
  AreaReader* Exe = nullptr;
  InstallationArea Area;
  std::string KeyFileName;
  std::string HelpFileName;
  std::string HelpSource;
};

// How an update ended.
struct UpdateOutcome {
  enum Kind {
    Written,    // the key file, KV.EXE and the help file are written
    Conflicts,  // the conflict check marked collisions: nothing was written
    NoRoom,     // the list does not fit the area: nothing was written
    Failed,     // a write failed: Error says which, and what was written
  } What = Written;
  std::vector<Collision> Collisions;  // Conflicts: the colliding pairs
  int Needed = 0;                     // the bytes the table's list takes
  std::string Error;                  // Failed: the message (CP437)
  bool KeyFileError = false;          // SaveKeyFile could not write the key file
  // What was written, each once it is complete (also when a later step
  // failed).
  bool KeyFileWritten = false;
  bool AreaWritten = false;
  bool HelpWritten = false;
};

// What an update tells while it works, for the screen to show; the options
// leave every step as it is.
struct UpdateProgress : ConflictProgress {
  // The conflict check begins; Command follows for each command; then
  // CheckEnded.
  virtual void CheckStarted() {}
  void Command(int /*count*/) override {}
  virtual void CheckEnded() {}
  // The checks passed: the key file and KV.EXE are written next.
  virtual void Writing() {}
  // What the help compile of step 4 tells, or nullptr.
  helpc::HelpProgress* Compile = nullptr;

 protected:
  ~UpdateProgress() = default;
};

// The update after W, step by step:
//   1. the conflict check over the changed slots (FindConflicts): any
//      collision ends the update with Conflicts, the slots marked;
//   2. the fit check: a list longer than AreaLength ends it with NoRoom;
//   3. the table encoded into a KeyList, then, as one region that a stop
//      request waits for: KV.EXE checked to be still the file the area was
//      read from, the key file written (SaveKeyFile), the list written into
//      the area (WriteInstallationArea);
//   4. the help source compiled into the help file (helpc::CompileHelp),
//      which replaces the old help file only when it is complete.
// A failure of step 3 or 4 gives Failed with the message the installer
// shows; what was written before it stays written.
UpdateOutcome RunUpdate(CommandSet& table, UpdateTarget& target, UpdateProgress* progress = nullptr);

}  // namespace keyinst
