#include "apps/keymap_cli.h"

#include "apps/cli_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/prompts.h"
#include "console/screen.h"
#include "console/version.h"
#include "helpc/helpfile.h"
#include "keyinst/guard.h"
#include "keyinst/installer.h"
#include "keyinst/update.h"
#include "keydata/keylist.h"
#include "keydata/mapcheck.h"
#include "keydata/mapfile.h"
#include "keydata/keymap.h"
#include "keydata/keymaptext.h"
#include "keydata/keytext.h"
#include "sheet/sheet.h"
#include "pc/cp437.h"
#include "pc/crt.h"
#include "pc/files.h"
#include "pc/lock.h"
#include "pc/machine.h"

namespace apps {

using keyinst::CommandRecord;
using keyinst::CommandSet;
using keyinst::KeySlot;

namespace {

// Key-map texts and the files --diff reads whole are small; this is far
// more than any of them needs.
constexpr size_t kMaxTextSize = 1 << 20;
constexpr std::string_view kExeName = "KV.EXE";
// An update refused because another program updates or changed KV.EXE.
constexpr int kRefusedExit = 2;

// Where the map comes from, as the command line names it (CP437 DOS names;
// host paths map to themselves).
struct Source {
  std::string exe;          // KV.EXE, or --exe PATH
  std::string dir;          // the directory of exe: "" or ending with '/'
  std::string keys;         // --keys FILE, or empty
  std::string exe_shown;    // the names as typed, for messages (UTF-8)
  std::string keys_shown;
  bool write = false;       // the run updates KV.EXE (--import)
  bool update = false;      // and will write it: the update lock is taken exclusively
};

void CopyTable(const CommandSet& from, CommandSet& to) {
  std::copy(std::begin(from), std::end(from), std::begin(to));
}

}  // namespace

namespace {

void Put(FILE* out, std::string_view cp437) { std::fputs(pc::HostText(cp437).c_str(), out); }
void PutLine(FILE* out, std::string_view cp437) {
  Put(out, cp437);
  std::fputc('\n', out);
}

}  // namespace

namespace {

void PrintFaults(FILE* err, const std::string& file, const std::vector<keyinst::KeyMapFault>& faults) {
  for (const keyinst::KeyMapFault& f : faults) {
    std::fprintf(err, "%s:%d: ", file.c_str(), f.Line);
    PutLine(err, f.What);
  }
}

// The entries of a key-map text file's bytes.  On faults, prints them as
// FILE:LINE: and gives false.
bool ParseKeyMapBytes(std::string_view bytes, const std::string& shown, FILE* err,
                      std::vector<keyinst::KeyMapEntry>* entries) {
  std::vector<keyinst::KeyMapFault> faults = keyinst::ReadKeyMapText(bytes, entries);
  if (faults.empty()) return true;
  PrintFaults(err, shown, faults);
  std::fprintf(err, "voltkeys: %s was not read; nothing was written\n", shown.c_str());
  return false;
}

bool SourceOf(const Program& p, const Parsed& parsed, Io& io, Source* s) {
  s->exe_shown = std::string(kExeName);
  s->exe = std::string(kExeName);
  if (const std::string* exe = parsed.Value("exe")) {
    s->exe_shown = *exe;
    if (!ToDosName(p, io, *exe, &s->exe)) return false;
    size_t slash = s->exe.find_last_of("/\\");
    if (slash != std::string::npos) s->dir = s->exe.substr(0, slash + 1);
  }
  if (const std::string* keys = parsed.Value("keys")) {
    s->keys_shown = *keys;
    if (!InputName(p, io, *keys, &s->keys)) return false;
  }
  return true;
}

}  // namespace

// The names of the command line as DOS names, refused when CP437 lacks a
// character of them.
bool ToDosName(const Program& p, Io& io, const std::string& utf8, std::string* dos) {
  if (!pc::Utf8IsCp437(utf8)) {
    std::fprintf(io.err,
                 "%s: the name %s has characters that DOS file names cannot hold "
                 "(only code page 437); nothing was done\n",
                 p.name, utf8.c_str());
    return false;
  }
  // A control character in a name (a newline from a script's quoting)
  // would come out as a glyph of the PC's character set in the host name.
  for (char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) continue;
    std::string shown;
    for (char d : utf8) {
      unsigned char u = static_cast<unsigned char>(d);
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      shown += u < 0x20 || u == 0x7F ? hex : std::string(1, d);
    }
    std::fprintf(io.err, "%s: the name %s has a control character, which DOS file names cannot hold; nothing was done\n",
                 p.name, shown.c_str());
    return false;
  }
  *dos = pc::Utf8ToCp437(utf8);
  return true;
}

