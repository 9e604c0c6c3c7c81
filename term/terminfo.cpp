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
  // setupterm makes a new entry current and forgets the old one: free it
  // first, so that a run that switches types holds one entry, not a pile.
  if (cur_term != nullptr) {
    del_curterm(cur_term);
    cur_term = nullptr;
  }
  int error = 0;
  return setupterm(type, fd, &error) == OK;
}

}  // namespace terminfo
