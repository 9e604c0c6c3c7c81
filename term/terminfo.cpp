#include "term/terminfo.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace terminfo {

bool TypeKnown(const char* type, int fd) {
  int error = 0;
  if (setupterm(type, fd, &error) != OK) return false;
  del_curterm(cur_term);
  cur_term = nullptr;
  return true;
}

bool Use(const char* type, int fd) {
  // The entry in force before is let go: each setupterm allocates one.
  if (cur_term != nullptr) del_curterm(cur_term);
  cur_term = nullptr;
  int error = 0;
  return setupterm(type, fd, &error) == OK;
}

}  // namespace terminfo
