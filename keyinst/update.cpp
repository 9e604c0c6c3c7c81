#include "keyinst/update.h"

#include <ctime>

#include "helpc/helpfile.h"
#include "pc/files.h"
#include "pc/machine.h"
#include "pc/writecheck.h"

namespace keyinst {

UpdateOutcome CheckUpdate(keydata::CommandSet& table, const UpdateTarget& target, UpdateProgress* progress) {
  UpdateOutcome out;
  // 1. The conflict check over the changed slots.
  if (progress) progress->CheckStarted();
  out.Collisions = keydata::FindConflicts(table, keydata::ConflictScope::ChangedCommands, progress);
  if (progress) progress->CheckEnded();
  if (!out.Collisions.empty()) {
    out.What = UpdateOutcome::Conflicts;
    return out;
  }

  // 2. The fit check.  A list cut at AreaLength would lose its ending zero
  // and run the editor's key table into whatever follows it in KV.EXE.
  out.Needed = keydata::EncodedListLength(table);
  if (out.Needed > target.Area.AreaLength) out.What = UpdateOutcome::NoRoom;
  return out;
}

base::Status CheckUpdateOutputs(const UpdateTarget& target) {
  RunFiles files = target.Files;
  OutputTargets targets;
  if (base::Status refusal = CheckOutput(files, target.KeyFileName, OutputKind::KeyFile, targets);
      !refusal.Ok())
    return refusal;
  // The help file is none of the key files either.
  files.Inputs.push_back(target.KeySource);
  files.Inputs.push_back(target.KeyFileName);
  if (base::Status refusal = CheckOutput(files, target.HelpFileName, OutputKind::HelpFile, targets);
      !refusal.Ok())
    return refusal;
  for (const std::string& name : {target.KeyFileName, target.HelpFileName}) {
    pc::NameTarget there = targets.Of(name);
    // A directory is left to the replacement, which fails on it and says so.
    if (there.Exists && !there.Regular && !there.Directory)
      return base::Failure(name + " is not a regular file; nothing was written");
  }
  return {};
}

namespace {

// The update; with aside, step 4 puts the help file compiled aside in
// place, in place of the compile.
UpdateOutcome Update(keydata::CommandSet& table, UpdateTarget& target, UpdateProgress* progress,
                     helpc::CompiledHelp* aside) {
  // 1 and 2. The checks that need no file.
  UpdateOutcome out = CheckUpdate(table, target, progress);
  if (out.What != UpdateOutcome::Written) return out;
  auto failed = [&out](std::string message) {
    out.What = UpdateOutcome::Failed;
    out.Error = std::move(message);
    return out;
  };

  // 3. The key file and the area, one region: a stop request that comes
  // meanwhile waits until both are written and ends the run right after.
  // A failure leaves the region without its end: the run ends with the
  // failure's message, not through the stop.
  if (progress) progress->Writing();
  keydata::KeyList list = keydata::EncodeKeyList(table);
  // The lock is waited for outside the region, so that a stop request ends
  // the wait; it is held to the last file, the help file included.
  pc::LockHold lock;
  base::Result<Refusal> guard = GuardUpdate(*target.Exe, target.Area, lock, target.LockWait);
  if (!guard.Ok()) return failed(guard.Message);
  if (guard.Value != Refusal::None) {
    out.What = UpdateOutcome::Refused;
    out.Why = guard.Value;
    out.Reject = WriteRejectFile(target.RejectFileName, target.Area.AsRead, list,
                                 static_cast<int64_t>(std::time(nullptr)));
    return out;
  }
  // Checked again under the lock, right before the first write.
  if (base::Status refusal = CheckUpdateOutputs(target); !refusal.Ok()) {
    out.What = UpdateOutcome::OutputRefused;
    out.Error = std::move(refusal.Message);
    return out;
  }
  auto landed = [&](std::string RunWrites::*part, const std::string& name) {
    out.Wrote.*part = name;
    if (target.Record) target.Record->*part = name;
  };
  pc::StopDeferral pair;
  out.KeyFile = keydata::SaveKeyFile(target.KeyFileName, list);
  if (out.KeyFile.Ok()) landed(&RunWrites::KeyFile, target.KeyFileName);
  out.AreaTouched = out.KeyFile.Ok();
  base::Status written = keydata::WriteInstallationArea(*target.Exe, target.Area.AreaPosition, list,
                                                        target.Area.AreaLength, !out.KeyFile.Ok());
  if (!written.Ok()) return failed(written.Message);
  landed(&RunWrites::ExeArea, target.Exe->Name.str());
  pair.End();

  // 4. The help compile, from the table as it now stands.
  base::Status compiled = aside ? helpc::PlaceHelp(*aside)
                                : helpc::CompileHelp(table, target.HelpFileName, target.HelpSource,
                                                     progress ? progress->Compile : nullptr);
  if (!compiled.Ok()) return failed(compiled.Message);
  landed(&RunWrites::HelpFile, target.HelpFileName);
  return out;
}

// Whether the key file and KV.EXE's area can be written, into check.
void CheckTableWrites(const UpdateTarget& target, WriteCheck& check) {
  auto note = [&](const std::string& name, const base::Status& why) {
    if (!why.Ok()) check.Unwritable.push_back(name + ": " + why.Message);
  };
  note(target.KeyFileName, pc::CheckReplaceable(target.KeyFileName, keydata::kKeyListSize));
  note(target.Exe->Name.str(),
       pc::CheckWritableTo(*target.Exe->File, uint64_t{target.Area.AreaPosition} + target.Area.AreaLength));
}

}  // namespace

UpdateOutcome RunUpdate(keydata::CommandSet& table, UpdateTarget& target, UpdateProgress* progress) {
  return Update(table, target, progress, nullptr);
}

UpdateOutcome RunWholeUpdate(keydata::CommandSet& table, UpdateTarget& target, bool dry_run,
                             WriteCheck* check) {
  base::Status refusal = target.OutputsChecked ? base::Status{} : CheckUpdateOutputs(target);
  if (!refusal.Ok()) {
    UpdateOutcome refused;
    refused.What = UpdateOutcome::OutputRefused;
    refused.Error = std::move(refusal.Message);
    return refused;
  }
  UpdateOutcome checked = CheckUpdate(table, target);
  if (checked.What != UpdateOutcome::Written) return checked;
  // A help file that is no regular file (a device, a FIFO) gets its bytes
  // as they are written, so it is written last, after a check pass.
  const pc::NameTarget help_target = pc::TargetOf(target.HelpFileName);
  if (dry_run || (help_target.Exists && !help_target.Regular)) {
    *check = CheckUpdateWrites(table, target);
    if (!check->Ok()) checked.What = UpdateOutcome::Unwritable;
    else if (dry_run) checked.What = UpdateOutcome::Checked;
    else return Update(table, target, nullptr, nullptr);
    return checked;
  }
  // The help compiled first and kept aside: the one pass over the help
  // source both finds whether the compile would stop and writes the help
  // file, which replaces the old one only after the key file and the area,
  // as the update's last step.  What is left to check of it is whether it
  // can take the old one's place, with the bytes not yet on the disk.
  helpc::CompiledHelp help;
  base::Status compiled = helpc::CompileHelpAside(table, target.HelpFileName, target.HelpSource, &help);
  if (compiled.Ok()) {
    *check = WriteCheck{};
    CheckTableWrites(target, *check);
    base::Status why = pc::CheckReplaceable(target.HelpFileName, help.StillToWrite());
    if (!why.Ok()) check->Unwritable.push_back(target.HelpFileName + ": " + why.Message);
  } else {
    // What stops the compile, found as the check finds it: every line at
    // which it would stop, and every file that cannot be written.
    *check = CheckUpdateWrites(table, target);
  }
  if (!check->Ok()) {
    checked.What = UpdateOutcome::Unwritable;
    return checked;
  }
  if (!compiled.Ok()) {  // a failure that no check foresees (a disk that fills up): nothing is written
    checked.What = UpdateOutcome::Failed;
    checked.Error = compiled.Message;
    return checked;
  }
  return Update(table, target, nullptr, &help);
}

bool WroteAny(const RunWrites& w) {
  return !w.KeyFile.empty() || !w.ExeArea.empty() || !w.MapFile.empty() || !w.HelpFile.empty();
}

std::string WrittenText(const RunWrites& w) {
  std::string list;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    list += (list.empty() ? "wrote " : ", ") + part;
  };
  add(w.KeyFile);
  add(w.ExeArea.empty() ? "" : w.ExeArea + "'s key area");
  add(w.MapFile);
  add(w.HelpFile);
  return list.empty() ? "nothing was written" : list;
}

WriteCheck CheckUpdateWrites(const keydata::CommandSet& table, const UpdateTarget& target) {
  WriteCheck check;
  uint64_t help_size = 0;
  pc::DosFile source;
  if (int e = pc::FileOpen(source, target.HelpSource, pc::OpenMode::Read); e != 0) {
    check.SourceMissing = true;
    check.SourceReason = pc::FileFailureText(e);
  } else {
    helpc::HelpCheck help = helpc::CheckHelpSource(table, source);
    pc::FileClose(source);
    for (const helpc::HelpFinding& f : help.Findings)
      if (f.Stops) check.HelpStops.push_back(f);
    if (!help.Failure.empty()) check.Unwritable.push_back(help.Failure);  // the source cannot be read
    help_size = help.Size;
  }
  CheckTableWrites(target, check);
  // The index gives 32-bit offsets: the compile refuses a larger file.
  if (help_size > helpc::kMaxHelpFile) check.Unwritable.push_back(helpc::TooLarge(help_size));
  else if (base::Status why = pc::CheckReplaceable(target.HelpFileName, help_size); !why.Ok())
    check.Unwritable.push_back(target.HelpFileName + ": " + why.Message);
  return check;
}

}  // namespace keyinst
