#include "apps/keymap_cli.h"

#include "apps/cli_files.h"
#include "apps/json_out.h"
#include "apps/preset_cli.h"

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

constexpr std::string_view kExeName = "KV.EXE";

// Where the map comes from, as the command line names it (CP437 DOS names;
// host paths map to themselves).
struct Source {
  std::string exe;        // KV.EXE, or --exe PATH
  std::string dir;        // the directory of exe: "" or ending with '/'
  std::string keys;       // --keys FILE, or empty
  std::string exe_shown;  // the names as typed, for messages (UTF-8)
  std::string keys_shown;
  keyinst::RunKind kind = keyinst::RunKind::Reader;  // Update: --import
};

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
  io.given.push_back(*dos);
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

// Prints a message of the key data (CP437) after the program's name; gives
// the exit code of trouble.
int Failure(const Program& p, Io& io, std::string_view cp437) {
  std::fprintf(io.err, "%s: ", p.name);
  PutLine(io.err, cp437);
  return base::kTrouble;
}

// Says why a map file (shown as typed) could not be read, after the
// program's name; kept is what the message adds to a file's failure.
int SayMapFault(const Program& p, Io& io, const std::string& shown, const keydata::MapFileFault& fault,
                std::string_view kept = "") {
  using F = keydata::MapFileFault;
  switch (fault.What) {
    case F::None: return 0;
    case F::FileFailure: SayFileFailure(p, io, shown, fault.FileError, kept); break;
    case F::Message: return Failure(p, io, pc::Utf8ToCp437(shown) + ": " + fault.Error);
    case F::Unreadable: std::fprintf(io.err, "%s: %s cannot be read\n", p.name, shown.c_str()); break;
    case F::TooLarge:
      std::fprintf(io.err, "%s: %s holds no key list area and is too large for a key file or key map\n",
                   p.name, shown.c_str());
      break;
    case F::TextFaults:
      PrintFaults(io.err, shown, fault.Faults);
      std::fprintf(io.err, "%s: %s was not read; nothing was written\n", p.name, shown.c_str());
      break;
  }
  return base::kTrouble;
}

// The start of every option's run (keyinst::OpenRun): KV.EXE opened and
// its area read, and its list decoded into the command table, or the map
// of --keys in its place.  Gives 0, or the exit code with the reason on
// io.err.
int LoadMap(const Program& p, const Source& s, Io& io, keyinst::InstallerState& run) {
  keyinst::OpenFault fault = keyinst::OpenRun(run, {s.exe, s.keys, s.kind});
  switch (fault.What) {
    case keyinst::OpenFault::None: return 0;
    case keyinst::OpenFault::ExeNotOpened:
      if (fault.FileError == pc::kFileNotFound || fault.FileError == pc::kPathNotFound)
        return Failure(p, io, fault.Error);
      // Not a missing file: say why (a KV.EXE that may be read but not written).
      SayFileFailure(p, io, s.exe_shown, fault.FileError,
                     s.kind == keyinst::RunKind::Update ? "nothing was written" : "");
      return base::kTrouble;
    case keyinst::OpenFault::Busy:
      std::fprintf(io.err, "%s: KV.EXE is being updated by another program; nothing was read\n", p.name);
      return base::kTrouble;
    case keyinst::OpenFault::Area: return Failure(p, io, s.exe + ": " + fault.Error);
    case keyinst::OpenFault::KeysFile: return SayMapFault(p, io, s.keys_shown, fault.Map);
  }
  return base::kTrouble;
}

// What the body of a run reads under the update lock: the map alone (the
// lock is then given back before the body runs, so that an output that
// blocks keeps no update waiting), or more (--diff's other map, --import's
// file and update: the body gives it back itself, keyinst::EndReading).
enum class Reads { Map, More };

// The runs of the options that read the map: the source from the command
// line, the map loaded, then body.
template <typename Body>
int WithMap(const Program& p, const Parsed& parsed, Io& io, Body body,
            keyinst::RunKind kind = keyinst::RunKind::Reader, Reads reads = Reads::Map) {
  Source s;
  s.kind = kind;
  if (!SourceOf(p, parsed, io, &s)) return base::kTrouble;
  return RunBatch(p, io, [&]() -> int {
    auto run = std::make_unique<keyinst::InstallerState>();
    if (int code = LoadMap(p, s, io, *run)) return code;
    if (reads == Reads::Map) keyinst::EndReading(*run);
    int code = body(s, *run);
    pc::FileClose(run->ExeFile);
    return code;
  });
}

}  // namespace

