// The standard descriptors of a process that starts with one of them
// closed (a shell's 2>&- or >&-).
#pragma once

namespace term {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later becomes its standard input, output or
// error (and its messages land in KV.EXE).  To be called first in main,
// before anything is opened.  Gives false when a closed descriptor could
// not be filled; the program should then end at once.
bool FillStandardDescriptors();

}  // namespace term
