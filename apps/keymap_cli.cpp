#include "apps/keymap_cli.h"

#include "apps/cli_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
#include "term/batch.h"

namespace apps {

using keyinst::CommandRecord;
using keyinst::CommandSet;
using keyinst::CommandTable;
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

std::string Quoted(int code) {
  const char* name = keyinst::CommandName(code);
  if (*name == '\0') return "@" + std::to_string(code);
  return std::string("\"") + name + "\"";
}

const char* SlotName(bool secondary) { return secondary ? "secondary" : "primary"; }

const KeySlot& SlotOf(const CommandSet& table, keyinst::SlotRef r) {
  return r.Secondary ? table[r.Code].Secondary : table[r.Code].Primary;
}

void CopyTable(const CommandSet& from, CommandSet& to) {
  std::copy(std::begin(from), std::end(from), std::begin(to));
}

// The codes in the order of the assignment screen, then those it does not show.
std::vector<int> ListingOrder() {
  std::vector<int> order;
  bool shown[keyinst::kCommandCount] = {};
  for (uint8_t code : keyinst::DisplayOrder) {
    if (code == keyinst::kSeparator) continue;
    order.push_back(code);
    shown[code] = true;
  }
  for (int code = 0; code < keyinst::kCommandCount; ++code)
    if (!shown[code]) order.push_back(code);
  return order;
}

}  // namespace

std::string HostText(std::string_view cp437) {
  std::string out;
  while (!cp437.empty()) {
    size_t end = cp437.find('\n');
    out += pc::Cp437ToUtf8(cp437.substr(0, end));
    if (end == std::string_view::npos) break;
    out += '\n';
    cp437.remove_prefix(end + 1);
  }
  return out;
}
namespace {

void Put(FILE* out, std::string_view cp437) { std::fputs(HostText(cp437).c_str(), out); }
void PutLine(FILE* out, std::string_view cp437) {
  Put(out, cp437);
  std::fputc('\n', out);
}

}  // namespace

std::string TextToCp437(std::string_view utf8, std::vector<keyinst::KeyMapFault>* faults) {
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);  // a byte order mark
  std::string out;
  int number = 0;
  while (!utf8.empty()) {
    size_t end = utf8.find('\n');
    std::string_view line = utf8.substr(0, end);
    utf8 = end == std::string_view::npos ? std::string_view() : utf8.substr(end + 1);
    ++number;
    if (pc::Utf8IsCp437(line)) {
      out += pc::Utf8ToCp437(line);
    } else {
      faults->push_back({number, "not UTF-8, or a character that code page 437 does not have"});
    }
    out += '\n';
  }
  return out;
}

