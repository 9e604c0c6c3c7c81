/*
 * Holds the fixed names and listing order of the commands, turns codes into names and typed text
 * into codes, and fills or copies whole tables of records. The command code is the index
 * throughout: into the names, into the folded names that are searched and into each CommandSet, so
 * inserting or moving a name renumbers every command after it. Names are compared only after both
 * sides have been folded the same way. A table gets its names and empty slots first; a default
 * table must have been filled from it before it can be copied back.
 */
#include "keydata/commands.h"

#include <vector>

namespace keydata {

namespace {

// clang-format off
const char* const kNames[kCommandCount] = {
    "Character left", "Character right", "Word left", "Word right", "Line up", "Line down",
    "Scroll up", "Scroll down", "Page down", "Page up",
    "Top of window", "Bottom of window", "Cursor to left side", "Cursor to right side",
    "Top of screen", "Bottom of screen", "Up to equal indent", "Down to equal indent",
    "Go to line", "Go to column",
    "Go to window", "Previous cursor position", "Undo last deletion", "Restore line", "Tab",
    "Insert control char", "New line", "Insert line", "Delete current character",
    "Delete left character",
    "Delete right word", "Delete line right", "Delete line", "Delete Line (no undo)",
    "Find pattern", "Find and replace", "Search and apply macro", "Find next",
    "Invoke DOS shell", "Backward tab",
    "Edit another file", "Abandon file", "Read file into window", "Save and continue edit",
    "Write block to file", "Save and exit to DOS", "Add window", "Resize current window",
    "Save/switch files", "Next window",
    "Show help summary", "Zoom current window", "Begin block", "End block", "Top of block",
    "Bottom of block", "Copy block", "Move block", "Delete block", "Hide block display",
    "Mark current word", "Toggle marker display", "Set marker 0", "Set marker 1",
    "Set marker 2", "Set marker 3", "Set marker 4", "Set marker 5", "Set marker 6",
    "Set marker 7",
    "Set marker 8", "Set marker 9", "Jump marker 0", "Jump marker 1", "Jump marker 2",
    "Jump marker 3", "Jump marker 4", "Jump marker 5", "Jump marker 6", "Jump marker 7",
    "Jump marker 8", "Jump marker 9", "Load macros from disk", "Write macros to disk",
    "Toggle macro record", "Playback macro 1", "Playback macro 2", "Playback macro 3",
    "Playback macro 4", "Playback macro 5",
    "Playback macro 6", "Playback macro 7", "Playback macro 8", "Playback macro 9",
    "Playback scrap", "Playback scrap 1 time", "Playback scrap 2 times",
    "Playback scrap 3 times", "Playback scrap 4 times", "Playback scrap 5 times",
    "Playback scrap 6 times", "Playback scrap 7 times", "Playback scrap 8 times",
    "Playback scrap 9 times", "Show system info", "Show available memory",
    "Toggle insert mode", "Toggle autoindent mode", "Toggle case", "Lower case",
    "Upper case", "Set right margin", "Reformat paragraph", "Toggle word wrap",
    "Set left margin", "Toggle tab line", "Insert undo buffer", "Toggle right justify",
    "Toggle pagination", "Toggle attributes",
    "Centre line", "Set colors", "Save defaults", "Print file", "Flush undo buffer",
    "Draw a box", "Toggle Line drawing", "Log drive/path", "File directory", "Go to page",
    "Set top margin", "Set bottom margin", "Set page length", "Set undo limit",
    "Toggle tab expansion", "Set default extension", "Set tab line", "Set tab size",
    "Save tab line", "Edit tab line",
    "Set temp margin", "Reformat block", "Close window", "Set a marker via menu",
    "Jump to marker by menu", "Playback macro by menu", "Toggle fixed tabs",
    "Temp margin to cursor", "Set support path", "Toggle hi-bit strip",
    "Edit macro", "Write to named file", "Toggle key help", "Previous window",
    "Next sentence", "Previous sentence", "Default tabs", "Show Attributes", "Select bold",
    "Select double",
    "Select underscore", "Select superscript", "Select subscript", "Select compressed",
    "Select italic", "Toggle snow check", "Toggle block cursor", "Toggle 43 line mode",
    "Margin release", "Check spelling",
    "Delete Attributes", "Toggle tab writing", "Toggle compress at wrap",
    "Toggle initial zoom", "Help menu", "Status help", "Cursor help", "Quick movement help",
    "Delete help", "Find/Replace help",
    "File help", "Window help", "Block help", "Text help", "Tab help", "Utility help",
    "Setting help", "Line/Box help", "Macro help", "Print Format help",
    "Function keys", "Activate menus", "Abort command (1 char)", "No action",
    "No action (main)", "Set High bit stripping", "Unset High bit stripping",
    "Expand abbreviation", "Add Binary file and exit", "Display Word count",
    "Extract Binary File", "Command Key", "Find Matching", "Reserved",
    "Add a macro file comment", "Toggle Block Col/Line", "Set Window Read/Only",
    "Set Window Read/Write", "Find next matching word", "Toggle Select On/Off",
    "Move to next paragraph", "Move to previous paragraph", "Toggle out of the TSR",
    "All windows up 1 line", "All windows down 1 line", "Compile the current window",
    "Toggle line drawing mode", "Delete word to left", "Internal Dos Commands", "",
};
// clang-format on

}  // namespace

// The separator shares its value, 193, with a code that is never listed, so a reader of the table
// can tell the two apart. Codes 0 to 218 without 193 and 194 are 217 commands, each here once, and
// 17 separators bring the table to 234 lines. Entries missing from the initializer would become 0
// and list "Character left" again at the end.
constexpr uint8_t S = kSeparator;
// clang-format off
const uint8_t DisplayOrder[kDisplayLines] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, S,
    18, 19, 129, 20, 54, 55, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 62, 63, 64, 65, 66, 67,
    68, 69, 70, 71, 21, 16, 17, 154, 155, 143, 144, S,
    26, 27, 25, 28, 29, 30, 31, 32, 33, S,
    34, 35, 36, 37, S,
    40, 41, 42, 44, 43, 48, 45, 151, S,
    46, 142, 49, 153, 47, 51, S,
    52, 53, 56, 57, 58, 59, 60, S,
    84, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 85, 86, 87, 88, 89, 90, 91, 92, 93, 145,
    150, 82, 83, S,
    106, 107, 113, 117, 172, 114, 111, 140, 147, 168, 120, 108, 109, 110, 112, 141, S,
    115, 61, 118, 119, 152, S,
    38, 127, 104, 105, 128, S,
    133, 148, 135, 121, 165, 166, 167, 134, 171, 149, 195, 196, 173, 122, S,
    24, 39, 146, 139, 136, 138, 137, 156, S,
    123, 130, 131, 132, S,
    158, 159, 160, 161, 162, 163, 164, 157, 170, S,
    174, 50, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, S,
    191, 192, 22, 23, 116, 124, 125, 126, 169, 197, 198, 199, 200, S,
    201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218,
};
// clang-format on

