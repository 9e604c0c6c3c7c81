// The files that voltkeys's options name, at the command line's boundary:
// "-" for the standard input and output, the refusal of an output that is
// one of the files the run reads, whole outputs written through the file
// layer's one replacement (pc/files.h), and the messages of a file that
// fails, with the host's reason in words.
//
// The functions that look at files run inside the option's run (RunBatch),
// on its machine: names are DOS names of that machine's directory.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "apps/cmdline.h"
#include "keyinst/outputs.h"

namespace apps {

// "-" names the standard input (of --import, --diff, --keys) or output (of
// --export, --sheet).
bool IsStandardStream(std::string_view utf8);

// The DOS name of an input of the command line: "-" is the standard input;
// other names as ToDosName takes them.  False, said on io.err, when the
// name cannot be a DOS name.
bool InputName(const Program& p, Io& io, const std::string& utf8, std::string* dos);

// An output of the command line: the standard output, or a file.
struct Output {
  bool standard = false;  // "-": io.out
  std::string dos;        // the file's DOS name
  std::string shown;      // as typed, for messages (UTF-8)
};
bool OutputName(const Program& p, Io& io, const std::string& utf8, Output* out);

// True when the output may be written: keyinst::CheckOutput, the one check
// of every file a run writes, finds nothing against it (it is none of the
// files the run reads, nor a file of the editor's set beside KV.EXE, nor
// one whose content shows it is one of them).  Otherwise prints the
// refusal, "FILE is read by this run; nothing was written" and the like,
// and gives false: the caller ends with base::kTrouble before anything is
// written.  The standard output always may.
bool OutputAllowed(const Program& p, Io& io, const Output& out, const keyinst::RunFiles& run,
                   keyinst::OutputKind kind);

// Writes bytes (UTF-8 text or any data) as the whole output: to io.out, or
// through the one replacement, so that a regular file is replaced only
// when all of it is on the disk, and a device or a FIFO is written as it
// is.  False when it fails: a file's failure said on io.err with the
// reason; the standard output's at the end of the run, as every failed
// write to it.
bool WriteOutput(const Program& p, Io& io, const Output& out, std::string_view bytes);

// "voltkeys: FILE: Reason; kept" on io.err, the reason in the host's words
// for the file operation that just failed with dos_error.
void SayFileFailure(const Program& p, Io& io, const std::string& shown, int dos_error, std::string_view kept);

}  // namespace apps