namespace {

void PrintFaults(FILE* err, const std::string& file, const std::vector<keyinst::KeyMapFault>& faults) {
  for (const keyinst::KeyMapFault& f : faults) {
    std::fprintf(err, "%s:%d: ", file.c_str(), f.Line);
    PutLine(err, f.What);
  }
}

// The entries of a key-map text file's bytes (up to a Ctrl-Z, which ends
// the text).  On faults, prints them as FILE:LINE: and gives false.
bool ParseKeyMapBytes(std::string_view bytes, const std::string& shown, FILE* err,
                      std::vector<keyinst::KeyMapEntry>* entries) {
  std::vector<keyinst::KeyMapFault> faults;
  std::string text = TextToCp437(keyinst::TextBeforeCtrlZ(bytes), &faults);
  std::vector<keyinst::KeyMapFault> more = keyinst::ParseKeyMap(text, entries);
  faults.insert(faults.end(), more.begin(), more.end());
  std::stable_sort(faults.begin(), faults.end(),
                   [](const keyinst::KeyMapFault& a, const keyinst::KeyMapFault& b) { return a.Line < b.Line; });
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
  std::string left;
  int code = RunPlain(io, [&]() -> int {
    try {
      try {
        return body();
      } catch (const std::bad_alloc&) {
        // The run-time error's report goes on the screen here, before the
        // screen is taken, and not only once the run has ended.
        pc::HeapOverflow();
      }
    } catch (...) {
      left = term::LeftOnScreen(pc::M());
      throw;
    }
  });
  if (code != 0) {
    size_t at = 0;
    while (at < left.size()) {
      size_t end = left.find('\n', at);
      std::string line = left.substr(at, end - at);
      if (!line.empty()) std::fprintf(io.err, "%s: %s\n", p.name, line.c_str());
      at = end + 1;
    }
  }
  std::fflush(io.out);
  return code;
}

namespace {

struct Loaded {
  keyinst::InstallationArea area;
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
  keyinst::ResetInstallerState();
  keyinst::ExeName.Assign(s.exe);
  if (int err = pc::FileOpen(keyinst::ExeFile, s.exe, s.write)) {
    if (err == pc::kFileNotFound || err == pc::kPathNotFound)
      return Failure(p, io, "Executable file " + keyinst::ExeName.str() + " not found");
    // Not a missing file: say why (a KV.EXE that may be read but not written).
    SayFileFailure(p, io, s.exe_shown, err, s.write ? "nothing was written" : "");
    return 1;
  }
  keyinst::StartAreaReader(keyinst::ExeArea, keyinst::ExeFile, keyinst::ExeName.view());
  pc::LockMode mode = s.update ? pc::LockMode::Exclusive : pc::LockMode::Shared;
  if (pc::TakeLock(out->lock, keyinst::ExeFile.path, mode) == pc::kLockBusy) {
    // An update goes on to keep its changes in the reject file; it writes
    // nothing else without the lock.
    out->busy = true;
    if (!s.update) {
      std::fprintf(io.err, "%s: KV.EXE is being updated by another program; nothing was read\n", p.name);
      return kRefusedExit;
    }
  }
  keyinst::Result<keyinst::InstallationArea> area = keyinst::ReadInstallationArea(keyinst::ExeArea);
  if (!area.Ok()) return Failure(p, io, area.Error);
  out->area = area.Value;
  keyinst::InitCommandTable(CommandTable);
  if (s.keys.empty()) {
    keyinst::DecodeKeyList(out->area.List, CommandTable, &out->notes);
  } else {
    CommandSet exe_map;
    keyinst::InitCommandTable(exe_map);
    keyinst::DecodeKeyList(out->area.List, exe_map);
    if (!ReadOtherMap(p, s.keys, s.keys_shown, io, exe_map, CommandTable, &out->notes)) return 1;
    // This is the map the run starts from: nothing in it is changed yet.
    for (CommandRecord& r : CommandTable) r.Primary.Modified = r.Secondary.Modified = 0;
  }
  keyinst::TakeDefaults();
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
    Loaded l;
    if (int code = LoadMap(p, s, io, &l)) return code;
    int code = body(s, l);
    pc::FileClose(keyinst::ExeFile);
    return code;
  });
}

}  // namespace

int WithKeyMap(const Program& p, const Parsed& parsed, Io& io,
               const std::function<int(const std::string& dir)>& body) {
  return WithMap(p, parsed, io, [&](const Source& s, const Loaded&) { return body(s.dir); });
}

bool ExeDirectory(const Program& p, const Parsed& parsed, Io& io, std::string* dir) {
  Source s;
  if (!SourceOf(p, parsed, io, &s)) return false;
  *dir = s.dir;
  return true;
}

