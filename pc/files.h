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
// leaves none; elsewhere it has a short hidden name, .kvtmp-XXXXXX, whose
// letters are the mark of this program (TemporaryNameFor).  The data is
// flushed to the disk before the rename, and the directory after it.  A
// symbolic link is followed and the file it names is replaced, in its own
// directory; the new file gets the old one's owner, group and mode (set-id
// bits only where the owner could be kept, set after the data).  Where the directory refuses a
// new file for want of permission but the old file may be written, and
// where the old file has other hard links, which a rename would split off,
// the old file is rewritten in place instead, at the close: the new content
// is kept in memory until then.
//
// A name that is not a regular file (a character device, a FIFO, a socket,
// or a link to one of them) is never replaced: FileCreate opens it and
// writes to it as it is, for every user, root included, so that /dev/null
// stays a device and a FIFO's reader gets the bytes; /dev/stdout (and the
// like) is the process's own stream as the shell opened it, a file after
// ">>" appended to, not replaced.  An input that cannot
// seek (a pipe, a FIFO, a terminal) is read to its end at the open, into a
// memory file that the reads then take, so that every reader may seek in it
// as in a file; a second open of the same pipe in the same run reads the
// same bytes again.  A stop request that comes while an open, a read or a
// write is blocked (a FIFO without its other end, a slow file system) ends
// the run there, outside a deferred region, as at any safe point.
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

// A rewrite in place that failed, and whose old content could not be put
// back either: the file holds neither.  FileFailureText says so.
constexpr int kNotRestored = -2;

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
  Stream,   // not a regular file (a device, a FIFO, a socket): written as it is, never replaced
};

// Which file a name stands for once links are followed: device and inode.
struct FileId {
  uint64_t dev = 0, ino = 0;
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
  bool operator!=(const FileId& o) const { return !(*this == o); }
};

