// The update run that KvExeWriteErrors starts under strace: the installer,
// headless, in the directory given, answering its two questions N, leaving
// the list without a listing and updating.  Its exit code and message line
// go to result.txt in that directory.
#include <cstdio>
#include <string>

#include "keyinst/installer.h"
#include "tests/harness.h"

using namespace testing_kv;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: updaterun DIRECTORY KEYS\n");
    return 2;
  }
  const std::string dir = argv[1];
  RunResult r;
  r.h.Press(argv[2]);
  RunIn(r, keyinst::VoltkeysMain, dir);
  // The message line is the screen's row 2, without its trailing blanks.
  std::string message = term::RowBytes(r.m, 2);
  while (!message.empty() && message.back() == ' ') message.pop_back();
  WriteFile(dir + "/result.txt", std::to_string(r.code) + "\n" + message);
  return 0;
}