namespace {

std::string NoteLine(const keyinst::DecodeNote& n) {
  std::string at = "key list byte " + std::to_string(n.Offset) + ": ";
  switch (n.What) {
    case keyinst::DecodeNote::Damaged:
      return at + "an entry of " + std::to_string(n.Count) + " keystroke bytes (six at most) is skipped";
    case keyinst::DecodeNote::NoSuchCommand:
      return at + "an entry for command code " + std::to_string(n.Code) + " (no such command) is skipped";
    case keyinst::DecodeNote::ThirdDefinition:
      return at + "a third entry for " + Quoted(n.Code) + " is dropped";
    case keyinst::DecodeNote::CutOff:
      return at + "an entry that runs past byte 1023 ends the list";
  }
  return at;
}

std::string SlotLine(const CommandSet& table, keyinst::SlotRef r) {
  return Quoted(r.Code) + " " + SlotName(r.Secondary) + " " + keyinst::ExactKeyText(SlotOf(table, r));
}

int PrintDiff(FILE* out, const CommandSet& a, const CommandSet& b, const std::string& name_a,
              const std::string& name_b) {
  int differ = 0;
  for (int code : ListingOrder()) {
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

std::string CollisionLine(const keyinst::Collision& c, const CommandSet& table) {
  return SlotLine(table, c.Prefix) + (c.Equal ? " equals " : " is a prefix of ") + SlotLine(table, c.Longer);
}

std::vector<std::string> MapProblems(const CommandSet& table, int* encoded_length) {
  std::vector<std::string> lines;
  for (int code : ListingOrder()) {
    const CommandRecord& r = table[code];
    if (!r.Secondary.Keys.empty() && r.Secondary.Keys == r.Primary.Keys)
      lines.push_back(Quoted(code) + " secondary " + keyinst::ExactKeyText(r.Secondary) +
                      " equals its own primary: an update drops it");
  }
  CommandSet copy;
  CopyTable(table, copy);
  for (const keyinst::Collision& c : keyinst::FindConflicts(copy, true))
    lines.push_back(CollisionLine(c, copy));
  if (encoded_length) *encoded_length = keyinst::EncodedListLength(copy);
  return lines;
}

int ListKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  bool json = parsed.Has("json");
  return WithMap(p, parsed, io, [&](const Source&, const Loaded&) {
    if (json) {
      std::fputs("[\n", io.out);
      bool first = true;
      for (int code : ListingOrder()) {
        const CommandRecord& r = CommandTable[code];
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
      CommandRecord r = CommandTable[code];
      if (r.Name.empty()) r.Name.Assign(std::string(1, '@').append(std::to_string(code)));
      std::string text = keyinst::KeyboardMapLine(r) + mark;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      PutLine(io.out, text);
    };
    for (uint8_t code : keyinst::DisplayOrder) {
      if (code == keyinst::kSeparator) PutLine(io.out, "");
      else line(code, "");
    }
    PutLine(io.out, "");
    for (int code : ListingOrder())
      if (!keyinst::ShownOnScreen(code)) line(code, "  (not on the assignment screen)");
    return 0;
  });
}

int CheckKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  return WithMap(p, parsed, io, [&](const Source&, const Loaded& l) {
    std::vector<std::string> lines;
    for (const keyinst::DecodeNote& n : l.notes) lines.push_back(NoteLine(n));
    int needed = 0;
    std::vector<std::string> problems = MapProblems(CommandTable, &needed);
    lines.insert(lines.end(), problems.begin(), problems.end());
    if (needed > l.area.AreaLength)
      lines.push_back("the key list needs " + std::to_string(needed) + " bytes, KV.EXE has room for " +
                      std::to_string(l.area.AreaLength));
    for (const std::string& s : lines) PutLine(io.out, s);
    if (lines.empty()) {
      std::fprintf(io.out, "no problems; the key list takes %d of the %d bytes of KV.EXE\n", needed,
                   l.area.AreaLength);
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
  for (int code : ListingOrder()) {
    for (const KeySlot* slot : {&table[code].Primary, &table[code].Secondary}) {
      if (!keyinst::DiffersOnlyInCtrl(keys, slot->Keys.view())) continue;
      const char* name = keyinst::CommandName(code);
      said += "; " + keyinst::ExactKeyText(*slot) + " (" + (*name ? std::string(name) : "@" + std::to_string(code)) +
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
  return WithMap(p, parsed, io, [&](const Source&, const Loaded&) {
    KeySlot asked;
    asked.Keys.Assign(keys);
    std::string shown = keyinst::ExactKeyText(asked);
    int found = 0;
    for (int code : ListingOrder()) {
      for (bool secondary : {false, true}) {
        std::string_view have = SlotOf(CommandTable, {static_cast<uint8_t>(code), secondary}).Keys.view();
        const char* what = nullptr;
        if (have.empty()) continue;
        if (have == keys) what = "bound to";
        else if (keyinst::Collides(keys, have)) what = "shadows";
        else if (keyinst::Collides(have, keys)) what = "shadowed by";
        if (what == nullptr) continue;
        ++found;
        PutLine(io.out, shown + " " + what + " " +
                            SlotLine(CommandTable, {static_cast<uint8_t>(code), secondary}));
      }
    }
    if (found == 0) PutLine(io.out, shown + " is free" + CtrlTwins(CommandTable, keys));
    return found == 0 ? 0 : 1;
  });
}

int ExportKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string* file = parsed.Value("export");
  Output text_file;
  if (!OutputName(p, io, file != nullptr ? *file : "-", &text_file)) return 1;
  return WithMap(p, parsed, io, [&](const Source& s, const Loaded&) {
    if (!OutputIsNoInput(p, io, text_file, {s.exe, s.keys})) return kOverInputExit;
    return WriteOutput(p, io, text_file, HostText(keyinst::FormatKeyMap(CommandTable))) ? 0 : 1;
  });
}

namespace {

// The refusals of --import: the collisions its conflict check found, or a
// list too long for the area.  Nothing was written.
int RefuseCollisions(const Program& p, Io& io, const std::vector<keyinst::Collision>& found,
                     const CommandSet& table) {
  for (const keyinst::Collision& c : found) PutLine(io.err, CollisionLine(c, table));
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
  return WithMap(p, parsed, io, [&](const Source& s, const Loaded& l) {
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
    if (!ReadOtherMap(p, dos, file, io, CommandTable, theirs, nullptr, "nothing was written")) return 1;
    CommandSet before;
    CopyTable(CommandTable, before);
    // Every slot that the file changes is marked as an edit marks it.
    std::vector<keyinst::KeyMapEntry> entries;
    for (int code = 0; code < keyinst::kCommandCount; ++code)
      entries.push_back({code, 0, theirs[code].Primary.Keys, theirs[code].Secondary.Keys});
    keyinst::ApplyKeyMap(entries, CommandTable);
    keyinst::UpdateTarget target;
    target.Exe = &keyinst::ExeArea;
    target.Area = l.area;
    target.KeyFileName = key_file;
    target.HelpFileName = help_file;
    target.HelpSource = help_source;
    target.RejectFileName = s.dir + std::string(keyinst::kRejectFileName);
    if (l.busy) target.LockWait = 0;  // waited for once already
    // Whole or refused: everything that can fail without writing, for
    // --dry-run and the import alike, before anything is written.
    std::vector<keyinst::Collision> found = keyinst::FindConflicts(CommandTable);
    if (!found.empty()) return RefuseCollisions(p, io, found, CommandTable);
    int needed = keyinst::EncodedListLength(CommandTable);
    if (needed > l.area.AreaLength) return RefuseNoRoom(p, io, needed, l.area.AreaLength);
    if (int code = RefuseUnwritable(p, io, keyinst::CheckUpdateWrites(target), target)) return code;
    if (dry_run) {
      int differ = PrintDiff(io.out, before, CommandTable, s.keys.empty() ? s.exe_shown : s.keys_shown, file);
      std::fprintf(io.out, "%d command%s would change; %s, %s and %s would be written\n", differ,
                   differ == 1 ? "" : "s", pc::Cp437ToUtf8(s.exe).c_str(), pc::Cp437ToUtf8(key_file).c_str(),
                   pc::Cp437ToUtf8(help_file).c_str());
      return 0;
    }
    keyinst::UpdateOutcome outcome = keyinst::RunUpdate(CommandTable, target);
    switch (outcome.What) {
      case keyinst::UpdateOutcome::Conflicts: return RefuseCollisions(p, io, outcome.Collisions, CommandTable);
      case keyinst::UpdateOutcome::NoRoom: return RefuseNoRoom(p, io, outcome.Needed, l.area.AreaLength);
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
  return WithMap(p, parsed, io, [&](const Source& s, const Loaded&) {
    CommandSet theirs;
    if (!ReadOtherMap(p, dos, other, io, CommandTable, theirs, nullptr)) return 1;
    int differ = PrintDiff(io.out, CommandTable, theirs, s.keys.empty() ? s.exe_shown : s.keys_shown, other);
    return differ == 0 ? 0 : 1;
  });
}

int MapKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  bool enhanced = parsed.Has("enhanced");
  return WithMap(p, parsed, io, [&](const Source& s, const Loaded&) {
    std::string name = s.dir + std::string(keyinst::kMapFileName);
    Output listing{false, name, pc::Cp437ToUtf8(name)};
    if (!OutputIsNoInput(p, io, listing, {s.exe, s.keys})) return kOverInputExit;
    if (!keyinst::WriteKeyboardMap(name, enhanced, CommandTable)) {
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
  return WithMap(p, parsed, io, [&](const Source& s, const Loaded& l) {
    // A slip of the hand (--sheet KV.EXE) must not put a page in place of
    // the editor or of its keys.
    if (!OutputIsNoInput(p, io, page, {s.exe, s.keys})) return kOverInputExit;
    for (const keyinst::DecodeNote& n : l.notes) PutLine(io.err, std::string(p.name) + ": " + NoteLine(n));
    title.ExeName = s.exe;
    title.Source = s.keys;
    std::string html = keyinst::KeySheetHtml(CommandTable, title);
    return WriteOutput(p, io, page, html) ? 0 : 1;
  });
}

}  // namespace apps
