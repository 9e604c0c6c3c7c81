// voltkeys --key-names: every key name that the key texts use, with its
// bytes and the other names and notations read as the same key.
#pragma once
#include <string>

#include "apps/cmdline.h"

namespace apps {

// The list as --key-names prints it (ASCII): a heading, then one line per
// name: NAME, BYTES (hex), ALSO (caret form and aliases).  The man page
// holds the same lines.
std::string KeyNamesText();

int KeyNamesAction(const Program& program, const Parsed& parsed, Io& io);

}  // namespace apps
