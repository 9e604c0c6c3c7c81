#include "apps/keymap_cli.h"

#include "apps/cli_files.h"
#include "apps/json_out.h"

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
#include "base/version.h"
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

using keydata::CommandRecord;
using keydata::CommandSet;
using keydata::KeySlot;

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
  std::string exe;        // KV.EXE, or --exe PATH
  std::string dir;        // the directory of exe: "" or ending with '/'
  std::string keys;       // --keys FILE, or empty
  std::string exe_shown;  // the names as typed, for messages (UTF-8)
  std::string keys_shown;
  bool write = false;   // the run updates KV.EXE (--import)
  bool update = false;  // and will write it: the update lock is taken exclusively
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

// A text with many bad lines is not read out whole: the first ones say
// what is wrong, and how many more there are.
constexpr size_t kMaxFaultMessages = 20;

void PrintFaults(FILE* err, const std::string& file, const std::vector<keydata::KeyMapFault>& faults) {
  for (size_t i = 0; i < faults.size() && i < kMaxFaultMessages; ++i) {
    std::fprintf(err, "%s:%d: ", file.c_str(), faults[i].Line);
    PutLine(err, faults[i].What);
  }
  if (faults.size() > kMaxFaultMessages) {
    size_t more = faults.size() - kMaxFaultMessages;
    std::fprintf(err, "voltkeys: %s: %zu more bad line%s not shown\n", file.c_str(), more,
                 more == 1 ? "" : "s");
  }
}

