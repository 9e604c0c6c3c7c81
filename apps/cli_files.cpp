#include "apps/cli_files.h"

#include <algorithm>
#include <cstdio>

#include "apps/keymap_cli.h"
#include "pc/cp437.h"
#include "pc/files.h"

namespace apps {

bool IsStandardStream(std::string_view utf8) { return utf8 == "-"; }

bool InputName(const Program& p, Io& io, const std::string& utf8, std::string* dos) {
  if (IsStandardStream(utf8)) {
    // The file layer reads the process's own standard input for this name,
    // a pipe or a terminal as well as a file.
    *dos = "/dev/stdin";
    return true;
  }
  return ToDosName(p, io, utf8, dos);
}

bool OutputName(const Program& p, Io& io, const std::string& utf8, Output* out) {
  out->shown = utf8;
  out->standard = IsStandardStream(utf8);
  if (out->standard) return true;
  return ToDosName(p, io, utf8, &out->dos);
}

bool OutputAllowed(const Program& p, Io& io, const Output& out, const keyinst::RunFiles& run,
                   keyinst::OutputKind kind) {
  if (out.standard) return true;
  base::Status refusal = keyinst::CheckOutput(run, out.dos, kind);
  if (refusal.Ok()) return true;
  std::fprintf(io.err, "%s: %s\n", p.name, pc::HostText(refusal.Message).c_str());
  return false;
}

void SayFileFailure(const Program& p, Io& io, const std::string& shown, int dos_error,
                    std::string_view kept) {
  std::string reason = pc::FileFailureText(dos_error);
  std::fprintf(io.err, "%s: %s: %s", p.name, shown.c_str(), reason.c_str());
  if (!kept.empty()) std::fprintf(io.err, "; %.*s", static_cast<int>(kept.size()), kept.data());
  std::fputc('\n', io.err);
}

bool WriteOutput(const Program& p, Io& io, const Output& out, std::string_view bytes) {
  if (out.standard) {
    std::fwrite(bytes.data(), 1, bytes.size(), io.out);
    // A failure is told once, with its reason, at the end of the run,
    // where every failed write to the standard output is (RunCommandLine).
    return std::fflush(io.out) == 0 && !std::ferror(io.out);
  }
  pc::DosFile f;
  int err = pc::FileCreate(f, out.dos);
  bool stream = err == 0 && pc::FileIsStream(f);
  for (std::string_view rest = bytes; err == 0 && !rest.empty();) {
    size_t n = std::min<size_t>(rest.size(), 1u << 30);
    uint32_t moved = 0;
    err = pc::FileWrite(f, rest.data(), static_cast<uint32_t>(n), &moved);
    rest.remove_prefix(n);
  }
  // After a failed write the file is dropped unfinished (a replacement
  // leaves the old file), and the reason stays that of the write.
  if (err == 0) err = pc::FileClose(f);
  if (err == 0) return true;
  SayFileFailure(p, io, out.shown, err,
                 stream ? "what was sent before the failure is all that was written" : "nothing was written");
  return false;
}

}  // namespace apps
