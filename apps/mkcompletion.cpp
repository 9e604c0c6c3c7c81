// mkcompletion: prints the shell completion script of voltkeys or voltenv,
// written from the program's own option table; the build runs it.
//   mkcompletion bash|zsh voltkeys|voltenv
#include <cstdio>
#include <string>

#include "apps/completion.h"
#include "apps/options_voltenv.h"
#include "apps/options_voltkeys.h"

int main(int argc, char** argv) {
  const std::string shell = argc == 3 ? argv[1] : "";
  const std::string name = argc == 3 ? argv[2] : "";
  const apps::Program* program = name == "voltkeys"  ? &apps::kVoltkeys
                                 : name == "voltenv" ? &apps::kVoltenv
                                                     : nullptr;
  if ((shell != "bash" && shell != "zsh") || program == nullptr) {
    std::fprintf(stderr, "usage: mkcompletion bash|zsh voltkeys|voltenv\n");
    return base::kTrouble;
  }
  const std::vector<std::string> commands = name == "voltkeys" ? apps::CompletionCommandNames()
                                                               : std::vector<std::string>{};
  const std::string script = shell == "bash" ? apps::BashCompletion(*program, commands)
                                             : apps::ZshCompletion(*program, commands);
  return std::fputs(script.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