int WithKeyMap(const Program& p, const Parsed& parsed, Io& io,
               const std::function<int(const std::string& dir, const keydata::CommandSet& table)>& body) {
  return WithMap(p, parsed, io, [&](const Source& s, keyinst::InstallerState& run) {
    return body(s.dir, run.CommandTable);
  });
}

namespace {

// BASE of --changed: the map the output is compared with, named as OTHER
// of --diff is (a KV.EXE, a key file, a key-map text or preset:PRESET).
struct Base {
  bool given = false;
  std::string dos;    // the file to read
  std::string shown;  // BASE as typed, for the messages and the header
};

// Gives 0, or the exit code with the reason on io.err.
int BaseOf(const Program& p, const Parsed& parsed, Io& io, Base* base) {
  const std::string* value = parsed.Value("changed");
  if (value == nullptr) return 0;
  base->given = true;
  base->shown = *value;
  std::string path;
  if (!MapFileNamed(p, io, *value, &path)) return base::kTrouble;
  return InputName(p, io, path, &base->dos) ? 0 : base::kTrouble;
}

}  // namespace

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
  for (int code : keydata::DifferingCommands(a, b)) {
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
  return WithMap(p, parsed, io, [&](const Source& s, keyinst::InstallerState& run) {
    const CommandSet& table = run.CommandTable;
    if (json) {
      Json doc = JsonDocument(s.exe_shown, s.keys_shown);
      Json commands = Json::array();
      for (int code : keydata::ListingOrder()) commands.push_back(JsonCommand(table, code));
      doc["commands"] = commands;
      PrintJson(io.out, doc);
      return base::kDone;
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
    return base::kDone;
  });
}

int CheckKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  bool json = parsed.Has("json");
  return WithMap(p, parsed, io, [&](const Source& s, keyinst::InstallerState& run) {
    const CommandSet& table = run.CommandTable;
    // Each problem as its line and, with --json, as its JSON record.
    std::vector<std::string> lines;
    Json records = Json::array();
    auto add = [&](const std::string& text, auto record) {
      lines.push_back(text);
      if (!json) return;
      Json r = record();
      r["text"] = pc::Cp437ToUtf8(text);
      records.push_back(r);
    };
    for (const keydata::DecodeNote& n : run.Notes)
      add(keydata::DecodeNoteLine(n), [&] { return Json{{"kind", "decode"}, {"offset", n.Offset}}; });
    int needed = 0;
    for (const keydata::MapProblem& m : keydata::MapProblemRecords(table, &needed)) {
      if (m.What == keydata::MapProblem::OwnSecondary) {
        add(m.Text, [&] { return Json{{"kind", "own-secondary"}, {"slot", JsonSlotRef(table, m.Slot)}}; });
      } else if (m.What == keydata::MapProblem::PrintableFirst) {
        add(m.Text, [&] { return Json{{"kind", "printable-first"}, {"slot", JsonSlotRef(table, m.Slot)}}; });
      } else {
        add(m.Text, [&] {
          return Json{{"kind", "collision"},
                      {"equal", m.Pair.Equal},
                      {"prefix", JsonSlotRef(table, m.Pair.Prefix)},
                      {"longer", JsonSlotRef(table, m.Pair.Longer)}};
        });
      }
    }
    if (needed > run.Area.AreaLength)
      add("the key list needs " + std::to_string(needed) + " bytes, " + s.exe + " has room for " +
              std::to_string(run.Area.AreaLength),
          [&] {
            return Json{{"kind", "room"}, {"needed", needed}, {"room", run.Area.AreaLength}};
          });
    if (json) {
      Json doc = JsonDocument(s.exe_shown, s.keys_shown);
      doc["problems"] = records;
      doc["list_bytes"] = needed;
      doc["area_bytes"] = run.Area.AreaLength;
      PrintJson(io.out, doc);
      return lines.empty() ? base::kDone : base::kFound;
    }
    for (const std::string& line : lines) PutLine(io.out, line);
    if (lines.empty()) {
      std::fprintf(io.out, "no problems; the key list takes %d of the %d bytes of %s\n", needed,
                   run.Area.AreaLength, s.exe_shown.c_str());
      return base::kDone;
    }
    std::fprintf(io.out, "%zu problem%s\n", lines.size(), lines.size() == 1 ? "" : "s");
    return base::kFound;
  });
}