// The entries of a key-map text file's bytes.  On faults, prints them as
// FILE:LINE: and gives false.
bool ParseKeyMapBytes(std::string_view bytes, const std::string& shown, FILE* err,
                      std::vector<keydata::KeyMapEntry>* entries) {
  std::vector<keydata::KeyMapFault> faults = keydata::ReadKeyMapText(bytes, entries);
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
    std::fprintf(
        io.err,
        "%s: the name %s has a control character, which DOS file names cannot hold; nothing was done\n",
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
      std::fprintf(io.err, "%s: %s\n", p.name,
                   pc::RunErrorText(pc::kHeapOverflow, pc::kHeapOverflowReason).c_str());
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
  std::vector<keydata::DecodeNote> notes;
  // Held from before the area is read to the end of the run: shared for
  // the runs that read, exclusive for an update.  busy: an update that did
  // not get it (the area was read without it, for the reject file).
  pc::LockHold lock;
  bool busy = false;
};

// Prints a message of the key data (CP437) after the program's name; gives
// the exit code of trouble.
int Failure(const Program& p, Io& io, std::string_view cp437) {
  std::fprintf(io.err, "%s: ", p.name);
  PutLine(io.err, cp437);
  return kTrouble;
}

// Reads another map into theirs: a KV.EXE, a key file or a key-map text
// (what the file is, MapFileKindOf decides), the text read onto base.  The
// entries that decoding leaves out go to notes.  False, with the reason on
// io.err, when the file cannot be read or its text has faults.
bool ReadOtherMap(const Program& p, const std::string& dos, const std::string& shown, Io& io,
                  const CommandSet& base, CommandSet& theirs, std::vector<keydata::DecodeNote>* notes,
                  std::string_view kept = "") {
  keydata::InitCommandTable(theirs);
  pc::DosFile f;
  if (int err = pc::FileOpen(f, dos, false)) {
    SayFileFailure(p, io, shown, err, kept);
    return false;
  }
  keydata::AreaReader reader;
  keydata::StartAreaReader(reader, f, dos);
  keydata::Result<keydata::MapFileKind> kind = keydata::MapFileKindOf(reader);
  if (!kind.Ok()) return Failure(p, io, kind.Error) == 0;
  if (kind.Value == keydata::MapFileKind::Executable) {
    keydata::Result<keydata::InstallationArea> area = keydata::ReadInstallationArea(reader);
    pc::FileClose(f);
    if (!area.Ok()) return Failure(p, io, area.Error) == 0;
    keydata::DecodeKeyList(area.Value.List, theirs, notes);
    return true;
  }
  pc::FileClose(f);
  if (kind.Value == keydata::MapFileKind::KeyFile) {
    // A key file: a bare KeyList, read as the Restore question reads it.
    keydata::KeyList list{};
    keydata::Result<bool> read = keydata::ReadKeyFile(dos, &list);
    if (!read.Ok()) return Failure(p, io, read.Error) == 0;
    if (!read.Value) {
      std::fprintf(io.err, "voltkeys: %s cannot be read\n", shown.c_str());
      return false;
    }
    keydata::DecodeKeyList(list, theirs, notes);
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
  std::vector<keydata::KeyMapEntry> entries;
  if (!ParseKeyMapBytes(bytes, shown, io.err, &entries)) return false;
  CopyTable(base, theirs);
  keydata::ApplyKeyMap(entries, theirs);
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
    return kTrouble;
  }
  keydata::StartAreaReader(run.ExeArea, run.ExeFile, run.ExeName.view());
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
  keydata::Result<keydata::InstallationArea> area = keydata::ReadInstallationArea(run.ExeArea);
  if (!area.Ok()) return Failure(p, io, area.Error);
  run.Area = area.Value;
  keydata::InitCommandTable(run.CommandTable);
  if (s.keys.empty()) {
    keydata::DecodeKeyList(run.Area.List, run.CommandTable, &out->notes);
  } else {
    CommandSet exe_map;
    keydata::InitCommandTable(exe_map);
    keydata::DecodeKeyList(run.Area.List, exe_map);
    if (!ReadOtherMap(p, s.keys, s.keys_shown, io, exe_map, run.CommandTable, &out->notes)) return kTrouble;
    // This is the map the run starts from: nothing in it is changed yet.
    for (CommandRecord& r : run.CommandTable) r.Primary.Modified = r.Secondary.Modified = 0;
  }
  keydata::TakeDefaults(run.CommandTable, run.DefaultTable);
  return 0;
}

// The runs of the options that read the map: the source from the command
// line, the map loaded, then body.
template <typename Body>
int WithMap(const Program& p, const Parsed& parsed, Io& io, Body body, bool write = false) {
  Source s;
  s.write = write;
  s.update = write && !parsed.Has("dry-run");
  if (!SourceOf(p, parsed, io, &s)) return kTrouble;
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
               const std::function<int(const std::string& dir, const keydata::CommandSet& table)>& body) {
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
  for (int code : keydata::ListingOrder()) {
    if (a[code].Primary.Keys == b[code].Primary.Keys && a[code].Secondary.Keys == b[code].Secondary.Keys)
      continue;
    if (differ++ == 0) std::fprintf(out, "--- %s\n+++ %s\n", name_a.c_str(), name_b.c_str());
    Put(out, "-");
    PutLine(out, keydata::KeyMapTextLine(a, code));
    Put(out, "+");
    PutLine(out, keydata::KeyMapTextLine(b, code));
  }
  return differ;
}

}  // namespace

int ListKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  bool json = parsed.Has("json");
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    const CommandSet& table = l.run.CommandTable;
    if (json) {
      Json doc = JsonDocument(s.exe_shown, s.keys_shown);
      Json commands = Json::array();
      for (int code : keydata::ListingOrder()) commands.push_back(JsonCommand(table, code));
      doc["commands"] = commands;
      PrintJson(io.out, doc);
      return kDone;
    }
    // The columns of KVKEY.MAP (26, 18 and 18 wide), each made wider
    // where a name or a key text would fill it, so that a blank always
    // stands between two columns.
    size_t widths[3] = {26, 18, 18};
    for (int code = 0; code < keydata::kCommandCount; ++code) {
      widths[0] = std::max(widths[0], keydata::NameOrCode(code).size() + 1);
      widths[1] = std::max(widths[1], keydata::KeyText(table[code].Primary).size() + 1);
      widths[2] = std::max(widths[2], keydata::KeyText(table[code].Secondary).size() + 1);
    }
    auto line = [&](int code, const char* mark) {
      const CommandRecord& r = table[code];
      std::string cells[3] = {keydata::NameOrCode(code), keydata::KeyText(r.Primary).str(),
                              keydata::KeyText(r.Secondary).str()};
      std::string text;
      for (int i = 0; i < 3; ++i) text += cells[i] + std::string(widths[i] - cells[i].size(), ' ');
      text += mark;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      PutLine(io.out, text);
    };
    for (uint8_t code : keydata::DisplayOrder) {
      if (code == keydata::kSeparator) PutLine(io.out, "");
      else line(code, "");
    }
    PutLine(io.out, "");
    for (int code : keydata::ListingOrder())
      if (!keydata::ShownOnScreen(code)) line(code, "  (not on the assignment screen)");
    return kDone;
  });
}

int CheckKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  bool json = parsed.Has("json");
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    const CommandSet& table = l.run.CommandTable;
    // Each problem as its line and as its JSON record.
    std::vector<std::string> lines;
    Json records = Json::array();
    auto add = [&](const std::string& text, Json record) {
      lines.push_back(text);
      record["text"] = pc::Cp437ToUtf8(text);
      records.push_back(record);
    };
    for (const keydata::DecodeNote& n : l.notes)
      add(keydata::DecodeNoteLine(n), {{"kind", "decode"}, {"offset", n.Offset}});
    int needed = 0;
    for (const keydata::MapProblem& m : keydata::MapProblemRecords(table, &needed)) {
      if (m.What == keydata::MapProblem::OwnSecondary) {
        add(m.Text, {{"kind", "own-secondary"}, {"slot", JsonSlotRef(table, m.Slot)}});
      } else {
        add(m.Text, {{"kind", "collision"},
                     {"equal", m.Pair.Equal},
                     {"prefix", JsonSlotRef(table, m.Pair.Prefix)},
                     {"longer", JsonSlotRef(table, m.Pair.Longer)}});
      }
    }
    if (needed > l.run.Area.AreaLength)
      add("the key list needs " + std::to_string(needed) + " bytes, KV.EXE has room for " +
              std::to_string(l.run.Area.AreaLength),
          {{"kind", "room"}, {"needed", needed}, {"room", l.run.Area.AreaLength}});
    if (json) {
      Json doc = JsonDocument(s.exe_shown, s.keys_shown);
      doc["problems"] = records;
      doc["list_bytes"] = needed;
      doc["area_bytes"] = l.run.Area.AreaLength;
      PrintJson(io.out, doc);
      return lines.empty() ? kDone : kFound;
    }
    for (const std::string& line : lines) PutLine(io.out, line);
    if (lines.empty()) {
      std::fprintf(io.out, "no problems; the key list takes %d of the %d bytes of KV.EXE\n", needed,
                   l.run.Area.AreaLength);
      return kDone;
    }
    std::fprintf(io.out, "%zu problem%s\n", lines.size(), lines.size() == 1 ? "" : "s");
    return kFound;
  });
}

namespace {

// "; <CtrlK>B (Begin block) differs only in the letter's Ctrl" for each slot
// whose keys are those asked but for a Ctrl on a letter.
std::string CtrlTwins(const keydata::CommandSet& table, std::string_view keys) {
  std::string said;
  for (int code : keydata::ListingOrder()) {
    for (const KeySlot* slot : {&table[code].Primary, &table[code].Secondary}) {
      if (!keydata::DiffersOnlyInCtrl(keys, slot->Keys.view())) continue;
      said += "; " + keydata::ExactKeyText(*slot) + " (" + keydata::NameOrCode(code) +
              ") differs only in the letter's Ctrl";
    }
  }
  return said;
}

}  // namespace

