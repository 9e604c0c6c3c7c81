// The update after W: the one sequence that writes the table into the
// editor's files, for the assignment screen's W and for --import alike.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "helpc/helpcheck.h"
#include "helpc/helpfile.h"
#include "keydata/commands.h"
#include "keydata/conflicts.h"
#include "keydata/keylist.h"
#include "keyinst/guard.h"
#include "keyinst/outputs.h"
#include "pc/lock.h"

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
// Whether any of it was written.
bool WroteAny(const RunWrites& written);

// Where an update writes: the key file, then KV.EXE's area (through the
// reader the area was read with), then the help file compiled from the
// help source.
struct UpdateTarget {
  keydata::AreaReader* Exe = nullptr;
  keydata::InstallationArea Area;
  std::string KeyFileName;
  std::string HelpFileName;
  std::string HelpSource;
  // Where a refused update keeps its changes (KV.REJ beside KV.EXE), and
  // how long it waits for another run's update lock.
  std::string RejectFileName = std::string(kRejectFileName);
  int LockWait = pc::kLockWaitMs;
  // The run's files, which the update's own files must be none of
  // (CheckOutput): KV.EXE, the help source and the files the run reads; and
  // the key file its map came from (--keys, the Restore question's), which
  // its key file may replace.
  RunFiles Files;
  std::string KeySource;
  // Set by a caller that has just passed CheckUpdateOutputs itself, with
  // nothing written since: RunWholeUpdate leaves out its own first check
  // (the update still checks again under its lock, before the first write).
  bool OutputsChecked = false;
  // The run's record of what it wrote, where each file is entered the
  // moment it is complete, so that a run stopped half-way knows what it
  // wrote; nullptr: none.
  RunWrites* Record = nullptr;
};

// How an update ended.
struct UpdateOutcome {
  enum Kind {
    Written,    // the key file, KV.EXE and the help file are written
    Conflicts,  // the conflict check marked collisions: nothing was written
    NoRoom,     // the list does not fit the area: nothing was written
    Refused,    // another program is updating KV.EXE or changed it: only the reject file was written
    Failed,     // a write failed: Error says which, Wrote what was written
    // A file the update would write is one it must not replace
    // (CheckUpdateOutputs): Error says which; nothing was written.
    OutputRefused,
    // Only from RunWholeUpdate:
    Unwritable,  // CheckUpdateWrites found what stops it (Check): nothing was written
    Checked,     // a dry run whose checks all passed: nothing was written
  } What = Written;
  Refusal Why = Refusal::None;  // Refused: which
  RejectKept Reject;            // Refused: how the reject file was kept
  // The files written completely (the key file, KV.EXE's area, the help
  // file), and whether KV.EXE's area was written to at all: a Failed update
  // says exactly what it wrote.
  RunWrites Wrote;
  bool AreaTouched = false;
  std::vector<keydata::Collision> Collisions;  // Conflicts: the colliding pairs
  int Needed = 0;                     // the bytes the table's list takes
  std::string Error;                  // Failed: the message (CP437)
  base::Status KeyFile;               // SaveKeyFile's: failed when it could not write the key file
};

// What an update tells while it works, for the screen to show; the options
// leave every step as it is.
struct UpdateProgress : keydata::ConflictProgress {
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

// The update's own files, the key file and the help file, held against
// the run's files (CheckOutput, the check of every output), and each a
// regular file, a directory (whose replacement fails) or none: a FIFO or a
// device would take the bytes of a file that the editor reads back.  Fails
// with the refusal (CP437).
base::Status CheckUpdateOutputs(const UpdateTarget& target);

// The update after W, step by step:
//   1. the conflict check over the changed slots (FindConflicts): any
//      collision ends the update with Conflicts, the slots marked;
//   2. the fit check: a list longer than AreaLength ends it with NoRoom;
//   3. the table encoded into a KeyList; the update lock of KV.EXE's
//      directory taken exclusively (GuardUpdate), held to the end of step
//      4, and KV.EXE checked to be still the file with the area as it was
//      read: another run that holds the lock past the wait, or an area
//      changed meanwhile, ends the update with Refused, and the run's
//      changes are kept in the reject file; its own files checked
//      (CheckUpdateOutputs: OutputRefused); then, as one region that a stop
//      request waits for, the key file written (SaveKeyFile) and the list
//      written into the area (WriteInstallationArea);
//   4. the help source compiled into the help file (helpc::CompileHelp),
//      which replaces the old help file only when it is complete.
// A failure of step 3 or 4 gives Failed with the message the installer
// shows; what was written before it stays written.
UpdateOutcome RunUpdate(keydata::CommandSet& table, UpdateTarget& target, UpdateProgress* progress = nullptr);
// Steps 1 and 2 alone, which RunUpdate begins with: Conflicts, NoRoom, or
// Written for checks that passed (nothing is written here).  A run that
// must know before the update that it will not be refused (--import and
// its --dry-run) calls it first.
UpdateOutcome CheckUpdate(keydata::CommandSet& table, const UpdateTarget& target,
                          UpdateProgress* progress = nullptr);

// What stops an update before it writes, found without writing: what an
// import runs first, so that it writes all of its files or none.
struct WriteCheck {
  bool SourceMissing = false;                 // the help source cannot be opened
  std::string SourceReason;                   // why, in words ("No such file or directory")
  std::vector<helpc::HelpFinding> HelpStops;  // its lines at which the compile would stop
  std::vector<std::string> Unwritable;        // "NAME: reason" (CP437)
  bool Ok() const { return !SourceMissing && HelpStops.empty() && Unwritable.empty(); }
};
// The help compile's layout pass over the help source as a check
// (helpc::CheckHelpSource, against the table), then for each file of the
// target whether it can be written: the key file and the help file (of the
// size the layout gives) replaced, KV.EXE written in place up to the end
// of its area.
WriteCheck CheckUpdateWrites(const keydata::CommandSet& table, const UpdateTarget& target);

// The update of a run that writes all of its files or none (--import):
// CheckUpdateOutputs (unless target.OutputsChecked), CheckUpdate, then
// CheckUpdateWrites (Unwritable, with check filled), then RunUpdate; with
// dry_run, Checked in place of RunUpdate.
UpdateOutcome RunWholeUpdate(keydata::CommandSet& table, UpdateTarget& target, bool dry_run,
                             WriteCheck* check);

}  // namespace keyinst
