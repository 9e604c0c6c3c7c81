// voltkeys --free [PREFIX] [--enhanced] [--json]: the keystrokes of the PC
// keyboard that no command uses, alone or after PREFIX (keydata/freekeys.h),
// by layer.
#pragma once
#include "apps/cmdline.h"

namespace apps {

int FreeKeysAction(const Program& program, const Parsed& parsed, Io& io);

}  // namespace apps
