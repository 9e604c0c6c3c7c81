#include "keyinst/outputs.h"

#include <cctype>
#include <cstring>

#include "helpc/helpcheck.h"
#include "helpc/helpfile.h"
#include "keydata/keylist.h"
#include "keydata/keymap.h"
#include "keydata/mapfile.h"
#include "pc/files.h"

namespace keyinst {
namespace {

constexpr std::string_view kNothing = "; nothing was written";

// One file of the editor's set, as the run names it.
struct SetFile {
  std::string Name;   // DOS name
  const char* What;   // what it is to the editor
  OutputKind Writer;  // the one output that writes it (Other: none)
};

// The directory part of a DOS name, with its separator ("" for none).
std::string DirPart(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) return name.substr(0, slash + 1);
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
  return "";
}

std::vector<SetFile> EditorSet(const RunFiles& run) {
  const std::string dir = DirPart(run.Exe);
  std::vector<SetFile> set = {
      {run.Exe, "the editor's executable", OutputKind::Other},
      {dir + std::string(helpc::kHelpSource), "the editor's help source", OutputKind::Other},
      {dir + "KV.HLP", "the editor's help file", OutputKind::HelpFile},
      {dir + std::string(keydata::kKeyFileName), "the editor's key file", OutputKind::KeyFile},
      {dir + std::string(keydata::kMapFileName), "the editor's keyboard map listing", OutputKind::MapListing},
      {dir + "kvcfgadd.bat", "the editor's KVCFG batch file", OutputKind::Other},
  };
  if (!run.HelpFile.empty()) set.push_back({run.HelpFile, "the editor's help file", OutputKind::HelpFile});
  if (!run.KeyFile.empty()) set.push_back({run.KeyFile, "the editor's key file", OutputKind::KeyFile});
  return set;
}

// Names that DOS takes for one: equal when ASCII letter case is ignored.
bool SameDosName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool SameEntry(bool a_there, const pc::FileId& a_dir, const std::string& a_name, bool b_there,
               const pc::FileId& b_dir, const std::string& b_name) {
  return a_there && b_there && a_dir == b_dir && SameDosName(a_name, b_name);
}

// Whether out and file are one directory entry once letter case is
// ignored, by their own names or where their links lead, or one file.
bool Meets(const pc::NameTarget& out, const pc::NameTarget& file) {
  if (out.Exists && file.Exists && out.File == file.File) return true;
  return SameEntry(out.DirExists, out.Dir, out.Name, file.DirExists, file.Dir, file.Name) ||
         SameEntry(out.EntryDirExists, out.EntryDir, out.Entry, file.DirExists, file.Dir, file.Name) ||
         SameEntry(out.DirExists, out.Dir, out.Name, file.EntryDirExists, file.EntryDir, file.Entry) ||
         SameEntry(out.EntryDirExists, out.EntryDir, out.Entry, file.EntryDirExists, file.EntryDir,
                   file.Entry);
}

}  // namespace

// Each name looked up once: a check writes nothing, so a name leads to the
// same file and directory from its first look to its last.
pc::NameTarget OutputTargets::Of(std::string_view name) {
  for (const auto& [known, target] : Seen)
    if (known == name) return target;
  Seen.emplace_back(std::string(name), pc::TargetOf(name));
  return Seen.back().second;
}

namespace {

// What the content of an existing regular file shows it to be.
enum class Content : uint8_t { None, Executable, KeyFile, HelpFile, Unread };

// A file that cannot be read gives Unread, the reason in *unread.
Content ContentOf(std::string_view name, std::string* unread) {
  pc::DosFile f;
  uint8_t head[4] = {};
  uint32_t got = 0;
  int err = pc::FileOpen(f, name, pc::OpenMode::Read);
  if (err == 0) err = pc::FileRead(f, head, sizeof head, &got);
  if (err != 0) {
    *unread = pc::FileFailureText(err);
    return Content::Unread;
  }
  if ((got >= 2 && head[0] == 'M' && head[1] == 'Z') || (got == 4 && std::memcmp(head,
                                                                                 "\x7F"
                                                                                 "ELF",
                                                                                 4) == 0))
    return Content::Executable;
  keydata::AreaReader reader;
  keydata::StartAreaReader(reader, f, name);
  base::Result<keydata::MapFileKind> what = keydata::MapFileKindOf(reader);
  if (!what.Ok() || pc::FileSeek(f, 0) != 0) {
    *unread = pc::FileFailureText(pc::kDiskRead);
    return Content::Unread;
  }
  if (what.Value == keydata::MapFileKind::Executable) return Content::Executable;
  if (what.Value == keydata::MapFileKind::KeyFile) return Content::KeyFile;
  // A help file with one section that reads whole is a help file, also
  // where others are damaged.
  if (helpc::HasWholeSection(f)) return Content::HelpFile;
  return Content::None;
}

}  // namespace

base::Status CheckOutput(const RunFiles& run, std::string_view output, OutputKind kind) {
  OutputTargets targets;
  return CheckOutput(run, output, kind, targets);
}

base::Status CheckOutput(const RunFiles& run, std::string_view output, OutputKind kind,
                         OutputTargets& targets) {
  if (output.empty()) return {};
  const std::string shown(output);
  const pc::NameTarget out = targets.Of(output);

  // 1. The files the run reads, KV.EXE first.
  std::vector<std::string> inputs = {run.Exe};
  inputs.insert(inputs.end(), run.Inputs.begin(), run.Inputs.end());
  for (const std::string& input : inputs) {
    if (!input.empty() && Meets(out, targets.Of(input)))
      return base::Failure(shown + " is read by this run" + std::string(kNothing));
  }

  // 4. KV.REJ is a plain file of its own, or new.
  if (kind == OutputKind::RejectFile) {
    if (out.IsLink) return base::Failure(shown + " is a symbolic link" + std::string(kNothing));
    if (out.Exists && !out.Regular)
      return base::Failure(shown + " is not a regular file" + std::string(kNothing));
    if (out.Exists && out.Links > 1)
      return base::Failure(shown + " has other hard links" + std::string(kNothing));
  }

  // 2. The editor's set beside KV.EXE, by name in any case or by a link.
  for (const SetFile& file : EditorSet(run)) {
    if (file.Writer == kind && kind != OutputKind::Other) continue;
    if (!Meets(out, targets.Of(file.Name))) continue;
    if (shown == file.Name && !out.IsLink)
      return base::Failure(shown + " is " + file.What + std::string(kNothing));
    return base::Failure(shown + " is " + file.Name + ", " + file.What + std::string(kNothing));
  }

  // 3. What the file there holds.
  if (out.Exists && out.Regular) {
    std::string unread;
    switch (ContentOf(output, &unread)) {
      case Content::None: break;
      case Content::Unread:
        return base::Failure(shown + " cannot be read to see what it holds: " + unread +
                             std::string(kNothing));
      case Content::Executable: return base::Failure(shown + " holds an executable" + std::string(kNothing));
      case Content::KeyFile:
        if (kind != OutputKind::KeyFile)
          return base::Failure(shown + " holds a key file" + std::string(kNothing));
        break;
      case Content::HelpFile:
        if (kind != OutputKind::HelpFile)
          return base::Failure(shown + " holds an indexed help file" + std::string(kNothing));
        break;
    }
  }
  return {};
}

}  // namespace keyinst