bool ReadKeysArgument(const Program& p, Io& io, const char* option, const std::string& utf8,
                      std::string* keys) {
  std::string bad;
  keydata::KeyTextFault fault = keydata::KeyTextFault::Empty;
  // The whole argument is one sequence, spelled ("Ctrl+K B") or as a key text.
  if (pc::Utf8IsCp437(utf8)) fault = keydata::ReadSpelledKeys(pc::Utf8ToCp437(utf8), keys, &bad);
  if (fault == keydata::KeyTextFault::None) return true;
  using F = keydata::KeyTextFault;
  std::string why = !pc::Utf8IsCp437(utf8)    ? "has a character that code page 437 does not have"
                    : fault == F::UnknownName ? "has an unknown key name " + bad + keydata::KeyNameHint(bad)
                    : fault == F::Unterminated
                        ? "has a '<' without its '>' in " + bad + " (a '<' key is <x3C>)"
                    : fault == F::ControlByte
                        ? "has " + keydata::ControlByteAdvice(static_cast<uint8_t>(bad[0]))
                    : fault == F::TooLong ? "has more than six bytes"
                                          : "has no keys";
  std::fprintf(io.err, "%s: --%s %s %s\n", p.name, option, utf8.c_str(), why.c_str());
  PrintUsage(p, io.err);
  return false;
}

int WhichKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  std::string keys;
  if (!ReadKeysArgument(p, io, "which", *parsed.Value("which"), &keys)) return kUsageExit;
  bool json = parsed.Has("json");
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    KeySlot asked;
    asked.Keys.Assign(keys);
    std::string shown = keydata::ExactKeyText(asked);
    std::vector<keydata::KeyMeeting> met = keydata::SlotsMeeting(l.run.CommandTable, keys);
    const size_t found = met.size();
    if (json) {
      Json doc = JsonDocument(s.exe_shown, s.keys_shown);
      doc["keys"] = JsonSlot(asked);
      doc["free"] = found == 0;
      Json matches = Json::array();
      for (const keydata::KeyMeeting& m : met) {
        Json match = {{"relation", keydata::RelationWords(m.Relation)}};
        match.update(JsonSlotRef(l.run.CommandTable, m.Slot));
        matches.push_back(match);
      }
      doc["matches"] = matches;
      PrintJson(io.out, doc);
      return found == 0 ? kFound : kDone;
    }
    for (const keydata::KeyMeeting& m : met)
      PutLine(io.out, shown + " " + keydata::RelationWords(m.Relation) + " " +
                          keydata::SlotLine(l.run.CommandTable, m.Slot));
    if (found == 0) PutLine(io.out, shown + " is free" + CtrlTwins(l.run.CommandTable, keys));
    return found == 0 ? kFound : kDone;  // as grep: 0 bound or shadowed, 1 free
  });
}

int ExportKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string* file = parsed.Value("export");
  Output text_file;
  if (!OutputName(p, io, file != nullptr ? *file : "-", &text_file)) return kTrouble;
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    if (!OutputIsNoInput(p, io, text_file, {s.exe, s.keys})) return kOverInputExit;
    return WriteOutput(p, io, text_file, pc::HostText(keydata::FormatKeyMap(l.run.CommandTable))) ? kDone
                                                                                                  : kTrouble;
  });
}

