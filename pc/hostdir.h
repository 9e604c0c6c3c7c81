// The host's own file system where a program looks beside itself: the
// program's file, the directories beside it and the files they hold, by host
// path (never through the DOS names of the machine).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// The file of the running program; "" where the host cannot tell.
std::string ProgramFile();

// The host path of relative taken from the directory that holds file,
// without "." and ".." steps: BesideFile("/usr/bin/voltkeys", "../share")
// is "/usr/share".
std::string BesideFile(const std::string& file, const std::string& relative);

struct HostEntry {
  std::string Stem;  // the name without its extension: "cua"
  std::string Path;  // the host path: "/usr/share/korvanix-setup/presets/cua.txt"
};

// The regular files of a host directory whose names end in the extension
// (".txt"), in the directory's order; none where the directory cannot be
// read.
std::vector<HostEntry> HostFilesWithExtension(const std::string& dir, std::string_view extension);

// At most limit bytes from the start of a host file; "" where it cannot be
// read.
std::string ReadHostFileStart(const std::string& path, size_t limit);

}  // namespace pc
