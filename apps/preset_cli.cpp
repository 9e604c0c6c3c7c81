/*
 * Finds the shipped key maps and turns a command line that names one into the same command line
 * with a plain file. FindPresets gathers the text files of the preset directories afresh on each
 * call; nothing is cached. PresetNamed picks one by its exact name or reports the choices on
 * io.err. WithFile then swaps the preset option for --import or --diff with the preset's path, and
 * the ordinary import and diff actions do the rest, so presets have no import or comparison code
 * of their own.
 */
#include "apps/preset_cli.h"

#include <algorithm>
#include <cstdio>

#include "apps/keymap_cli.h"
#include "pc/hostdir.h"

namespace apps {

namespace {

constexpr char kPresetPrefix[] = "preset:";

// The header comment is read from this much of a preset's start.
constexpr size_t kHeaderRead = 64 * 1024;

// An empty self stands for the running process; a caller can pass another path to search beside
// that file instead.
std::string ProgramFile(const std::string& self) { return self.empty() ? pc::ProgramFile() : self; }

// The first line of the header comment, without its "# ".
std::string SummaryOf(const std::string& path) {
  std::string text = pc::ReadHostFileStart(path, kHeaderRead);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Blank lines before the header are skipped, which also makes line[0] valid below. The first
    // line that is neither blank nor a comment ends the search with an empty summary.
    if (line.empty()) continue;
    if (line[0] != '#') break;
    size_t from = line.find_first_not_of("# ");
    return from == std::string::npos ? std::string() : line.substr(from);
  }
  return "";
}

void PrintPresets(const std::vector<Preset>& presets, FILE* out) {
  size_t width = 0;
  for (const Preset& p : presets) width = std::max(width, p.Name.size());
  for (const Preset& p : presets)
    std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width), p.Name.c_str(), p.Summary.c_str());
}

std::string Searched(const std::string& self) {
  std::string all;
  for (const std::string& d : PresetDirectories(self)) all += (all.empty() ? "" : " and ") + d;
  return all;
}

// The preset of the name; false, with the reason and the list on io.err,
// when there is none.
bool PresetNamed(const Program& p, Io& io, const std::string& name, Preset* found) {
  std::vector<Preset> presets = FindPresets(io.self);
  for (const Preset& pr : presets)
    if (pr.Name == name) {
      *found = pr;
      return true;
    }
  if (presets.empty()) {
    std::fprintf(io.err, "%s: no presets found (looked in %s)\n", p.name, Searched(io.self).c_str());
    return false;
  }
  std::fprintf(io.err, "%s: there is no preset %s; the presets are:\n", p.name, name.c_str());
  PrintPresets(presets, io.err);
  return false;
}

const OptionSpec* SpecNamed(const Program& p, const char* name) {
  for (size_t i = 0; i < p.option_count; ++i)
    if (std::string(p.options[i].name) == name) return &p.options[i];
  return nullptr;
}

// The command line as if the option had been given with the file in place
// of the preset.
Parsed WithFile(const Program& p, const Parsed& parsed, const char* from, const char* as,
                const std::string& path) {
  // Works on a copy, so the modifiers and operands carry over: --preset cua --dry-run becomes
  // --import with the file's path and --dry-run. The old entry is erased before the new one is
  // added, because for --diff both have the same name and the new one would be erased too.
  Parsed run = parsed;
  const OptionSpec* spec = SpecNamed(p, as);
  run.given.erase(std::remove_if(run.given.begin(), run.given.end(),
                                 [&](const Given& g) { return std::string(g.spec->name) == from; }),
                  run.given.end());
  run.given.push_back({spec, true, path});
  run.lead = spec;
  return run;
}

}  // namespace

std::vector<std::string> PresetDirectories(const std::string& self) {
  std::string file = ProgramFile(self);
  if (file.empty()) return {};
  return {pc::BesideFile(file, "../share/korvanix-setup/presets"), pc::BesideFile(file, "presets")};
}

std::vector<Preset> FindPresets(const std::string& self) {
  std::vector<Preset> presets;
  for (const std::string& d : PresetDirectories(self)) {
    std::vector<Preset> here;
    for (const pc::HostEntry& f : pc::HostFilesWithExtension(d, ".txt")) {
      const std::string& name = f.Stem;
      // presets holds only the earlier directories here, since the finds of this one are added
      // after the inner loop.
      bool hidden = std::any_of(presets.begin(), presets.end(),
                                [&](const Preset& p) { return p.Name == name; });
      std::string summary = SummaryOf(f.Path);
      // PrintPresets puts the name in front already, so for cua a summary that starts with "cua: "
      // loses those five characters.
      if (summary.rfind(name + ": ", 0) == 0) summary.erase(0, name.size() + 2);
      if (!hidden) here.push_back({name, f.Path, summary});
    }
    presets.insert(presets.end(), here.begin(), here.end());
  }
  std::sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) { return a.Name < b.Name; });
  return presets;
}

int PresetAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string* name = parsed.Value("preset");
  // --preset without a value lists the presets; finding none counts as trouble, not as an empty
  // list.
  if (name == nullptr) {
    std::vector<Preset> presets = FindPresets(io.self);
    if (presets.empty()) {
      std::fprintf(io.err, "%s: no presets found (looked in %s)\n", p.name, Searched(io.self).c_str());
      return base::kTrouble;
    }
    std::fprintf(io.out, "The presets (voltkeys --preset PRESET imports one):\n");
    PrintPresets(presets, io.out);
    return 0;
  }
  Preset preset;
  if (!PresetNamed(p, io, *name, &preset)) return base::kTrouble;
  return ImportKeysAction(p, WithFile(p, parsed, "preset", "import", preset.Path), io);
}

bool MapFileNamed(const Program& p, Io& io, const std::string& name, std::string* path) {
  if (name.rfind(kPresetPrefix, 0) != 0) {
    *path = name;
    return true;
  }
  Preset preset;
  // sizeof counts the closing NUL, so 8 - 1 = 7 characters are dropped and preset:cua gives cua.
  if (!PresetNamed(p, io, name.substr(sizeof kPresetPrefix - 1), &preset)) return false;
  *path = preset.Path;
  return true;
}

int DiffOrPresetAction(const Program& p, const Parsed& parsed, Io& io) {
  const std::string& other = *parsed.Value("diff");
  // Only a value that begins with the prefix is rewritten; a file name goes to DiffKeysAction
  // unchanged.
  if (other.rfind(kPresetPrefix, 0) != 0) return DiffKeysAction(p, parsed, io);
  std::string path;
  if (!MapFileNamed(p, io, other, &path)) return base::kTrouble;
  return DiffKeysAction(p, WithFile(p, parsed, "diff", "diff", path), io);
}

}  // namespace apps