int RunBatch(const Program& p, Io& io, const std::function<int()>& body) {
  int code = RunPlain(io, [&]() -> int {
    try {
      return body();
    } catch (const std::bad_alloc&) {
      // Running out of memory ends the run with the run-time error, which
      // the options report on stderr as they report every error.
      std::fprintf(io.err, "%s: %s\n", p.name, pc::RunErrorText(pc::kHeapOverflow, pc::kHeapOverflowReason).c_str());
      pc::HeapOverflow();
    }
  });
  std::fflush(io.out);
  return code;
}

namespace {

// What the run of an option holds: the installer's state (the table, KV.EXE
// and its area), the entries that decoding left out, the lock.
struct Loaded {
  keyinst::InstallerState run;
  std::vector<keyinst::DecodeNote> notes;
  // Held from before the area is read to the end of the run: shared for
  // the runs that read, exclusive for an update.  busy: an update that did
  // not get it (the area was read without it, for the reject file).
  pc::LockHold lock;
  bool busy = false;
};

// Prints a message of the key data (CP437) after the program's name; gives
// the exit code 1.
int Failure(const Program& p, Io& io, std::string_view cp437) {
  std::fprintf(io.err, "%s: ", p.name);
  PutLine(io.err, cp437);
  return 1;
}

// Reads another map into theirs: a KV.EXE, a key file or a key-map text
// (what the file is, MapFileKindOf decides), the text read onto base.  The
// entries that decoding leaves out go to notes.  False, with the reason on
// io.err, when the file cannot be read or its text has faults.
bool ReadOtherMap(const Program& p, const std::string& dos, const std::string& shown, Io& io,
                  const CommandSet& base, CommandSet& theirs, std::vector<keyinst::DecodeNote>* notes,
                  std::string_view kept = "") {
  keyinst::InitCommandTable(theirs);
  pc::DosFile f;
  if (int err = pc::FileOpen(f, dos, false)) {
    SayFileFailure(p, io, shown, err, kept);
    return false;
  }
  keyinst::AreaReader reader;
  keyinst::StartAreaReader(reader, f, dos);
  keyinst::Result<keyinst::MapFileKind> kind = keyinst::MapFileKindOf(reader);
  if (!kind.Ok()) return Failure(p, io, kind.Error) == 0;
  if (kind.Value == keyinst::MapFileKind::Executable) {
    keyinst::Result<keyinst::InstallationArea> area = keyinst::ReadInstallationArea(reader);
    pc::FileClose(f);
    if (!area.Ok()) return Failure(p, io, area.Error) == 0;
    keyinst::DecodeKeyList(area.Value.List, theirs, notes);
    return true;
  }
  pc::FileClose(f);
  if (kind.Value == keyinst::MapFileKind::KeyFile) {
    // A key file: a bare KeyList, read as the Restore question reads it.
    keyinst::KeyList list{};
    keyinst::Result<bool> read = keyinst::ReadKeyFile(dos, &list);
    if (!read.Ok()) return Failure(p, io, read.Error) == 0;
    if (!read.Value) {
      std::fprintf(io.err, "voltkeys: %s cannot be read\n", shown.c_str());
      return false;
    }
    keyinst::DecodeKeyList(list, theirs, notes);
    return true;
  }
  std::string bytes;
  int e = pc::ReadWholeFile(dos, kMaxTextSize, &bytes);
  if (e == pc::kOverLimit) {
    std::fprintf(io.err, "voltkeys: %s holds no key list area and is too large for a key file or key map\n",
                 shown.c_str());
    return false;
  }
  if (e != 0) {
    SayFileFailure(p, io, shown, e, kept);
    return false;
  }
  std::vector<keyinst::KeyMapEntry> entries;
  if (!ParseKeyMapBytes(bytes, shown, io.err, &entries)) return false;
  CopyTable(base, theirs);
  keyinst::ApplyKeyMap(entries, theirs);
  return true;
}

// The start of every option's run: KV.EXE opened and its area read, and
// its list decoded into the command table; with --keys, the map of that
// file in its place (a key file as the Restore question reads it, or a
// key-map text read onto KV.EXE's map).  Gives 0, or the exit code with
// the reason on io.err.
int LoadMap(const Program& p, const Source& s, Io& io, Loaded* out) {
  keyinst::InstallerState& run = out->run;
  run.ExeName.Assign(s.exe);
  if (int err = pc::FileOpen(run.ExeFile, s.exe, s.write)) {
    if (err == pc::kFileNotFound || err == pc::kPathNotFound)
      return Failure(p, io, "Executable file " + run.ExeName.str() + " not found");
    // Not a missing file: say why (a KV.EXE that may be read but not written).
    SayFileFailure(p, io, s.exe_shown, err, s.write ? "nothing was written" : "");
    return 1;
  }
  keyinst::StartAreaReader(run.ExeArea, run.ExeFile, run.ExeName.view());
  pc::LockMode mode = s.update ? pc::LockMode::Exclusive : pc::LockMode::Shared;
  if (pc::TakeLock(out->lock, run.ExeFile.path, mode) == pc::kLockBusy) {
    // An update goes on to keep its changes in the reject file; it writes
    // nothing else without the lock.
    out->busy = true;
    if (!s.update) {
      std::fprintf(io.err, "%s: KV.EXE is being updated by another program; nothing was read\n", p.name);
      return kRefusedExit;
    }
  }
  keyinst::Result<keyinst::InstallationArea> area = keyinst::ReadInstallationArea(run.ExeArea);
  if (!area.Ok()) return Failure(p, io, area.Error);
  run.Area = area.Value;
  keyinst::InitCommandTable(run.CommandTable);
  if (s.keys.empty()) {
    keyinst::DecodeKeyList(run.Area.List, run.CommandTable, &out->notes);
  } else {
    CommandSet exe_map;
    keyinst::InitCommandTable(exe_map);
    keyinst::DecodeKeyList(run.Area.List, exe_map);
    if (!ReadOtherMap(p, s.keys, s.keys_shown, io, exe_map, run.CommandTable, &out->notes)) return 1;
    // This is the map the run starts from: nothing in it is changed yet.
    for (CommandRecord& r : run.CommandTable) r.Primary.Modified = r.Secondary.Modified = 0;
  }
  keyinst::TakeDefaults(run.CommandTable, run.DefaultTable);
  return 0;
}

// The runs of the options that read the map: the source from the command
// line, the map loaded, then body.
template <typename Body>
int WithMap(const Program& p, const Parsed& parsed, Io& io, Body body, bool write = false) {
  Source s;
  s.write = write;
  s.update = write && !parsed.Has("dry-run");
  if (!SourceOf(p, parsed, io, &s)) return 1;
  return RunBatch(p, io, [&]() -> int {
    auto l = std::make_unique<Loaded>();
    if (int code = LoadMap(p, s, io, l.get())) return code;
    int code = body(s, *l);
    pc::FileClose(l->run.ExeFile);
    return code;
  });
}

}  // namespace

