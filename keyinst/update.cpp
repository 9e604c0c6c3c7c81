#include "keyinst/update.h"

#include "helpc/helpfile.h"
#include "pc/files.h"
#include "pc/machine.h"
#include "pc/writecheck.h"

namespace keyinst {

UpdateOutcome CheckUpdate(keydata::CommandSet& table, const UpdateTarget& target, UpdateProgress* progress) {
  UpdateOutcome out;
  // 1. The conflict check over the changed slots.
  if (progress) progress->CheckStarted();
  out.Collisions = keydata::FindConflicts(table, false, progress);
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

UpdateOutcome RunUpdate(keydata::CommandSet& table, UpdateTarget& target, UpdateProgress* progress) {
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
    out.RejectKept = WriteRejectFile(target.RejectFileName, target.Area.AsRead, list);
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
  base::Status compiled = helpc::CompileHelp(table, target.HelpFileName, target.HelpSource,
                                             progress ? progress->Compile : nullptr);
  if (!compiled.Ok()) return failed(compiled.Message);
  landed(&RunWrites::HelpFile, target.HelpFileName);
  return out;
}

UpdateOutcome RunWholeUpdate(keydata::CommandSet& table, UpdateTarget& target, bool dry_run,
                             WriteCheck* check) {
  UpdateOutcome checked = CheckUpdate(table, target);
  if (checked.What != UpdateOutcome::Written) return checked;
  *check = CheckUpdateWrites(table, target);
  if (!check->Ok()) {
    checked.What = UpdateOutcome::Unwritable;
    return checked;
  }
  if (dry_run) {
    checked.What = UpdateOutcome::Checked;
    return checked;
  }
  return RunUpdate(table, target);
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
  if (int e = pc::FileOpen(source, target.HelpSource, false); e != 0) {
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
  auto note = [&](const std::string& name, const std::string& why) {
    if (!why.empty()) check.Unwritable.push_back(name + ": " + why);
  };
  note(target.KeyFileName, pc::CheckReplaceable(target.KeyFileName, keydata::kKeyListSize));
  note(target.Exe->Name.str(),
       pc::CheckWritableTo(*target.Exe->File, uint64_t{target.Area.AreaPosition} + target.Area.AreaLength));
  // The index gives 32-bit offsets: the compile refuses a larger file.
  if (help_size > helpc::kMaxHelpFile) check.Unwritable.push_back(helpc::TooLarge(help_size));
  else note(target.HelpFileName, pc::CheckReplaceable(target.HelpFileName, help_size));
  return check;
}

}  // namespace keyinst
