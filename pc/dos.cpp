// DOS services: interrupt 21h, as far as the programs use it.
#include "pc/machine.h"

namespace pc {

void Int21(Regs& r) {
  Machine& m = M();
  if (r.ax == 0x3300) {  // get extended Ctrl-Break checking
    r.dx = static_cast<uint16_t>((r.dx & 0xFF00) | m.break_check);
  } else if (r.ax == 0x3301) {  // set it
    m.break_check = r.dl() & 1;
  } else if (r.ah() == 0x4C) {  // terminate with a return code
    Halt(r.al());
  }
}

}  // namespace pc