int WithKeyMap(const Program& p, const Parsed& parsed, Io& io,
               const std::function<int(const std::string& dir, const keyinst::CommandSet& table)>& body) {
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) { return body(s.dir, l.run.CommandTable); });
}

bool ExeDirectory(const Program& p, const Parsed& parsed, Io& io, std::string* dir) {
  Source s;
  if (!SourceOf(p, parsed, io, &s)) return false;
  *dir = s.dir;
  return true;
}

namespace {

int PrintDiff(FILE* out, const CommandSet& a, const CommandSet& b, const std::string& name_a,
              const std::string& name_b) {
  int differ = 0;
  for (int code : keyinst::ListingOrder()) {
    if (a[code].Primary.Keys == b[code].Primary.Keys && a[code].Secondary.Keys == b[code].Secondary.Keys)
      continue;
    if (differ++ == 0) std::fprintf(out, "--- %s\n+++ %s\n", name_a.c_str(), name_b.c_str());
    Put(out, "-");
    PutLine(out, keyinst::KeyMapLine(a, code));
    Put(out, "+");
    PutLine(out, keyinst::KeyMapLine(b, code));
  }
  return differ;
}

void JsonString(FILE* out, std::string_view utf8) {
  std::fputc('"', out);
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      std::fputc('\\', out);
      std::fputc(c, out);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      std::fprintf(out, "\\u%04x", static_cast<unsigned char>(c));
    } else {
      std::fputc(c, out);
    }
  }
  std::fputc('"', out);
}