namespace {

// The slots whose keys are those asked but for a Ctrl on a letter.
std::vector<keydata::SlotRef> CtrlTwinSlots(const keydata::CommandSet& table, std::string_view keys) {
  std::vector<keydata::SlotRef> twins;
  for (int code : keydata::ListingOrder())
    for (bool secondary : {false, true}) {
      const KeySlot& slot = secondary ? table[code].Secondary : table[code].Primary;
      if (keydata::DiffersOnlyInCtrl(keys, slot.Keys.view()))
        twins.push_back({static_cast<uint8_t>(code), secondary});
    }
  return twins;
}

// "; <CtrlK>B (Begin block) differs only in the letter's Ctrl" for each of
// them.
std::string CtrlTwins(const keydata::CommandSet& table, std::string_view keys) {
  std::string said;
  for (const keydata::SlotRef& t : CtrlTwinSlots(table, keys)) {
    const KeySlot& slot = t.Secondary ? table[t.Code].Secondary : table[t.Code].Primary;
    said += "; " + keydata::ExactKeyText(slot) + " (" + keydata::NameOrCode(t.Code) +
            ") differs only in the letter's Ctrl";
  }
  return said;
}

}  // namespace

bool ReadKeysArgument(const Program& p, Io& io, const char* option, const std::string& utf8,
                      std::string* keys, std::string* typed) {
  std::string bad;
  keydata::KeyTextFault fault = keydata::KeyTextFault::Empty;
  // The whole argument is one sequence, spelled ("Ctrl+K B") or as a key text.
  std::string as_typed;
  if (pc::Utf8IsCp437(utf8)) fault = keydata::ReadSpelledKeys(pc::Utf8ToCp437(utf8), keys, &bad, &as_typed);
  if (fault == keydata::KeyTextFault::None) {
    // A letter after the first key is what the recorder stores; the first
    // key is the one asked about, in its case.
    *keys = keydata::CommandModeKeys(as_typed, true);
    if (typed) *typed = as_typed;
    return true;
  }
  using F = keydata::KeyTextFault;
  std::string why = !pc::Utf8IsCp437(utf8) ? "has a character that code page 437 does not have"
                    : fault == F::UnknownName && bad[0] == '<' ? "has an " + keydata::KeyFaultText(fault, bad)
                    : fault == F::UnknownName ? "names no key: " + keydata::KeyFaultText(fault, bad)
                    : fault == F::TooLong     ? "has more than six bytes"
                    : fault == F::Empty       ? "has no keys"
                                              : "has " + keydata::KeyFaultText(fault, bad);
  std::fprintf(io.err, "%s: --%s %s %s\n", p.name, option, utf8.c_str(), pc::HostText(why).c_str());
  PrintUsage(p, io.err);
  return false;
}

namespace {

// The first key of a sequence when it is a printable character (0x20 to
// 0x7E): alone, the editor types it.
bool BeginsPrintable(std::string_view keys) {
  return !keys.empty() && static_cast<uint8_t>(keys[0]) >= 0x20 && static_cast<uint8_t>(keys[0]) <= 0x7E;
}

std::string TextOf(std::string_view keys) {
  KeySlot slot;
  slot.Keys.Assign(keys);
  return keydata::ExactKeyText(slot);
}

}  // namespace

int WhichKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  // keys: as the recorder stores them (letters upper case); typed: the
  // letters as given, which only Literal mode records.
  std::string keys, typed;
  if (!ReadKeysArgument(p, io, "which", *parsed.Value("which"), &keys, &typed)) return base::kTrouble;
  bool json = parsed.Has("json");
  return WithMap(p, parsed, io, [&](const Source& s, keyinst::InstallerState& run) {
    const CommandSet& table = run.CommandTable;
    KeySlot asked;
    asked.Keys.Assign(keys);
    std::string shown = keydata::ExactKeyText(asked);
    std::vector<keydata::KeyMeeting> met = keydata::SlotsMeeting(table, keys);
    // The slots that hold the letters in the case typed.
    std::vector<keydata::KeyMeeting> literal;
    if (typed != keys) literal = keydata::SlotsMeeting(table, typed);
    const size_t found = met.size() + literal.size();
    const bool printable = BeginsPrintable(typed);
    const std::string first = printable ? TextOf(typed.substr(0, 1)) : "";
    if (json) {
      Json doc = JsonDocument(s.exe_shown, s.keys_shown);
      doc["keys"] = JsonSlot(asked);
      doc["free"] = found == 0;
      auto matches_of = [&](const std::vector<keydata::KeyMeeting>& list) {
        Json matches = Json::array();
        for (const keydata::KeyMeeting& m : list) {
          Json match = {{"relation", keydata::RelationWords(m.Relation)}};
          match.update(JsonSlotRef(table, m.Slot));
          matches.push_back(match);
        }
        return matches;
      };
      doc["matches"] = matches_of(met);
      // The same letters in the case typed, which only Literal mode records.
      if (typed != keys) {
        KeySlot as_typed;
        as_typed.Keys.Assign(typed);
        doc["typed"] = JsonSlot(as_typed);
        doc["typed_matches"] = matches_of(literal);
      } else {
        doc["typed"] = nullptr;
        doc["typed_matches"] = Json::array();
      }
      doc["types_character"] = printable ? Json(pc::Cp437ToUtf8(first)) : Json(nullptr);
      Json twins = Json::array();
      for (const keydata::SlotRef& t : CtrlTwinSlots(table, keys)) twins.push_back(JsonSlotRef(table, t));
      doc["ctrl_twins"] = twins;
      PrintJson(io.out, doc);
      return found == 0 ? base::kFound : base::kDone;
    }
    for (const keydata::KeyMeeting& m : met)
      PutLine(io.out,
              shown + " " + keydata::RelationWords(m.Relation) + " " + keydata::SlotLine(table, m.Slot));
    for (const keydata::KeyMeeting& m : literal)
      PutLine(io.out, TextOf(typed) + " " + keydata::RelationWords(m.Relation) + " " +
                          keydata::SlotLine(table, m.Slot) +
                          " (letters in this case only Literal mode records)");
    if (found == 0 && printable) {
      std::string character = first == "<x20>" ? "the blank" : "the character " + first;
      PutLine(io.out, (typed.size() == 1 ? first : TextOf(typed) + ": " + first) + " types " + character +
                          "; no command's sequence is or begins with it" + CtrlTwins(table, keys));
    } else if (found == 0) {
      PutLine(io.out, shown + " is free" + CtrlTwins(table, keys));
    }
    return found == 0 ? base::kFound : base::kDone;  // as grep: 0 bound or shadowed, 1 free
  });
}

int ExportKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string* file = parsed.Value("export");
  Output text_file;
  if (!OutputName(p, io, file != nullptr ? *file : "-", &text_file)) return base::kTrouble;
  Base base;
  if (int code = BaseOf(p, parsed, io, &base)) return code;
  return WithMap(
      p, parsed, io,
      [&](const Source&, keyinst::InstallerState& run) {
        keyinst::RunFiles files = keyinst::RunFilesOf(run);
        files.Inputs.push_back(base.dos);
        if (!OutputAllowed(p, io, text_file, files, keyinst::OutputKind::Other)) return base::kTrouble;
        std::string text;
        if (base.given) {
          // Only what differs from BASE, read as --diff reads OTHER.
          CommandSet theirs;
          keydata::MapFileFault read = keydata::ReadMapFile(base.dos, run.CommandTable, theirs);
          keyinst::EndReading(run);
          if (!read.Ok()) return SayMapFault(p, io, base.shown, read);
          text = keydata::FormatChangedKeyMap(run.CommandTable, theirs, pc::Utf8ToCp437(base.shown));
        } else {
          text = keydata::FormatKeyMap(run.CommandTable);
        }
        return WriteOutput(p, io, text_file, pc::HostText(text)) ? base::kDone : base::kTrouble;
      },
      keyinst::RunKind::Reader, base.given ? Reads::More : Reads::Map);
}