const char* CommandName(int code) { return code >= 0 && code < kCommandCount ? kNames[code] : ""; }

// For a command code the result can be given back to FindCommand: 219 becomes "@219", which is
// read as 219 again. A number outside the table also gets this form, but 220 as "@220" finds
// nothing.
std::string NameOrCode(int code) {
  const char* name = CommandName(code);
  // CommandName gives an empty string, not null, for a code without a name, so looking at the
  // first character is enough.
  if (*name == '\0') return "@" + std::to_string(code);
  return name;
}

namespace {

// A carriage return is no blank here: FoldedName drops it at the ends, where a line read from a
// text may still carry one, but keeps it inside a name.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Trims both ends first, then copies what is left, so "  go \t to line\r" becomes "GO TO LINE".
// Text of nothing but blanks gives an empty string.
std::string FoldedName(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  std::string out;
  for (char c : s) {
    if (IsBlank(c)) {
      // After the trimming the first character is not a blank, so out already holds something when
      // back() is called. A tab is written as a space, which lets a mixed run of tabs and spaces
      // shrink to one.
      if (out.back() != ' ') out += ' ';
    } else {
      out += base::UpCase(c);
    }
  }
  return out;
}

// Tries the text as a number first and as a name only if it is not all digits. "@12", "12" and
// "012" all give 12.
int FindCommand(std::string_view given) {
  std::string want = FoldedName(given);
  // A view into want, which must stay unchanged while digits is in use.
  std::string_view digits = want;
  // A lone "@" is left as it is, so it goes on to the name search and finds nothing.
  if (digits.size() > 1 && digits[0] == '@') digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    int code = 0;
    for (char d : digits) {
      code = code * 10 + (d - '0');
      // Tested after each digit, so code is at most 219 before the next multiplication and a long
      // row of digits cannot overflow it: "2200" already ends at 220.
      if (code >= kCommandCount) return -1;
    }
    return code;
  }
  if (want.empty()) return -1;
  // Folded once, at the first search by name, and kept for the later ones. The language runs this
  // initialization once even if several threads arrive together.
  static const std::vector<std::string> folded = [] {
    std::vector<std::string> v;
    for (int code = 0; code < kCommandCount; ++code) v.push_back(FoldedName(kNames[code]));
    return v;
  }();
  // The empty entry of 219 is passed over, so that code is reached only by its number. If two
  // names folded alike, the lower code would win.
  for (int code = 0; code < kCommandCount; ++code)
    if (!folded[code].empty() && folded[code] == want) return code;
  return -1;
}

// Also clears the Modified and Conflict marks, so any keys the table held before are lost.
void InitCommandTable(CommandSet& table) {
  for (int c = 0; c < kCommandCount; ++c) {
    CommandRecord& r = table[c];
    r.Name.Assign(kNames[c]);
    r.Primary = KeySlot{};
    r.Secondary = KeySlot{};
  }
}

// Copies whole records, marks included: what Modified and Conflict hold now is what a later
// restore brings back.
void TakeDefaults(const CommandSet& table, CommandSet& defaults) {
  for (int c = 0; c < kCommandCount; ++c) defaults[c] = table[c];
}

// Overwrites names, keys and marks alike, so changes made since the defaults were taken are gone.
// FindConflicts then sees the Modified marks of that earlier moment when it chooses which commands
// to compare.
void RestoreDefaults(CommandSet& table, const CommandSet& defaults) {
  for (int c = 0; c < kCommandCount; ++c) table[c] = defaults[c];
}

}  // namespace keydata
