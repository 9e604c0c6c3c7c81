// The help source checked against the key map, and the pages of a compiled
// help file, without writing or showing anything: both give results that
// the command-line options print.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keydata/commands.h"
#include "pc/files.h"

namespace helpc {

// One thing a help source holds that the help would get wrong, or that would
// stop the compile; Line is the source line the layout was handling.
struct HelpFinding {
  uint32_t Line = 0;
  std::string Text;    // CP437
  bool Stops = false;  // the compile would stop here (the others only get the help wrong)
};

struct HelpCheck {
  std::vector<HelpFinding> Findings;  // in the order the layout met them
  // The commands (0 to 219) that have keys and no help section.
  std::vector<int> WithoutSection;
  // The bytes of the help file the compile would write, the index included.
  uint64_t Size = 0;
  // Where the source could not be read to its end (a read error, or more
  // than 4 GiB), the message: no finding of the source, and the compile
  // would stop with it.
  std::string Failure;
};

// Runs the layout pass over the opened source against the command table
// keys as it stands, with a sink that writes nothing but notes what the compile
// would do: key references that come out as "(None)", illegal codes, "@"
// lines without a code, second sections for a command, lines that cannot be
// broken, sections too long for the index.  Where the compile would stop,
// the pass goes on (the "@" line starts no section, the reference is
// dropped, the line is cut at 70), so every finding of the source is seen.
HelpCheck CheckHelpSource(const keydata::CommandSet& keys, pc::DosFile& source);
// The same for the source at a DOS name, opened for reading here.  A source
// that cannot be opened gives the open's DOS error in *open_error, and no
// findings; *open_error is 0 otherwise.  The caller words the failure, since
// only it knows the name as the user gave it.
HelpCheck CheckHelpSourceNamed(const keydata::CommandSet& keys, const std::string& name, int* open_error);

// A compiled help file split as a reader of it would: the sections of the
// index in command order, each in its pages of lines.
struct HelpPage {
  std::vector<std::string> Lines;  // CP437, 0x02 and 0x03 kept
};

struct HelpSection {
  int Code = 0;
  uint32_t Offset = 0;
  uint16_t Length = 0;
  std::vector<HelpPage> Pages;
};

struct HelpFileView {
  std::vector<HelpSection> Sections;
  // What is wrong with the file, each naming the file offset; the part of
  // a section at fault is not read.
  std::vector<std::string> Damage;
};

// Splits the bytes of a help file; code selects one command (0 to 219), or
// -1 for every command with a section.  Reads only within bytes.
HelpFileView ReadHelpFile(std::string_view bytes, int code = -1);
// The same from an open help file, of which only the index and the
// sections it names are read, each of at most 65535 bytes: never more than
// 1320 bytes and one section in memory, whatever the file (/dev/zero).
HelpFileView ReadHelpFile(pc::DosFile& file, int code = -1);
// The same for the help file at a DOS name, opened for reading here, with
// the open's DOS error in *open_error as for CheckHelpSourceNamed.
HelpFileView ReadHelpFileNamed(const std::string& name, int code, int* open_error);
// Whether ReadHelpFile(file) would give a section, found reading no further
// than the first one that reads whole.
bool HasWholeSection(pc::DosFile& file);

}  // namespace helpc
