// mkkvexe ASSIGNMENTS OUTPUT: builds a KV.EXE for the demo from a text file
// of key assignments.
#include <fstream>
#include <iostream>
#include <sstream>

#include "pc/cp437.h"
#include "pc/files.h"
#include "tools/kvexe.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mkkvexe ASSIGNMENTS OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "mkkvexe: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  keydata::KeyList list;
  std::string error;
  if (!tools::ParseAssignments(text.str(), &list, &error)) {
    std::cerr << "mkkvexe: " << argv[1] << ": " << error << "\n";
    return 1;
  }
  tools::Layout layout;
  layout.marker_offset = 60000;
  layout.tail = 90000;
  std::string exe = tools::MakeExe(layout,
                                   std::string_view(reinterpret_cast<const char*>(list.data()), list.size()));
  // Through the one replacement of the file layer: OUTPUT is replaced only
  // when all of it is on the disk.
  std::string output = argv[2];
  if (!pc::Utf8IsCp437(output)) {
    std::cerr << "mkkvexe: " << output << ": a name of characters of code page 437 only\n";
    return 1;
  }
  if (int err = pc::WriteWholeFile(pc::Utf8ToCp437(output), exe)) {
    std::cerr << "mkkvexe: " << output << ": " << pc::FileFailureText(err) << "\n";
    return 1;
  }
  return 0;
}
