// The key-map presets shipped with voltkeys: key-map texts named by their
// file name (presets/cua.txt is the preset cua).  --preset PRESET imports one
// as --import does, --preset alone lists them, and --diff preset:PRESET
// compares the map with one.
//
// They are looked for beside the program: in ../share/korvanix-setup/presets
// from the directory of the program's file (the installed tree: bin/ and
// share/ side by side), then in presets/ of that directory (the build
// directory, where the build links presets/ of the source tree).
#pragma once
#include <string>
#include <vector>

#include "apps/cmdline.h"

namespace apps {

// The directories searched, in order, for the program file self (empty:
// the running process's file).
std::vector<std::string> PresetDirectories(const std::string& self);

struct Preset {
  std::string Name;     // "cua"
  std::string Path;     // the file, a host path
  std::string Summary;  // the first line of its header comment
};

// Every preset found, by name; a name in an earlier directory hides the
// same name in a later one.
std::vector<Preset> FindPresets(const std::string& self);

// --preset [NAME] [--dry-run] [KEYNAME]
int PresetAction(const Program& program, const Parsed& parsed, Io& io);
// The file that a map's name on the command line names: the preset's file
// for preset:PRESET, else the name itself.  False, with the reason and the
// presets on io.err, when there is no such preset.
bool MapFileNamed(const Program& program, Io& io, const std::string& name, std::string* path);

// --diff OTHER, where OTHER may be preset:PRESET.
int DiffOrPresetAction(const Program& program, const Parsed& parsed, Io& io);

}  // namespace apps
