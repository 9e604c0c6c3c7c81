// The terminfo database, asked apart from the screen library's start.  In a
// namespace of its own: <term.h>, which the lookup needs, declares a struct
// named term, and the two cannot meet in one file.
#pragma once

namespace terminfo {

// Whether terminfo describes the terminal type (null: $TERM) for the file
// descriptor.  Nothing stays allocated either way.
bool TypeKnown(const char* type, int fd);
// Makes the entry of the type the one in force for capability lookups
// (tigetstr), as the screen library's start does; false when the type is
// not known.
bool Use(const char* type, int fd);

}  // namespace terminfo
