// voltkeys's key-map options: --list, --check, --which, --export, --import,
// --diff, --map and --sheet.  Each runs on a machine of its own without a terminal,
// on the same key data functions as the installer's screens: the area of
// KV.EXE (or of --exe PATH), or the list of a key file (--keys FILE) in its
// place, decoded into the command table.  Output goes to io.out,
// diagnostics to io.err; what FatalError leaves on the screen goes to
// io.err with the program's name in front.
//
// Exit codes: 0 ok; 1 the check found something, or the work was refused
// for the reason given, or FatalError; 2 bad usage; 128 + N after signal N;
// the run-time error codes (203) as the installer gives them.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cmdline.h"
#include "keydata/commands.h"
#include "keydata/conflicts.h"
#include "keydata/keymaptext.h"

namespace apps {

int ListKeysAction(const Program& program, const Parsed& parsed, Io& io);
int CheckKeysAction(const Program& program, const Parsed& parsed, Io& io);
int WhichKeysAction(const Program& program, const Parsed& parsed, Io& io);
int ExportKeysAction(const Program& program, const Parsed& parsed, Io& io);
int ImportKeysAction(const Program& program, const Parsed& parsed, Io& io);
int DiffKeysAction(const Program& program, const Parsed& parsed, Io& io);
int MapKeysAction(const Program& program, const Parsed& parsed, Io& io);
// --sheet FILE [--enhanced]: the map drawn as a printable HTML page
// (sheet/sheet.h), dated by SOURCE_DATE_EPOCH when set.
int SheetKeysAction(const Program& program, const Parsed& parsed, Io& io);

// Runs body on a machine without a screen (RunPlain) with output to io;
// what a fatal end (FatalError, a run-time error, running out of memory)
// left on the screen goes to io.err, each line after the program's name.
int RunBatch(const Program& program, Io& io, const std::function<int()>& body);

// The start that every key-map-reading option shares, for the options of
// other modules (--check-help): KV.EXE (or --exe PATH) opened and its map
// decoded into the command table, or the map of --keys FILE in its place,
// then body(dir) on that machine; dir is the directory of KV.EXE as a DOS
// name ("" or ending with '/'), where the other files are looked for.  A
// FatalError or run-time error ends the run with its text on io.err.
int WithKeyMap(const Program& program, const Parsed& parsed, Io& io,
               const std::function<int(const std::string& dir)>& body);
// The directory of KV.EXE as --exe PATH names it ("" without --exe), for
// the options that only look for its neighbours (--show-help); false, said
// on io.err, when PATH cannot be a DOS name.
bool ExeDirectory(const Program& program, const Parsed& parsed, Io& io, std::string* dir);

// The sequence an option's argument names (--which KEYS, --free PREFIX),
// spelled ("Ctrl+K B") or as a key text; false, with the reason and the
// usage on io.err, when it names none.
bool ReadKeysArgument(const Program& program, Io& io, const char* option, const std::string& utf8,
                      std::string* keys);

// A name of the command line as a DOS name; false, said on io.err, when
// code page 437 lacks a character of it.
bool ToDosName(const Program& p, Io& io, const std::string& utf8, std::string* dos);

// CP437 text to the UTF-8 of the host's files and pipes; line ends stay
// line ends (the PC would show a glyph for them).
std::string HostText(std::string_view cp437);
// A UTF-8 text as CP437, line by line; a line that is not UTF-8 or holds a
// character that CP437 lacks is a fault (the line is left empty then).  A
// byte order mark at the start is dropped.
std::string TextToCp437(std::string_view utf8, std::vector<keyinst::KeyMapFault>* faults);

// One collision as --check and --import report it (CP437):
//   "Block begin" primary <CtrlK>B is a prefix of "Block end" primary <CtrlK>BK
//   "Find" primary <CtrlQ>F equals "Replace" secondary <CtrlQ>F
std::string CollisionLine(const keyinst::Collision& collision, const keyinst::CommandSet& table);

// A problem of the table as --check reports it: a secondary equal to its
// own primary, or a collision of the whole map.
struct MapProblem {
  enum Kind { OwnSecondary, Collision } What = OwnSecondary;
  keyinst::SlotRef Slot;       // OwnSecondary: the secondary
  keyinst::Collision Pair;     // Collision
  std::string Text;            // its line (CP437)
};
// Every problem of the table, in the order of the listing, then the
// collisions.  The table is left as it was; *encoded_length (when given) is
// what the list of the table takes once an update has dropped those
// secondaries.
std::vector<MapProblem> MapProblems(const keyinst::CommandSet& table, int* encoded_length = nullptr);

}  // namespace apps
