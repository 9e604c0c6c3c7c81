// The option menu of VOLTENV, its entry fields and its help pages.
#pragma once
#include <cstdint>

namespace envcfg {

[[noreturn]] void RunOptionMenu();
void DrawOptionMenu();
const char* SwitchText(uint8_t on);
void ShowOptionHelp();

// The whole program on the current machine; gives the exit code.
int VoltenvMain();

}  // namespace envcfg
