/*
 * Opens a run on the editor's executable and works out which files its update writes and which its
 * outputs must not replace. OpenExecutable, ReadRunArea and StartTable run in that order on one
 * InstallerState, each using what the step before left in it: the open file, then the area, then
 * the decoded table. A step that fails returns its fault, and the later ones are not run by
 * OpenRun. The target and output functions derive their names from the same state, so the checks
 * and the update agree on them.
 */
#include "keyinst/run.h"

#include "helpc/helpfile.h"
#include "keyinst/guard.h"

namespace keyinst {

OpenFault OpenExecutable(InstallerState& run, std::string_view exe_name, ExeAccess access) {
  OpenFault fault;
  // ExeName is a short string for messages; the output checks get the whole name from Exe.
  run.ExeName.Assign(exe_name);
  run.Exe = std::string(exe_name);
  size_t slash = exe_name.find_last_of("/\\");
  // The separator stays on, so that file names can be appended directly: "C:\ED\KV.EXE" gives
  // "C:\ED\", and a bare "KV.EXE" gives "".
  run.ExeDirectory = slash == std::string_view::npos ? "" : std::string(exe_name.substr(0, slash + 1));
  // OpenExisting, but with the whole name: a host path given on the command
  // line may be longer than a DOS path.
  if (int err = pc::FileOpen(run.ExeFile, exe_name,
                             access == ExeAccess::ReadWrite ? pc::OpenMode::ReadWrite : pc::OpenMode::Read)) {
    fault.What = OpenFault::ExeNotOpened;
    fault.FileError = err;
    fault.Error = "Executable file " + run.ExeName.str() + " not found";
    return fault;
  }
  keydata::StartAreaReader(run.ExeArea, run.ExeFile, run.ExeName.view());
  return fault;
}

OpenFault ReadRunArea(InstallerState& run, RunKind kind) {
  OpenFault fault;
  // Read under the update lock, so that no update is seen half done.
  pc::LockMode mode = kind == RunKind::Update ? pc::LockMode::Exclusive : pc::LockMode::Shared;
  if (pc::TakeLock(run.Lock, run.ExeFile.path, mode) == pc::kLockBusy) {
    if (kind == RunKind::Reader) {
      fault.What = OpenFault::Busy;
      return fault;
    }
    // A Screen goes on unmarked, since its update waits for the lock afresh; an Update has had its
    // wait, and TargetUpdate then sets LockWait to 0.
    run.LockBusy = kind == RunKind::Update;
  }
  base::Result<keydata::InstallationArea> read = keydata::ReadInstallationArea(run.ExeArea);
  // Given back before the result is looked at, so a failed read does not leave a Screen holding
  // it.
  if (kind == RunKind::Screen) pc::DropLock(run.Lock);
  if (!read.Ok()) {
    fault.What = OpenFault::Area;
    fault.Error = read.Message;
    return fault;
  }
  run.Area = read.Value;
  return fault;
}

OpenFault StartTable(InstallerState& run, std::string_view keys, std::vector<std::string>* warnings) {
  OpenFault fault;
  keydata::InitCommandTable(run.CommandTable);
  if (keys.empty()) {
    std::vector<std::string> said = keydata::DecodeKeyList(run.Area.List, run.CommandTable, &run.Notes);
    if (warnings) *warnings = std::move(said);
  } else {
    // KV.EXE's own list is decoded into a scratch table, the base that the map file is read onto.
    // Its notes are dropped, and warnings is left untouched on this path.
    keydata::CommandSet exe_map;
    keydata::InitCommandTable(exe_map);
    keydata::DecodeKeyList(run.Area.List, exe_map);
    fault.Map = keydata::ReadMapFile(keys, exe_map, run.CommandTable, &run.Notes);
    if (!fault.Map.Ok()) {
      fault.What = OpenFault::KeysFile;
      return fault;
    }
    run.KeySource = std::string(keys);
    // This is the map the run starts from: nothing in it is changed yet.
    for (keydata::CommandRecord& r : run.CommandTable) r.Primary.Modified = r.Secondary.Modified = 0;
  }
  // Comes last, so that with a keys file the defaults are that file's map with the change marks
  // already cleared.
  keydata::TakeDefaults(run.CommandTable, run.DefaultTable);
  return fault;
}

OpenFault OpenRun(InstallerState& run, const RunOpening& how) {
  ExeAccess access = how.Kind == RunKind::Reader ? ExeAccess::ReadOnly : ExeAccess::ReadWrite;
  OpenFault fault = OpenExecutable(run, how.Exe, access);
  if (fault.Ok()) fault = ReadRunArea(run, how.Kind);
  if (fault.Ok()) fault = StartTable(run, how.Keys);
  return fault;
}

void EndReading(InstallerState& run) { pc::DropLock(run.Lock); }

namespace {

// A typed KeyDirectory moves only the key file; the help file and its source stay beside the
// executable.
std::string UpdateKeyFile(const InstallerState& run) {
  std::string key_directory = run.KeyDirectory.empty() ? run.ExeDirectory : run.KeyDirectory.str();
  return keydata::KeyFileName(key_directory, run.Name);
}
std::string UpdateHelpFile(const InstallerState& run) {
  return run.ExeDirectory + helpc::HelpFileName(run.Name);
}
std::string HelpSourceOf(const InstallerState& run) {
  return run.ExeDirectory + std::string(helpc::kHelpSource);
}

// The run's files but for the key file it started from.
RunFiles FilesBesideKeySource(const InstallerState& run) {
  // Filled by position: the order must follow the fields of RunFiles, and a swap of the first
  // three, all strings, would still compile.
  return {run.Exe, UpdateKeyFile(run), UpdateHelpFile(run), run.Inputs};
}

}  // namespace

RunFiles RunFilesOf(const InstallerState& run) {
  RunFiles files = FilesBesideKeySource(run);
  // May be empty when the map came from the executable; RunFiles leaves empty names out.
  files.Inputs.push_back(run.KeySource);
  return files;
}

base::Status CheckRunOutput(const InstallerState& run, std::string_view output, OutputKind kind) {
  return CheckOutput(RunFilesOf(run), output, kind);
}

// The target points into run (ExeArea, Written), so run must outlive it. The area and the names
// are copied, so call this after ReadRunArea.
UpdateTarget TargetUpdate(InstallerState& run) {
  UpdateTarget target;
  target.Exe = &run.ExeArea;
  target.Area = run.Area;
  target.KeyFileName = UpdateKeyFile(run);
  target.HelpFileName = UpdateHelpFile(run);
  target.HelpSource = HelpSourceOf(run);
  target.Files = FilesBesideKeySource(run);
  target.Files.Inputs.push_back(target.HelpSource);  // the update reads it
  // Kept apart from Files.Inputs because the key file may replace it; CheckUpdateOutputs adds it
  // to the inputs only for the help file's check.
  target.KeySource = run.KeySource;
  target.RejectFileName = run.ExeDirectory + std::string(kRejectFileName);
  if (run.LockBusy) target.LockWait = 0;  // waited for once already
  target.Record = &run.Written;
  return target;
}

UpdateTarget TargetImport(InstallerState& run, std::string_view map_file) {
  // Must precede TargetUpdate, which copies Inputs into the target.
  run.Inputs.push_back(std::string(map_file));
  return TargetUpdate(run);
}

keydata::MapFileFault ImportMapFile(InstallerState& run, std::string_view dos_name) {
  // Read into a table of its own, so a failed read leaves the run's table as it was.
  keydata::CommandSet theirs;
  keydata::MapFileFault fault = keydata::ReadMapFile(dos_name, run.CommandTable, theirs);
  if (!fault.Ok()) return fault;
  std::vector<keydata::KeyMapEntry> entries;
  for (int code = 0; code < keydata::kCommandCount; ++code)
    entries.push_back({code, 0, theirs[code].Primary.Keys, theirs[code].Secondary.Keys});
  // Applied as entries instead of copying the table over, because the update's conflict check
  // looks only at slots marked as changed.
  keydata::ApplyKeyMap(entries, run.CommandTable);
  return fault;
}

}  // namespace keyinst