namespace {

// The refusals of --import: the collisions its conflict check found, or a
// list too long for the area.  Nothing was written.
int RefuseCollisions(const Program& p, Io& io, const std::vector<keydata::Collision>& found,
                     const CommandSet& table) {
  for (const keydata::Collision& c : found) PutLine(io.err, keydata::CollisionLine(c, table));
  std::fprintf(io.err, "%s: %zu collision%s; nothing was written\n", p.name, found.size(),
               found.size() == 1 ? "" : "s");
  return base::kFound;
}

int RefuseNoRoom(const Program& p, Io& io, int needed, int room, const std::string& exe_cp437) {
  std::fprintf(io.err, "%s: the key assignments need %d bytes, %s has room for %d; nothing was written\n",
               p.name, needed, pc::Cp437ToUtf8(exe_cp437).c_str(), room);
  return base::kFound;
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
  return base::kTrouble;
}

// Another program updates KV.EXE or changed it: only the reject file was
// written, and the message says where it is.
int RefuseUpdate(const Program& p, Io& io, const keyinst::UpdateTarget& target,
                 const keyinst::UpdateOutcome& outcome) {
  std::fprintf(io.err, "%s: %s\n", p.name, std::string(keyinst::RefusalText(outcome.Why)).c_str());
  std::fprintf(io.err, "%s: %s\n", p.name,
               pc::HostText(keyinst::RejectNote(target.RejectFileName, outcome.Reject)).c_str());
  return base::kTrouble;
}

// The names of the files an update writes, in the order it writes them.
struct UpdateNames {
  std::string KeyFile, Exe, HelpFile;
};
UpdateNames NamesOf(const keyinst::UpdateTarget& target) {
  return {target.KeyFileName, target.Exe->Name.str(), target.HelpFileName};
}

// "written: KVKEYF.ILE, KV.EXE; not written: KV.HLP" on io.err after the
// program's name and what (with its "; "), or "nothing was written".
void SayWritten(const Program& p, Io& io, const std::string& what, const UpdateNames& names,
                const keyinst::RunWrites& wrote, bool area_touched) {
  std::string done_list, left;
  using W = keyinst::RunWrites;
  const std::pair<std::string W::*, std::string> parts[] = {{&W::KeyFile, names.KeyFile},
                                                            {&W::ExeArea, names.Exe},
                                                            {&W::HelpFile, names.HelpFile}};
  for (const auto& [part, name] : parts) {
    bool done = !(wrote.*part).empty();
    std::string& list = done ? done_list : left;
    list += (list.empty() ? "" : ", ") + pc::Cp437ToUtf8(name);
    if (!done && part == &W::ExeArea && area_touched) list += " (its key area may be written in part)";
  }
  if (done_list.empty()) {
    std::fprintf(io.err, "%s: %snothing was written\n", p.name, what.c_str());
  } else {
    std::fprintf(io.err, "%s: %swritten: %s; not written: %s\n", p.name, what.c_str(), done_list.c_str(),
                 left.empty() ? "none" : left.c_str());
  }
}

// A write failed after others had been made: the failure, then exactly
// which files were written and which were not.
int FailedHalfWay(const Program& p, Io& io, const keyinst::UpdateTarget& target,
                  const keyinst::UpdateOutcome& outcome) {
  // The installer's text for a key file that failed ("Seek error while
  // writing to KV.EXE") names the wrong file: say which one failed, and why.
  std::fprintf(io.err, "%s: ", p.name);
  PutLine(io.err, outcome.KeyFile.Ok() ? outcome.Error : outcome.KeyFile.Message);
  SayWritten(p, io, "", NamesOf(target), outcome.Wrote, outcome.AreaTouched);
  return base::kTrouble;
}

// "1 command", "2 commands".
std::string Commands(int n) { return std::to_string(n) + (n == 1 ? " command" : " commands"); }

// What --import says on stdout (nothing with -q): the changes, as --diff
// shows them, and what was or would be written.
struct ImportReport {
  FILE* out;  // nullptr: -q
  bool dry_run;
  const Source& source;
  const std::string& file;  // as typed
  CommandSet before;        // the map the run started from

