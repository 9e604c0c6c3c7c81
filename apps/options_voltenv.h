// The command line of voltenv: its option table and the callable entry that
// the program's main and the tests share.
#pragma once
#include <string>
#include <vector>

#include "apps/cmdline.h"

namespace apps {

extern const Program kVoltenv;

// A whole run of voltenv with args (argv without the program name).
int VoltenvCommandLine(const std::vector<std::string>& args, Io& io);

}  // namespace apps
