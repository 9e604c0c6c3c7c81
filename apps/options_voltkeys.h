// The command line of voltkeys: its option table and the callable entry that
// the program's main and the tests share.
#pragma once
#include <string>
#include <vector>

#include "apps/cmdline.h"

namespace apps {

extern const Program kVoltkeys;

// A whole run of voltkeys with args (argv without the program name).
int VoltkeysCommandLine(const std::vector<std::string>& args, Io& io);

}  // namespace apps
