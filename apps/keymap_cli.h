// voltkeys's key-map options: --list, --check, --which, --export, --import,
// --diff, --map and --sheet.  Each runs on a machine of its own without a terminal,
// on the same key data functions as the installer's screens: the area of
// KV.EXE (or of --exe PATH), or the map of a key file or key-map text
// (--keys FILE) in its place, decoded into the command table.  Output goes
// to io.out, diagnostics to io.err: the errors the key data and the help
// compiler return, with the program's name in front.
//
// Exit codes (base/exitcodes.h): 0 done; 1 found (a difference, a collision,
// a problem; refused for a collision or a list too long for KV.EXE);
// 2 trouble (bad usage, a file that cannot be read or written, an output
// that is one of the run's inputs, an update that another program holds or
// changed); 128 + N after signal N; the run-time error codes (203) as the
// installer gives them.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cmdline.h"
#include "keydata/commands.h"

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
// running out of memory ends it with run-time error 203, said on io.err
// after the program's name.
int RunBatch(const Program& program, Io& io, const std::function<int()>& body);

// The start that every key-map-reading option shares, for the options of
// other modules (--check-help): KV.EXE (or --exe PATH) opened and its map
// decoded into the command table, or the map of --keys FILE in its place,
// then body(dir, table) on that machine, table the map read; dir is the directory of KV.EXE as a DOS
// name ("" or ending with '/'), where the other files are looked for.  An
// error reading the map ends the run with its text on io.err.
int WithKeyMap(const Program& program, const Parsed& parsed, Io& io,
               const std::function<int(const std::string& dir, const keydata::CommandSet& table)>& body);
// The directory of KV.EXE as --exe PATH names it ("" without --exe), for
// the options that only look for its neighbours (--show-help); false, said
// on io.err, when PATH cannot be a DOS name.
bool ExeDirectory(const Program& program, const Parsed& parsed, Io& io, std::string* dir);

// The sequence an option's argument names (--which KEYS, --free PREFIX),
// spelled ("Ctrl+K B") or as a key text, with the letters after its first
// key as the recorder stores them (upper case); *typed (when given) keeps
// the letters' case.
// False, with the reason and the usage on io.err, when it names none.
bool ReadKeysArgument(const Program& program, Io& io, const char* option, const std::string& utf8,
                      std::string* keys, std::string* typed = nullptr);

// A name of the command line as a DOS name; false, said on io.err, when
// code page 437 lacks a character of it.
bool ToDosName(const Program& p, Io& io, const std::string& utf8, std::string* dos);

}  // namespace apps
