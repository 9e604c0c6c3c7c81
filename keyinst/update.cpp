#include "keyinst/update.h"

#include "helpc/helpfile.h"
#include "pc/machine.h"

namespace keyinst {

UpdateOutcome RunUpdate(CommandSet& table, UpdateTarget& target, UpdateProgress* progress) {
  UpdateOutcome out;
  auto failed = [&out](std::string message) {
    out.What = UpdateOutcome::Failed;
    out.Error = std::move(message);
    return out;
  };

  // 1. The conflict check over the changed slots.
  if (progress) progress->CheckStarted();
  out.Collisions = FindConflicts(table, false, progress);
  if (progress) progress->CheckEnded();
  if (!out.Collisions.empty()) {
    out.What = UpdateOutcome::Conflicts;
    return out;
  }

  // 2. The fit check.  A list cut at AreaLength would lose its ending zero
  // and run the editor's key table into whatever follows it in KV.EXE.
  out.Needed = EncodedListLength(table);
  if (out.Needed > target.Area.AreaLength) {
    out.What = UpdateOutcome::NoRoom;
    return out;
  }

  // 3. The key file and the area, one region: a stop request that comes
  // meanwhile waits until both are written and ends the run right after.
  // A failure leaves the region without its end: the run ends with the
  // failure's message, not through the stop.
  if (progress) progress->Writing();
  KeyList list = EncodeKeyList(table);
  pc::StopDeferral pair;
  Result<bool> same = AreaStillInPlace(*target.Exe, target.Area);
  if (!same.Ok()) return failed(same.Error);
  if (!same.Value) return failed("KV.EXE was changed by another program; nothing was written");
  out.KeyFileError = !SaveKeyFile(target.KeyFileName, list);
  out.KeyFileWritten = !out.KeyFileError;
  std::string written =
      WriteInstallationArea(*target.Exe, target.Area.AreaPosition, list, target.Area.AreaLength, out.KeyFileError);
  if (!written.empty()) return failed(written);
  out.AreaWritten = true;
  pair.End();

  // 4. The help compile, from the table as it now stands.
  helpc::HelpResult compiled =
      helpc::CompileHelp(target.HelpFileName, target.HelpSource, progress ? progress->Compile : nullptr);
  if (!compiled.Ok()) return failed(compiled.Message);
  out.HelpWritten = true;
  return out;
}

}  // namespace keyinst