  int Changes(const CommandSet& after) {
    if (out == nullptr) return 0;
    const Source& s = source;
    return PrintDiff(out, before, after, s.keys.empty() ? s.exe_shown : s.keys_shown, file);
  }
  // An empty text (or comments only) names no keys: there is nothing to
  // update, and a run that wrote the files would only seem to have done
  // something.
  int NothingNamed() {
    if (out != nullptr)
      std::fprintf(out, "%s names no command's keys: nothing changes; nothing %s\n",
                   file == "-" ? "the text on stdin" : file.c_str(),
                   dry_run ? "would be written" : "was written");
    return base::kDone;
  }
  void Done(const CommandSet& after, const keyinst::UpdateTarget& target,
            const keyinst::UpdateOutcome& outcome, int differ) {
    if (out == nullptr) return;
    if (dry_run) {
      std::fprintf(out, "%s would change; %s, %s and %s would be written\n", Commands(differ).c_str(),
                   pc::Cp437ToUtf8(source.exe).c_str(), pc::Cp437ToUtf8(target.KeyFileName).c_str(),
                   pc::Cp437ToUtf8(target.HelpFileName).c_str());
    } else {
      differ = Changes(after);
      std::fprintf(out, "%s changed; %s\n", Commands(differ).c_str(),
                   pc::Cp437ToUtf8(keyinst::WrittenText(outcome.Wrote)).c_str());
    }
  }
};

// An update that ended without writing all of its files, said on io.err;
// gives its exit code, or 0 when it was written or passed its checks.
int SayOutcome(const Program& p, Io& io, const keyinst::InstallerState& run,
               const keyinst::UpdateTarget& target, const keyinst::UpdateOutcome& outcome,
               const keyinst::WriteCheck& check) {
  switch (outcome.What) {
    case keyinst::UpdateOutcome::Conflicts:
      return RefuseCollisions(p, io, outcome.Collisions, run.CommandTable);
    case keyinst::UpdateOutcome::NoRoom:
      return RefuseNoRoom(p, io, outcome.Needed, run.Area.AreaLength, run.ExeName.str());
    case keyinst::UpdateOutcome::Unwritable: return RefuseUnwritable(p, io, check, target);
    case keyinst::UpdateOutcome::OutputRefused:
      std::fprintf(io.err, "%s: %s\n", p.name, pc::HostText(outcome.Error).c_str());
      return base::kTrouble;
    case keyinst::UpdateOutcome::Refused: return RefuseUpdate(p, io, target, outcome);
    case keyinst::UpdateOutcome::Failed: return FailedHalfWay(p, io, target, outcome);
    case keyinst::UpdateOutcome::Checked:
    case keyinst::UpdateOutcome::Written: break;
  }
  return 0;
}

}  // namespace

int ImportKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string& file = *parsed.Value("import");
  bool dry_run = parsed.Has("dry-run");
  std::string dos, name;
  if (!InputName(p, io, file, &dos)) return base::kTrouble;
  if (!parsed.operands.empty() && !ToDosName(p, io, parsed.operands[0], &name)) return base::kTrouble;
  // What the update writes, kept outside the run, so that a stop that ends
  // it half-way can be told what it wrote.
  keyinst::RunWrites landed;
  UpdateNames names;
  auto body = [&](const Source& s, keyinst::InstallerState& run) {
    if (!parsed.operands.empty()) run.Name = name;
    keyinst::UpdateTarget target = keyinst::TargetImport(run, dos);
    target.Record = &landed;
    names = NamesOf(target);
    // Whole or refused: an output that must not be written is found before
    // the file is read (the outcome below says it again for the others).
    if (base::Status refusal = keyinst::CheckUpdateOutputs(target); !refusal.Ok()) {
      std::fprintf(io.err, "%s: %s\n", p.name, pc::HostText(refusal.Message).c_str());
      return base::kTrouble;
    }
    target.OutputsChecked = true;  // reading the map file writes nothing
    ImportReport report{parsed.Has("quiet") ? nullptr : io.out, dry_run, s, file, {}};
    std::copy(std::begin(run.CommandTable), std::end(run.CommandTable), std::begin(report.before));
    keydata::MapFileFault read = keyinst::ImportMapFile(run, dos);
    if (dry_run) keyinst::EndReading(run);  // all it reads of the editor's files
    if (!read.Ok()) return SayMapFault(p, io, file, read, "nothing was written");
    if (read.NoEntries) {
      keyinst::EndReading(run);
      return report.NothingNamed();
    }
    // --dry-run shows the changes first, also those that a check refuses.
    int differ = dry_run ? report.Changes(run.CommandTable) : 0;
    keyinst::WriteCheck check;
    keyinst::UpdateOutcome outcome = keyinst::RunWholeUpdate(run.CommandTable, target, dry_run, &check);
    keyinst::EndReading(run);
    if (int code = SayOutcome(p, io, run, target, outcome, check)) return code;
    if (!dry_run) io.made = pc::Cp437ToUtf8(keyinst::WrittenText(outcome.Wrote));
    report.Done(run.CommandTable, target, outcome, differ);
    return base::kDone;
  };
  int code = WithMap(p, parsed, io, body, dry_run ? keyinst::RunKind::Reader : keyinst::RunKind::Update,
                     Reads::More);
  // 128 + N: signal N asked the run to stop.
  bool stopped = code > 128 && code <= 128 + 64;
  if (stopped && keyinst::WroteAny(landed)) SayWritten(p, io, "stopped; ", names, landed, false);
  return code;
}

int DiffKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string& other = *parsed.Value("diff");
  std::string dos;
  if (!InputName(p, io, other, &dos)) return base::kTrouble;
  return WithMap(
      p, parsed, io,
      [&](const Source& s, keyinst::InstallerState& run) {
        CommandSet theirs;
        keydata::MapFileFault read = keydata::ReadMapFile(dos, run.CommandTable, theirs);
        keyinst::EndReading(run);
        if (!read.Ok()) return SayMapFault(p, io, other, read);
        const CommandSet& ours = run.CommandTable;
        if (parsed.Has("json")) {
          Json doc = JsonDocument(s.exe_shown, s.keys_shown);
          doc["other"] = other;
          Json changed = Json::array();
          for (int code : keydata::DifferingCommands(ours, theirs))
            changed.push_back(JsonChange(ours, theirs, code));
          doc["commands"] = changed;
          PrintJson(io.out, doc);
          return changed.empty() ? base::kDone : base::kFound;
        }
        int differ = PrintDiff(io.out, ours, theirs, s.keys.empty() ? s.exe_shown : s.keys_shown, other);
        return differ == 0 ? base::kDone : base::kFound;
      },
      keyinst::RunKind::Reader, Reads::More);
}

int MapKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  bool enhanced = parsed.Has("enhanced");
  return WithMap(p, parsed, io, [&](const Source& s, keyinst::InstallerState& run) {
    std::string name = s.dir + std::string(keydata::kMapFileName);
    Output listing{false, name, pc::Cp437ToUtf8(name)};
    if (!OutputAllowed(p, io, listing, keyinst::RunFilesOf(run), keyinst::OutputKind::MapListing))
      return base::kTrouble;
    if (!keydata::WriteKeyboardMap(name, enhanced, run.CommandTable).Ok()) {
      SayFileFailure(p, io, listing.shown, pc::kDiskWrite, "it is left as it was");
      return base::kTrouble;
    }
    return base::kDone;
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
  if (!OutputName(p, io, *parsed.Value("sheet"), &page)) return base::kTrouble;
  sheet::SheetTitle title;
  title.Version = std::string(base::kVersion);
  title.Enhanced = parsed.Has("enhanced");
  if (const std::string* layout = parsed.Value("layout");
      layout && !sheet::ParseSheetLayout(*layout, &title.Layout)) {
    std::fprintf(io.err, "%s: --layout %s is none of us, uk, de, fr\n", p.name, layout->c_str());
    PrintUsage(p, io.err);
    return base::kTrouble;
  }
  if (!SheetDate(p, &title.Date, io.err)) return base::kTrouble;
  Base base;
  if (int code = BaseOf(p, parsed, io, &base)) return code;
  return WithMap(
      p, parsed, io,
      [&](const Source& s, keyinst::InstallerState& run) {
        // A slip of the hand (--sheet KV.EXE) must not put a page in place of
        // the editor or of its keys.
        keyinst::RunFiles files = keyinst::RunFilesOf(run);
        files.Inputs.push_back(base.dos);
        if (!OutputAllowed(p, io, page, files, keyinst::OutputKind::Other)) return base::kTrouble;
        CommandSet theirs;
        if (base.given) {
          keydata::MapFileFault read = keydata::ReadMapFile(base.dos, run.CommandTable, theirs);
          keyinst::EndReading(run);
          if (!read.Ok()) return SayMapFault(p, io, base.shown, read);
          title.Base = &theirs;
          title.BaseName = pc::Utf8ToCp437(base.shown);
        }
        for (const keydata::DecodeNote& n : run.Notes)
          PutLine(io.err, std::string(p.name) + ": " + keydata::DecodeNoteLine(n));
        title.ExeName = s.exe;
        title.Source = s.keys;
        std::string html = sheet::KeySheetHtml(run.CommandTable, title);
        return WriteOutput(p, io, page, html) ? base::kDone : base::kTrouble;
      },
      keyinst::RunKind::Reader, base.given ? Reads::More : Reads::Map);
}

}  // namespace apps
