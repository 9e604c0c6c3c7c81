// compilehelp DIR KEYS: the real help compile of the installer on
// DIR/KV.TXT, with the key table of KEYS, writing DIR/KV.HLP.  KEYS is a
// key list as KV.EXE and the key file hold it (1025 bytes), which the
// installer decodes as cheaply, or else an assignments text (whose reading
// is then part of the time).  compilehelp --floor DIR BYTES: the job's I/O
// alone.  Both print their peak memory.  compilehelp --floor-update DIR
// BYTES: the writes of an update alone.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "console/prompts.h"
#include "console/screen.h"
#include "helpc/helpfile.h"
#include "keydata/commands.h"
#include "keydata/keylist.h"
#include "pc/crt.h"
#include "pc/files.h"
#include "pc/machine.h"
#include "tools/kvexe.h"
#include "tools/setup.h"

namespace {
keydata::KeyList g_list;
keydata::CommandSet g_table;
helpc::CompileSettings g_settings;

// The installer's status line, drawn as keyinst draws it.
struct StatusLine final : helpc::HelpProgress {
  void Started() override { console::ShowStatus("Writing indexed Help file...", console::NormalAttr); }
  void LineCount(uint32_t lines) override {
    console::FastWrite(std::to_string(lines), 1, 30, console::NormalAttr);
  }
  void LaidOut() override { console::NormalScreen(); }
};

int Entry() {
  tools::StartAsInstaller(g_table);
  keydata::DecodeKeyList(g_list, g_table);
  StatusLine status;
  base::Status r = helpc::CompileHelp(g_table, "KV.HLP", helpc::kHelpSource, &status, g_settings);
  if (!r.Ok()) std::fprintf(stderr, "%s\n", r.Message.c_str());
  return r.Ok() ? 0 : 1;
}
}  // namespace

// The floor under any compile, the job's own I/O without its layout: the
// source read whole, then a file of the help file's size written through
// the same replacement (a temporary file, write-out started after each
// mebibyte, fsync, rename over the previous one), in pieces of 1 MiB.
uint32_t g_floor_bytes = 0;
int Floor() {
  std::vector<char> piece(1 << 20, 'x');
  pc::DosFile src;
  if (pc::FileOpen(src, "KV.TXT", pc::OpenMode::Read) != 0) return 1;
  for (uint32_t got = 1; got > 0;)
    if (pc::FileRead(src, piece.data(), static_cast<uint32_t>(piece.size()), &got) != 0) return 1;
  pc::FileClose(src);
  pc::DosFile f;
  if (pc::FileCreate(f, "KV.HLP") != 0) return 1;
  for (uint32_t done = 0; done < g_floor_bytes;) {
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(piece.size()), g_floor_bytes - done);
    uint32_t moved;
    if (pc::FileWrite(f, piece.data(), n, &moved) != 0) return 1;
    done += n;
  }
  return pc::FileClose(f) == 0 ? 0 : 1;
}

// The floor under an update, its own writes without the work: the key
// file (1025 bytes) replaced, the 1024 bytes of KV.EXE's area written
// back in place (the bytes that are there) and flushed, then a help file
// of the given size replaced, each through the one replacement as the
// update writes them.
uint32_t g_update_help_bytes = 0;
int UpdateFloor() {
  std::string exe;
  if (pc::ReadWholeFile("KV.EXE", 1 << 30, &exe) != 0) return 1;
  const size_t at = exe.find("KEYBOARD INSTALLATION AREA");
  if (at == std::string::npos || at + 28 + 1024 > exe.size()) return 1;
  std::string area = exe.substr(at + 28, 1024);
  if (pc::WriteWholeFile("KVKEYF.ILE", area + std::string(1, '\0')) != 0) return 1;
  pc::DosFile f;
  uint32_t moved = 0;
  if (pc::FileOpen(f, "KV.EXE", pc::OpenMode::ReadWrite) != 0 ||
      pc::FileSeek(f, static_cast<uint32_t>(at + 28)) != 0 ||
      pc::FileWrite(f, area.data(), 1024, &moved) != 0 || pc::FileCommit(f) != 0 || pc::FileClose(f) != 0)
    return 1;
  std::vector<char> piece(1 << 20, 'x');
  pc::DosFile help;
  if (pc::FileCreate(help, "KV.HLP") != 0) return 1;
  for (uint32_t done = 0; done < g_update_help_bytes;) {
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(piece.size()), g_update_help_bytes - done);
    if (pc::FileWrite(help, piece.data(), n, &moved) != 0) return 1;
    done += n;
  }
  return pc::FileClose(help) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--floor-update") {
    // compilehelp --floor-update DIR BYTES: DIR/KVKEYF.ILE, DIR/KV.EXE's
    // area and DIR/KV.HLP of BYTES written
    g_update_help_bytes = static_cast<uint32_t>(std::stoul(argv[3]));
    return tools::RunUnattended(argv[2], UpdateFloor);
  }
  if (argc == 4 && std::string(argv[1]) == "--floor") {
    // compilehelp --floor DIR BYTES: DIR/KV.TXT read, DIR/KV.HLP written
    g_floor_bytes = static_cast<uint32_t>(std::stoul(argv[3]));
    int code = tools::RunUnattended(argv[2], Floor);
    tools::ReportPeakMemory();
    return code;
  }
  // compilehelp DIR KEYS [WORKERS [CHUNK]]: WORKERS 0 (the default) as a
  // real run chooses.
  if (argc < 3 || argc > 5) return 2;
  if (argc >= 4) g_settings.Workers = static_cast<unsigned>(std::stoul(argv[3]));
  if (argc >= 5) g_settings.ChunkSize = std::stoul(argv[4]);
  std::ifstream keys(argv[2], std::ios::binary);
  std::stringstream text;
  text << keys.rdbuf();
  std::string error;
  if (text.str().size() == g_list.size()) {
    std::copy_n(text.str().begin(), g_list.size(), g_list.begin());
  } else if (!tools::ParseAssignments(text.str(), &g_list, &error)) {
    return 3;
  }
  int code = tools::RunUnattended(argv[1], Entry);
  tools::ReportPeakMemory();
  return code;
}
