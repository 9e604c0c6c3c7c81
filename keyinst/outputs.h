// The one check of every file a run writes, before it writes it: the
// options' outputs (--export FILE, --sheet FILE, --map), the update's key
// file and help file, KV.REJ, and the screens' W and P alike.
//
// An output is refused when it would replace
//   1. a file the run reads, by any name (a link, a hard link, another case
//      of the name);
//   2. a file of the editor's set beside KV.EXE: KV.EXE itself, KV.TXT, the
//      help file (KV.HLP, or NAME.HLP), the key file (KVKEYF.ILE, or
//      NAME.KEY), KVKEY.MAP and kvcfgadd.bat, by a name that differs only in
//      letter case (under DOS the editor sees one name), or through a link;
//      the output that is that file itself (the update's key file and help
//      file, --map's and P's KVKEY.MAP) is what the run is to write;
//   3. a file whose content shows it is one of them: an executable (an MZ
//      or ELF header, or the keyboard installation area), an indexed help
//      file, a key file; again except for the output of that kind itself;
//   4. for KV.REJ alone, anything but a regular file of one name: a symbolic
//      link, a FIFO, a device, a file with other hard links.
// A refusal is given before anything is written, as a message that names
// the file and what it is; the caller writes nothing.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "pc/files.h"

namespace keyinst {

// What the file about to be written is to the run.
enum class OutputKind : uint8_t {
  Other,       // an option's own output: none of the editor's files
  MapListing,  // KVKEY.MAP, as --map and P write it
  KeyFile,     // the update's key file
  HelpFile,    // the update's help file
  RejectFile,  // KV.REJ, where a refused update keeps its changes
};

// The files of a run that its outputs are held against (DOS names, as the
// run opens them).  The editor's set is the one beside Exe; KeyFile and
// HelpFile are the update's own names where the run has them (NAME.KEY and
// NAME.HLP), wherever they are.
struct RunFiles {
  std::string Exe = "KV.EXE";
  std::string KeyFile;
  std::string HelpFile;
  std::vector<std::string> Inputs;  // every other file the run reads; empty names are left out
};

// The check of one output of the run, before anything of it is written: it
// fails with the refusal (CP437), "NAME is read by
// this run; nothing was written", "NAME is KV.TXT, the editor's help
// source; nothing was written", "NAME holds an executable; nothing was
// written" and the like.  The standard output ("-") is no file and is
// never refused.
base::Status CheckOutput(const RunFiles& run, std::string_view output, OutputKind kind);

// Where the names of one check lead (pc::TargetOf), each name looked up
// once; kept only while nothing is written.
struct OutputTargets {
  std::vector<std::pair<std::string, pc::NameTarget>> Seen;
  pc::NameTarget Of(std::string_view name);
};
// The same check, several outputs of one run checked in turn sharing the
// look-ups of their names.
base::Status CheckOutput(const RunFiles& run, std::string_view output, OutputKind kind,
                         OutputTargets& targets);

}  // namespace keyinst