struct DosFile {
  int fd = -1;
  bool replacing = false;  // made by FileCreate
  Replacement how = Replacement::Named;
  std::string path;            // host path of the file (for a replacement, the file a link names)
  std::string temp_path;       // the temporary file's name, while it has one
  std::vector<uint8_t> image;  // InPlace: the new content
  size_t image_pos = 0;
  uint32_t mode = 0;  // Unnamed, Named: the mode set at the close, after the data
  bool set_mode = false;
  int error = 0;  // first error of buffered writes, reported at the latest on close
  std::vector<uint8_t> wbuf;
  std::vector<uint8_t> rbuf;
  size_t rpos = 0;
  bool read_end = false;
  Machine* owner = nullptr;  // the machine whose open_files holds this file
  FileId id;                 // the file that was opened (for a spooled input, the pipe)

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

// A name given on the command line is a host path, taken as given: no
// drive letter, no backslash as a separator, no matching of letter case.
// TakeAsGiven records such a name for the run of the current machine; from
// then on MapDosName gives it as it is, and a name that begins with its
// directory (the directory part up to its last slash, as where a --exe
// PATH's companions are named) keeps that part as it is and maps only the
// rest as a DOS name.  Every other name is the DOS program's own and is
// mapped as a DOS name.
void TakeAsGiven(std::string_view name);

// Opens an existing file, for reading alone or for reading and writing.
enum class OpenMode { Read, ReadWrite };
int FileOpen(DosFile& f, std::string_view dos_name, OpenMode mode);
// Creates a file that replaces any file of the same name when it is closed.
int FileCreate(DosFile& f, std::string_view dos_name);
int FileSeek(DosFile& f, uint32_t position);
// Block transfers; *moved tells how many bytes were moved.
int FileRead(DosFile& f, void* buffer, uint32_t count, uint32_t* moved);
// Reads at a position without moving the file's own and without touching
// the machine (no fault injection, no count of work, no stop request), so
// that threads other than the program's may read an open file at once;
// a failure gives kDiskRead, and the caller reads again with FileRead to
// report it.
int FileReadAt(const DosFile& f, uint64_t position, void* buffer, uint32_t count, uint32_t* moved);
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
// Starts writing to the disk what has reached a replacement so far, without
// waiting for it, so that the flush of its close has less left to wait for.
// Only a head start: the close still flushes and reports as before.
void FileStartFlush(DosFile& f);
// Whether the file's host name still names the file that is open, and not
// another file renamed into its place or nothing.
bool FileStillNamed(const DosFile& f);
// Closes the file; a replacing file takes the place of the old one here.
int FileClose(DosFile& f);
bool FileIsOpen(const DosFile& f);

// A short reason for the run-time error report.
const char* DosErrorText(int dos_error);

// Closes every file still open at the end of a program; files being
// replaced are dropped, so the old ones stay.  The memory files of inputs
// that could not seek go too.
void AbandonOpenFiles(Machine& m);

// ---- the files of a command line ----

// The file a DOS name stands for, links followed; false when it names
// nothing (or cannot be looked at).
bool FileIdOf(std::string_view dos_name, FileId* id);
// Whether two names stand for the same file (each must exist).
bool SameFile(std::string_view dos_a, std::string_view dos_b);

// Where a name leads as an output, symbolic links followed as FileCreate
// follows them: the file there (when there is one) and the directory that
// holds it, or would hold the new file, with its name in that directory.
// What an output may replace is decided above the file layer; this only
// tells which file and which directory entry a write would meet.
struct NameTarget {
  bool Exists = false;     // a file of any kind is there
  bool Regular = false;    // it is a regular file
  bool Directory = false;  // it is a directory
  bool IsLink = false;     // the name itself is a symbolic link
  uint64_t Links = 0;      // its hard links
  FileId File;             // when Exists
  bool DirExists = false;
  FileId Dir;        // the directory of the file, when DirExists
  std::string Name;  // the file's name in that directory (host, UTF-8)
  // The same of the name itself, before links: the entry a link is.
  bool EntryDirExists = false;
  FileId EntryDir;
  std::string Entry;
};
NameTarget TargetOf(std::string_view dos_name);

// Whether the file is a stream: written in place (not a regular file) or,
// as an input, one that could not seek.
bool FileIsStream(const DosFile& f);
// The size of an open file's content, when it has one (a regular file or a
// spooled input); false for a device.
bool FileSize(const DosFile& f, uint64_t* size);

// Reads what is left of an open file, as a stream, at most limit bytes.
// Gives 0, a DOS error code, or kOverLimit when the file holds more, read
// no further than one block past the limit (/dev/zero ends at once).
constexpr int kOverLimit = -1;
int FileReadAll(DosFile& f, size_t limit, std::string* bytes);
// A whole file read, opened read-only: FileOpen, FileReadAll, FileClose.
int ReadWholeFile(std::string_view dos_name, size_t limit, std::string* bytes);
// A whole file written through the one replacement: FileCreate, the bytes,
// FileClose.  The old file stays unless all of it was written.
int WriteWholeFile(std::string_view dos_name, std::string_view bytes);

// The reason of a failure in words, for messages: the host's own
// (strerror: "Permission denied", "No space left on device") for the last
// failed operation of the current run when there is one, else the DOS
// error's text.  kOverLimit gives "too large".
std::string FileFailureText(int dos_error);
// The errno behind the last failed file operation of the current run (0
// when none, or when the failure was no host error, e.g. a short transfer).
int LastHostError();

// Temporary files of a replacement are named .kvtmp- and six letters or
// digits.  A run that was killed between the link and the rename of one
// (where a SIGKILL cannot be caught) leaves it: these list and remove such
// files, in a host directory, that carry this program's mark (below) and
// are regular files of this user with a single link, last changed before
// `before` (seconds since the epoch), so that a replacement still being
// made by another run is never touched.
bool IsTemporaryName(std::string_view name);
// The mark that only this program makes: the six characters are a hash of
// the file's inode number and of the attempt that named it (of 100), so a
// user's own file of such a name is not ours.  A stale temporary is removed
// only when it carries the mark.
std::string TemporaryNameFor(uint64_t ino, int attempt = 0);
bool IsOurTemporary(std::string_view name, uint64_t ino);
std::vector<std::string> StaleTemporaries(const std::string& host_dir, int64_t before);
// Gives how many were removed.
int RemoveStaleTemporaries(const std::string& host_dir, int64_t before);

}  // namespace pc
