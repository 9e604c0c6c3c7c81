// Shell completion scripts, written from a program's option table, so that
// they name exactly the options the parser takes.  What an option's value
// completes to follows from the value's name in the table: FILE, PATH,
// OTHER and SOURCE complete file names, COMMAND the editor's command names,
// a name of the form a|b|c its words; any other value (KEYS, LIST) is free
// text.
#pragma once
#include <string>
#include <vector>

#include "apps/cmdline.h"

namespace apps {

// The script for bash: a completion function and its `complete` line.
// commands: the names that complete a COMMAND value.
std::string BashCompletion(const Program& program, const std::vector<std::string>& commands);
// The script for zsh's completion system (#compdef, _arguments).
std::string ZshCompletion(const Program& program, const std::vector<std::string>& commands);
// The editor's command names, in code order, each once.
std::vector<std::string> CompletionCommandNames();

}  // namespace apps
