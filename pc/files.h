// DOS files on the host.  Names are DOS names in CP437 (backslashes, any
// case, an optional drive) and are mapped to host paths in one place,
// MapDosName.  Every operation gives a DOS error code, 0 for success.
//
// A file made with FileCreate replaces its namesake only when it is closed
// complete: until then the bytes go to a temporary file in the directory of
// the file replaced, and a program that ends before the close, or a close
// that fails, leaves the old file as it was and no temporary file behind.
// The temporary file has no name at all where the host allows it (O_TMPFILE,
// named by linkat only once complete and flushed), so even a killed program
// leaves none; elsewhere it has a short hidden name, .kvtmp-XXXXXX.  A
// symbolic link is followed and the file it names is replaced, in its own
// directory; the new file gets the old one's owner, group and mode (set-id
// bits only where the owner could be kept).  Where the directory refuses a
// new file for want of permission but the old file may be written, and
// where the old file has other hard links, which a rename would split off,
// the old file is rewritten in place instead, at the close: the new content
// is kept in memory until then.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc {

// DOS error codes as the run-time error report gives them.
enum DosError : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kDiskRead = 100,
  kDiskWrite = 101,
  kFileNotOpen = 103,
};

// An open file is listed in the open_files of the machine that was current
// when it was opened, so that the end of the program can close it.  The
// DosFile owns that entry: destroying an open file closes it, drops an
// unfinished replacement (the old file stays) and takes it off the list, and
// moving one moves the entry with it.
// How a file made with FileCreate takes the place of the old one.
enum class Replacement : uint8_t {
  Unnamed,  // an O_TMPFILE file, linked in and renamed over the old one at the close
  Named,    // a temporary file beside the old one, renamed over it at the close
  InPlace,  // the old file itself, rewritten from `image` at the close
};

struct DosFile {
  int fd = -1;
  bool replacing = false;   // made by FileCreate
  Replacement how = Replacement::Named;
  std::string path;         // host path of the file (for a replacement, the file a link names)
  std::string temp_path;    // the temporary file's name, while it has one
  std::vector<uint8_t> image;  // InPlace: the new content
  size_t image_pos = 0;
  int error = 0;            // first error of buffered writes, reported at the latest on close
  std::vector<uint8_t> wbuf;
  std::vector<uint8_t> rbuf;
  size_t rpos = 0;
  bool read_end = false;
  Machine* owner = nullptr;  // the machine whose open_files holds this file

  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  ~DosFile();
};

// The host path of a DOS name: backslash or slash separate components, a
// drive letter names drive_root when followed by a backslash and the current
// directory otherwise, and a component that does not exist as spelled is
// matched against the directory's entries without regard to case.
std::string MapDosName(std::string_view dos_name);

// Opens an existing file, for reading and writing when write is true.
int FileOpen(DosFile& f, std::string_view dos_name, bool write);
// Creates a file that replaces any file of the same name when it is closed.
int FileCreate(DosFile& f, std::string_view dos_name);
int FileSeek(DosFile& f, uint32_t position);
// Block transfers; *moved tells how many bytes were moved.
int FileRead(DosFile& f, void* buffer, uint32_t count, uint32_t* moved);
int FileWrite(DosFile& f, const void* buffer, uint32_t count, uint32_t* moved);
// Reads the next byte of a text file; at the end of the file it gives 0x1A.
int FileReadByte(DosFile& f, uint8_t* byte);
int FileWriteByte(DosFile& f, uint8_t byte);
// The bytes that text reads would give next, without taking them: *len is
// 0 only at the end of the file.  FileSkip takes n of them.
int FilePeek(DosFile& f, const uint8_t** data, size_t* len);
void FileSkip(DosFile& f, size_t n);
int FileWriteText(DosFile& f, std::string_view text);
// Flushes what was written to the file through to the disk (DOS's commit).
int FileCommit(DosFile& f);
// Whether the file's host name still names the file that is open, and not
// another file renamed into its place or nothing.
bool FileStillNamed(const DosFile& f);
// Closes the file; a replacing file takes the place of the old one here.
int FileClose(DosFile& f);
bool FileIsOpen(const DosFile& f);

// A short reason for the run-time error report.
const char* DosErrorText(int dos_error);

// Closes every file still open at the end of a program; files being
// replaced are dropped, so the old ones stay.
void AbandonOpenFiles(Machine& m);

}  // namespace pc
