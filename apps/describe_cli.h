// voltkeys --describe: press keys on the terminal and see what they run,
// in the map that the other options read (KV.EXE, --exe PATH, --keys FILE).
#pragma once
#include "apps/cmdline.h"

namespace apps {

int DescribeKeysAction(const Program& program, const Parsed& parsed, Io& io);

}  // namespace apps