void JsonSlot(FILE* out, const KeySlot& slot) {
  std::fputs("{\"text\": ", out);
  JsonString(out, pc::Cp437ToUtf8(keyinst::KeyText(slot).view()));
  std::fputs(", \"hex\": \"", out);
  for (size_t i = 0; i < slot.Keys.size(); ++i) std::fprintf(out, "%02X", slot.Keys.byte(i));
  std::fputs("\"}", out);
}

}  // namespace

int ListKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  bool json = parsed.Has("json");
  return WithMap(p, parsed, io, [&](const Source&, Loaded& l) {
    if (json) {
      std::fputs("[\n", io.out);
      bool first = true;
      for (int code : keyinst::ListingOrder()) {
        const CommandRecord& r = l.run.CommandTable[code];
        std::fputs(first ? "  " : ",\n  ", io.out);
        first = false;
        std::fprintf(io.out, "{\"code\": %d, \"name\": ", code);
        JsonString(io.out, pc::Cp437ToUtf8(r.Name.view()));
        std::fprintf(io.out, ", \"shown\": %s, \"primary\": ", keyinst::ShownOnScreen(code) ? "true" : "false");
        JsonSlot(io.out, r.Primary);
        std::fputs(", \"secondary\": ", io.out);
        JsonSlot(io.out, r.Secondary);
        std::fputs("}", io.out);
      }
      std::fputs("\n]\n", io.out);
      return 0;
    }
    auto line = [&](int code, const char* mark) {
      CommandRecord r = l.run.CommandTable[code];
      r.Name.Assign(keyinst::NameOrCode(code));
      std::string text = keyinst::KeyboardMapLine(r) + mark;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      PutLine(io.out, text);
    };
    for (uint8_t code : keyinst::DisplayOrder) {
      if (code == keyinst::kSeparator) PutLine(io.out, "");
      else line(code, "");
    }
    PutLine(io.out, "");
    for (int code : keyinst::ListingOrder())
      if (!keyinst::ShownOnScreen(code)) line(code, "  (not on the assignment screen)");
    return 0;
  });
}

int CheckKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  return WithMap(p, parsed, io, [&](const Source&, Loaded& l) {
    std::vector<std::string> lines;
    for (const keyinst::DecodeNote& n : l.notes) lines.push_back(keyinst::DecodeNoteLine(n));
    int needed = 0;
    std::vector<std::string> problems = keyinst::MapProblems(l.run.CommandTable, &needed);
    lines.insert(lines.end(), problems.begin(), problems.end());
    if (needed > l.run.Area.AreaLength)
      lines.push_back("the key list needs " + std::to_string(needed) + " bytes, KV.EXE has room for " +
                      std::to_string(l.run.Area.AreaLength));
    for (const std::string& s : lines) PutLine(io.out, s);
    if (lines.empty()) {
      std::fprintf(io.out, "no problems; the key list takes %d of the %d bytes of KV.EXE\n", needed,
                   l.run.Area.AreaLength);
      return 0;
    }
    std::fprintf(io.out, "%zu problem%s\n", lines.size(), lines.size() == 1 ? "" : "s");
    return 1;
  });
}

namespace {

// "; <CtrlK>B (Begin block) differs only in the letter's Ctrl" for each slot
// whose keys are those asked but for a Ctrl on a letter.
std::string CtrlTwins(const keyinst::CommandSet& table, std::string_view keys) {
  std::string said;
  for (int code : keyinst::ListingOrder()) {
    for (const KeySlot* slot : {&table[code].Primary, &table[code].Secondary}) {
      if (!keyinst::DiffersOnlyInCtrl(keys, slot->Keys.view())) continue;
      said += "; " + keyinst::ExactKeyText(*slot) + " (" + keyinst::NameOrCode(code) +
              ") differs only in the letter's Ctrl";
    }
  }
  return said;
}

}  // namespace

bool ReadKeysArgument(const Program& p, Io& io, const char* option, const std::string& utf8, std::string* keys) {
  std::string bad;
  keyinst::KeyTextFault fault = keyinst::KeyTextFault::Empty;
  // The whole argument is one sequence, spelled ("Ctrl+K B") or as a key text.
  if (pc::Utf8IsCp437(utf8)) fault = keyinst::ReadSpelledKeys(pc::Utf8ToCp437(utf8), keys, &bad);
  if (fault == keyinst::KeyTextFault::None) return true;
  using F = keyinst::KeyTextFault;
  std::string why = !pc::Utf8IsCp437(utf8)   ? "has a character that code page 437 does not have"
                    : fault == F::UnknownName  ? "has an unknown key name " + bad + keyinst::KeyNameHint(bad)
                    : fault == F::Unterminated ? "has a '<' without its '>' in " + bad + " (a '<' key is <x3C>)"
                    : fault == F::ControlByte  ? "has " + keyinst::ControlByteAdvice(static_cast<uint8_t>(bad[0]))
                    : fault == F::TooLong      ? "has more than six bytes"
                                               : "has no keys";
  std::fprintf(io.err, "%s: --%s %s %s\n", p.name, option, utf8.c_str(), why.c_str());
  PrintUsage(p, io.err);
  return false;
}

int WhichKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  std::string keys;
  if (!ReadKeysArgument(p, io, "which", *parsed.Value("which"), &keys)) return kUsageExit;
  return WithMap(p, parsed, io, [&](const Source&, Loaded& l) {
    KeySlot asked;
    asked.Keys.Assign(keys);
    std::string shown = keyinst::ExactKeyText(asked);
    std::vector<keyinst::KeyMeeting> met = keyinst::SlotsMeeting(l.run.CommandTable, keys);
    for (const keyinst::KeyMeeting& m : met)
      PutLine(io.out, shown + " " + keyinst::RelationWords(m.Relation) + " " + keyinst::SlotLine(l.run.CommandTable, m.Slot));
    const size_t found = met.size();
    if (found == 0) PutLine(io.out, shown + " is free" + CtrlTwins(l.run.CommandTable, keys));
    return found == 0 ? 0 : 1;
  });
}

int ExportKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string* file = parsed.Value("export");
  Output text_file;
  if (!OutputName(p, io, file != nullptr ? *file : "-", &text_file)) return 1;
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    if (!OutputIsNoInput(p, io, text_file, {s.exe, s.keys})) return kOverInputExit;
    return WriteOutput(p, io, text_file, pc::HostText(keyinst::FormatKeyMap(l.run.CommandTable))) ? 0 : 1;
  });
}

namespace {

// The refusals of --import: the collisions its conflict check found, or a
// list too long for the area.  Nothing was written.
int RefuseCollisions(const Program& p, Io& io, const std::vector<keyinst::Collision>& found,
                     const CommandSet& table) {
  for (const keyinst::Collision& c : found) PutLine(io.err, keyinst::CollisionLine(c, table));
  std::fprintf(io.err, "%s: %zu collision%s; nothing was written\n", p.name, found.size(),
               found.size() == 1 ? "" : "s");
  return 1;
}

int RefuseNoRoom(const Program& p, Io& io, int needed, int room) {
  std::fprintf(io.err, "%s: the key assignments need %d bytes, KV.EXE has room for %d; nothing was written\n",
               p.name, needed, room);
  return 1;
}

// What stops the import before it writes: the help source's lines at which
// the compile would stop, as --check-help gives them (after the program's
// name), and the files that cannot be written.  Nothing was written.
int RefuseUnwritable(const Program& p, Io& io, const keyinst::WriteCheck& check,
                     const keyinst::UpdateTarget& target) {
  if (check.Ok()) return 0;
  const std::string source = pc::Cp437ToUtf8(target.HelpSource);
  if (check.SourceMissing) std::fprintf(io.err, "%s: cannot read the help source %s\n", p.name, source.c_str());
  for (const helpc::HelpFinding& f : check.HelpStops) {
    std::fprintf(io.err, "%s: %s:%u: ", p.name, source.c_str(), static_cast<unsigned>(f.Line));
    PutLine(io.err, f.Text);
  }
  for (const std::string& why : check.Unwritable) {
    std::fprintf(io.err, "%s: ", p.name);
    PutLine(io.err, why);
  }
  std::fprintf(io.err, "%s: nothing was written\n", p.name);
  return 1;
}

// Another program updates KV.EXE or changed it: only the reject file was
// written, and the message says where it is.
int RefuseUpdate(const Program& p, Io& io, const keyinst::UpdateTarget& target,
                 const keyinst::UpdateOutcome& outcome) {
  std::fprintf(io.err, "%s: %s\n", p.name, std::string(keyinst::RefusalText(outcome.Why)).c_str());
  std::fprintf(io.err, "%s: %s\n", p.name,
               keyinst::RejectNote(pc::Cp437ToUtf8(target.RejectFileName), outcome.RejectKept).c_str());
  return kRefusedExit;
}

// A write failed after others had been made: the failure, then exactly
// which files were written and which were not.
int FailedHalfWay(const Program& p, Io& io, const keyinst::UpdateTarget& target,
                  const keyinst::UpdateOutcome& outcome) {
  if (outcome.KeyFileError) {
    // The installer's text for this ("Seek error while writing to KV.EXE")
    // names the wrong file: say which one failed, and why.
    std::fprintf(io.err, "%s: %s: %s\n", p.name, pc::Cp437ToUtf8(target.KeyFileName).c_str(),
                 pc::FileFailureText(pc::kDiskWrite).c_str());
  } else {
    std::fprintf(io.err, "%s: ", p.name);
    PutLine(io.err, outcome.Error);
  }
  std::string wrote, left;
  const std::string names[] = {target.KeyFileName, target.Exe->Name.str(), target.HelpFileName};
  for (const std::string& name : names) {
    bool done = std::find(outcome.Wrote.begin(), outcome.Wrote.end(), name) != outcome.Wrote.end();
    std::string& list = done ? wrote : left;
    list += (list.empty() ? "" : ", ") + pc::Cp437ToUtf8(name);
    if (!done && name == names[1] && outcome.AreaTouched) list += " (its key area may be written in part)";
  }
  if (wrote.empty()) {
    std::fprintf(io.err, "%s: nothing was written\n", p.name);
  } else {
    std::fprintf(io.err, "%s: written: %s; not written: %s\n", p.name, wrote.c_str(), left.c_str());
  }
  return 1;
}

}  // namespace

int ImportKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string& file = *parsed.Value("import");
  bool dry_run = parsed.Has("dry-run");
  std::string dos;
  if (!InputName(p, io, file, &dos)) return 1;
  std::vector<std::string> args;
  if (!parsed.operands.empty()) {
    std::string name;
    if (!ToDosName(p, io, parsed.operands[0], &name)) return 1;
    args.push_back(name);
  }
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    std::string key_file = keyinst::KeyFileName(s.dir, args);
    std::string help_file = s.dir + helpc::HelpFileName(args);
    std::string help_source = s.dir + std::string(helpc::kHelpSource);
    // No file the update writes is one it reads.  The key file that --keys
    // names may be the one the update writes, as the Restore question's is.
    Output key_out{false, key_file, pc::Cp437ToUtf8(key_file)};
    Output help_out{false, help_file, pc::Cp437ToUtf8(help_file)};
    if (!OutputIsNoInput(p, io, key_out, {s.exe, dos, help_source}) ||
        !OutputIsNoInput(p, io, help_out, {s.exe, s.keys, dos, help_source, key_file}))
      return kOverInputExit;
    // The map of the file, whatever kind it is; a key-map text read onto
    // the map the run starts from.
    CommandSet theirs;
    if (!ReadOtherMap(p, dos, file, io, l.run.CommandTable, theirs, nullptr, "nothing was written")) return 1;
    CommandSet before;
    CopyTable(l.run.CommandTable, before);
    // Every slot that the file changes is marked as an edit marks it.
    std::vector<keyinst::KeyMapEntry> entries;
    for (int code = 0; code < keyinst::kCommandCount; ++code)
      entries.push_back({code, 0, theirs[code].Primary.Keys, theirs[code].Secondary.Keys});
    keyinst::ApplyKeyMap(entries, l.run.CommandTable);
    keyinst::UpdateTarget target;
    target.Exe = &l.run.ExeArea;
    target.Area = l.run.Area;
    target.KeyFileName = key_file;
    target.HelpFileName = help_file;
    target.HelpSource = help_source;
    target.RejectFileName = s.dir + std::string(keyinst::kRejectFileName);
    if (l.busy) target.LockWait = 0;  // waited for once already
    // Whole or refused: everything that can fail without writing, for
    // --dry-run and the import alike, before anything is written.
    keyinst::UpdateOutcome checked = keyinst::CheckUpdate(l.run.CommandTable, target);
    if (checked.What == keyinst::UpdateOutcome::Conflicts)
      return RefuseCollisions(p, io, checked.Collisions, l.run.CommandTable);
    if (checked.What == keyinst::UpdateOutcome::NoRoom)
      return RefuseNoRoom(p, io, checked.Needed, l.run.Area.AreaLength);
    if (int code = RefuseUnwritable(p, io, keyinst::CheckUpdateWrites(l.run.CommandTable, target), target))
      return code;
    if (dry_run) {
      int differ = PrintDiff(io.out, before, l.run.CommandTable, s.keys.empty() ? s.exe_shown : s.keys_shown, file);
      std::fprintf(io.out, "%d command%s would change; %s, %s and %s would be written\n", differ,
                   differ == 1 ? "" : "s", pc::Cp437ToUtf8(s.exe).c_str(), pc::Cp437ToUtf8(key_file).c_str(),
                   pc::Cp437ToUtf8(help_file).c_str());
      return 0;
    }
    keyinst::UpdateOutcome outcome = keyinst::RunUpdate(l.run.CommandTable, target);
    switch (outcome.What) {
      case keyinst::UpdateOutcome::Conflicts: return RefuseCollisions(p, io, outcome.Collisions, l.run.CommandTable);
      case keyinst::UpdateOutcome::NoRoom: return RefuseNoRoom(p, io, outcome.Needed, l.run.Area.AreaLength);
      case keyinst::UpdateOutcome::Refused: return RefuseUpdate(p, io, target, outcome);
      case keyinst::UpdateOutcome::Failed: return FailedHalfWay(p, io, target, outcome);
      case keyinst::UpdateOutcome::Written: break;
    }
    return 0;
  }, !dry_run);
}

int DiffKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string& other = *parsed.Value("diff");
  std::string dos;
  if (!InputName(p, io, other, &dos)) return 1;
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    CommandSet theirs;
    if (!ReadOtherMap(p, dos, other, io, l.run.CommandTable, theirs, nullptr)) return 1;
    int differ = PrintDiff(io.out, l.run.CommandTable, theirs, s.keys.empty() ? s.exe_shown : s.keys_shown, other);
    return differ == 0 ? 0 : 1;
  });
}

int MapKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  bool enhanced = parsed.Has("enhanced");
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    std::string name = s.dir + std::string(keyinst::kMapFileName);
    Output listing{false, name, pc::Cp437ToUtf8(name)};
    if (!OutputIsNoInput(p, io, listing, {s.exe, s.keys})) return kOverInputExit;
    if (!keyinst::WriteKeyboardMap(name, enhanced, l.run.CommandTable)) {
      SayFileFailure(p, io, listing.shown, pc::kDiskWrite, "it is left as it was");
      return 1;
    }
    return 0;
  });
}

namespace {

// The date in the sheet's title: SOURCE_DATE_EPOCH when set, so that a
// build makes the same file every time, else today (UTC).
bool SheetDate(const Program& p, std::string* date, FILE* err) {
  std::time_t when = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(epoch, &end, 10);
    if (*epoch == '\0' || *end != '\0' || errno != 0 || v < 0) {
      std::fprintf(err, "%s: SOURCE_DATE_EPOCH is not a number of seconds: %s\n", p.name, epoch);
      return false;
    }
    when = static_cast<std::time_t>(v);
  }
  std::tm tm{};
  if (gmtime_r(&when, &tm) == nullptr) {
    std::fprintf(err, "%s: SOURCE_DATE_EPOCH is out of range\n", p.name);
    return false;
  }
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  *date = buf;
  return true;
}

}  // namespace

int SheetKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  Output page;
  if (!OutputName(p, io, *parsed.Value("sheet"), &page)) return 1;
  keyinst::SheetTitle title;
  title.Version = std::string(console::kVersion);
  title.Enhanced = parsed.Has("enhanced");
  if (const std::string* layout = parsed.Value("layout"); layout && !keyinst::ParseSheetLayout(*layout, &title.Layout)) {
    std::fprintf(io.err, "%s: --layout %s is none of us, uk, de, fr\n", p.name, layout->c_str());
    PrintUsage(p, io.err);
    return kUsageExit;
  }
  if (!SheetDate(p, &title.Date, io.err)) return 1;
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    // A slip of the hand (--sheet KV.EXE) must not put a page in place of
    // the editor or of its keys.
    if (!OutputIsNoInput(p, io, page, {s.exe, s.keys})) return kOverInputExit;
    for (const keyinst::DecodeNote& n : l.notes) PutLine(io.err, std::string(p.name) + ": " + keyinst::DecodeNoteLine(n));
    title.ExeName = s.exe;
    title.Source = s.keys;
    std::string html = keyinst::KeySheetHtml(l.run.CommandTable, title);
    return WriteOutput(p, io, page, html) ? 0 : 1;
  });
}

}  // namespace apps