namespace {

// The refusals of --import: the collisions its conflict check found, or a
// list too long for the area.  Nothing was written.
int RefuseCollisions(const Program& p, Io& io, const std::vector<keydata::Collision>& found,
                     const CommandSet& table) {
  for (const keydata::Collision& c : found) PutLine(io.err, keydata::CollisionLine(c, table));
  std::fprintf(io.err, "%s: %zu collision%s; nothing was written\n", p.name, found.size(),
               found.size() == 1 ? "" : "s");
  return kFound;
}

int RefuseNoRoom(const Program& p, Io& io, int needed, int room) {
  std::fprintf(io.err, "%s: the key assignments need %d bytes, KV.EXE has room for %d; nothing was written\n",
               p.name, needed, room);
  return kFound;
}

// What stops the import before it writes: the help source's lines at which
// the compile would stop, as --check-help gives them (after the program's
// name), and the files that cannot be written.  Nothing was written.
int RefuseUnwritable(const Program& p, Io& io, const keyinst::WriteCheck& check,
                     const keyinst::UpdateTarget& target) {
  if (check.Ok()) return 0;
  const std::string source = pc::Cp437ToUtf8(target.HelpSource);
  if (check.SourceMissing)
    std::fprintf(io.err, "%s: cannot read the help source %s: %s\n", p.name, source.c_str(),
                 check.SourceReason.c_str());
  for (const helpc::HelpFinding& f : check.HelpStops) {
    std::fprintf(io.err, "%s: %s:%u: ", p.name, source.c_str(), static_cast<unsigned>(f.Line));
    PutLine(io.err, f.Text);
  }
  for (const std::string& why : check.Unwritable) {
    std::fprintf(io.err, "%s: ", p.name);
    PutLine(io.err, why);
  }
  std::fprintf(io.err, "%s: nothing was written\n", p.name);
  return kTrouble;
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
  return kTrouble;
}

}  // namespace

int ImportKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string& file = *parsed.Value("import");
  bool dry_run = parsed.Has("dry-run");
  bool quiet = parsed.Has("quiet");
  std::string dos;
  if (!InputName(p, io, file, &dos)) return kTrouble;
  std::vector<std::string> args;
  if (!parsed.operands.empty()) {
    std::string name;
    if (!ToDosName(p, io, parsed.operands[0], &name)) return kTrouble;
    args.push_back(name);
  }
  return WithMap(
      p, parsed, io,
      [&](const Source& s, Loaded& l) {
        std::string key_file = keydata::KeyFileName(s.dir, args);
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
        if (!ReadOtherMap(p, dos, file, io, l.run.CommandTable, theirs, nullptr, "nothing was written"))
          return kTrouble;
        CommandSet before;
        CopyTable(l.run.CommandTable, before);
        // Every slot that the file changes is marked as an edit marks it.
        std::vector<keydata::KeyMapEntry> entries;
        for (int code = 0; code < keydata::kCommandCount; ++code)
          entries.push_back({code, 0, theirs[code].Primary.Keys, theirs[code].Secondary.Keys});
        keydata::ApplyKeyMap(entries, l.run.CommandTable);
        // The changes, as --diff shows them; on stdout unless -q.
        FILE* report = quiet ? nullptr : io.out;
        auto changes = [&](FILE* out) {
          return PrintDiff(out, before, l.run.CommandTable, s.keys.empty() ? s.exe_shown : s.keys_shown,
                           file);
        };
        auto commands = [](int n) { return std::to_string(n) + (n == 1 ? " command" : " commands"); };
        // --dry-run shows the changes first, also those that a check below
        // refuses.
        int differ = dry_run && report ? changes(report) : 0;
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
        if (int code = RefuseUnwritable(p, io, keyinst::CheckUpdateWrites(l.run.CommandTable, target),
                                        target))
          return code;
        if (dry_run) {
          if (report)
            std::fprintf(report, "%s would change; %s, %s and %s would be written\n",
                         commands(differ).c_str(), pc::Cp437ToUtf8(s.exe).c_str(),
                         pc::Cp437ToUtf8(key_file).c_str(), pc::Cp437ToUtf8(help_file).c_str());
          return kDone;
        }
        keyinst::UpdateOutcome outcome = keyinst::RunUpdate(l.run.CommandTable, target);
        switch (outcome.What) {
          case keyinst::UpdateOutcome::Conflicts:
            return RefuseCollisions(p, io, outcome.Collisions, l.run.CommandTable);
          case keyinst::UpdateOutcome::NoRoom:
            return RefuseNoRoom(p, io, outcome.Needed, l.run.Area.AreaLength);
          case keyinst::UpdateOutcome::Refused: return RefuseUpdate(p, io, target, outcome);
          case keyinst::UpdateOutcome::Failed: return FailedHalfWay(p, io, target, outcome);
          case keyinst::UpdateOutcome::Written: break;
        }
        if (report) {
          keyinst::RunWrites written;
          for (const std::string& name : outcome.Wrote) {
            if (name == key_file) written.KeyFile = name;
            if (name == help_file) written.HelpFile = name;
            if (name == target.Exe->Name.str()) written.ExeArea = name;
          }
          differ = changes(report);
          std::fprintf(report, "%s changed; %s\n", commands(differ).c_str(),
                       pc::Cp437ToUtf8(keyinst::WrittenText(written)).c_str());
        }
        return kDone;
      },
      !dry_run);
}

int DiffKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string& other = *parsed.Value("diff");
  std::string dos;
  if (!InputName(p, io, other, &dos)) return kTrouble;
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    CommandSet theirs;
    if (!ReadOtherMap(p, dos, other, io, l.run.CommandTable, theirs, nullptr)) return kTrouble;
    const CommandSet& ours = l.run.CommandTable;
    if (parsed.Has("json")) {
      Json doc = JsonDocument(s.exe_shown, s.keys_shown);
      doc["other"] = other;
      Json changed = Json::array();
      for (int code : keydata::ListingOrder())
        if (!(ours[code].Primary.Keys == theirs[code].Primary.Keys &&
              ours[code].Secondary.Keys == theirs[code].Secondary.Keys))
          changed.push_back(JsonChange(ours, theirs, code));
      doc["commands"] = changed;
      PrintJson(io.out, doc);
      return changed.empty() ? kDone : kFound;
    }
    int differ = PrintDiff(io.out, ours, theirs, s.keys.empty() ? s.exe_shown : s.keys_shown, other);
    return differ == 0 ? kDone : kFound;
  });
}

int MapKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  bool enhanced = parsed.Has("enhanced");
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    std::string name = s.dir + std::string(keydata::kMapFileName);
    Output listing{false, name, pc::Cp437ToUtf8(name)};
    if (!OutputIsNoInput(p, io, listing, {s.exe, s.keys})) return kOverInputExit;
    if (!keydata::WriteKeyboardMap(name, enhanced, l.run.CommandTable)) {
      SayFileFailure(p, io, listing.shown, pc::kDiskWrite, "it is left as it was");
      return kTrouble;
    }
    return kDone;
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
  if (!OutputName(p, io, *parsed.Value("sheet"), &page)) return kTrouble;
  sheet::SheetTitle title;
  title.Version = std::string(base::kVersion);
  title.Enhanced = parsed.Has("enhanced");
  if (const std::string* layout = parsed.Value("layout");
      layout && !sheet::ParseSheetLayout(*layout, &title.Layout)) {
    std::fprintf(io.err, "%s: --layout %s is none of us, uk, de, fr\n", p.name, layout->c_str());
    PrintUsage(p, io.err);
    return kUsageExit;
  }
  if (!SheetDate(p, &title.Date, io.err)) return kTrouble;
  return WithMap(p, parsed, io, [&](const Source& s, Loaded& l) {
    // A slip of the hand (--sheet KV.EXE) must not put a page in place of
    // the editor or of its keys.
    if (!OutputIsNoInput(p, io, page, {s.exe, s.keys})) return kOverInputExit;
    for (const keydata::DecodeNote& n : l.notes)
      PutLine(io.err, std::string(p.name) + ": " + keydata::DecodeNoteLine(n));
    title.ExeName = s.exe;
    title.Source = s.keys;
    std::string html = sheet::KeySheetHtml(l.run.CommandTable, title);
    return WriteOutput(p, io, page, html) ? kDone : kTrouble;
  });
}

}  // namespace apps
