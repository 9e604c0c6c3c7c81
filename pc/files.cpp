#include "pc/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "pc/cp437.h"

namespace pc {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

enum class Dir { Open, Read, Write };

int DosErrorOf(int err, Dir dir) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskWrite;
    default: break;
  }
  if (dir == Dir::Read) return kDiskRead;
  if (dir == Dir::Write) return kDiskWrite;
  return kAccessDenied;
}

// The host error a DOS error stands for, for an injected fault.
int HostErrorOf(int dos_error) {
  switch (dos_error) {
    case kFileNotFound: return ENOENT;
    case kPathNotFound: return ENOTDIR;
    case kTooManyFiles: return EMFILE;
    case kAccessDenied: return EACCES;
    case kInvalidHandle: return EBADF;
    case kDiskWrite: return ENOSPC;
    default: return EIO;
  }
}

// The reason of the last failure of file operations outside a program run
// (a tool that uses the file layer alone).
int g_last_errno_outside = 0;

int& LastErrnoSlot() {
  Machine* m = CurrentMachine();
  return m ? m->last_errno : g_last_errno_outside;
}

// Keeps the host's reason of a failure for the messages; gives its DOS error.
int HostFail(int err, Dir dir) {
  LastErrnoSlot() = err;
  return DosErrorOf(err, dir);
}

// Counts one file operation; gives the DOS error of an injected fault, or 0.
int Fault() {
  Machine* m = CurrentMachine();
  if (m == nullptr) return 0;
  ++m->file_ops;
  if (m->fault.fail_at != m->file_ops || m->fault.short_transfer) return 0;
  m->last_errno = HostErrorOf(m->fault.dos_error);
  return m->fault.dos_error;
}

// A failure that is no host error (a short transfer): no reason in words.
int Fail(int dos_error) {
  LastErrnoSlot() = 0;
  return dos_error;
}

// A call that a signal interrupted: a stop request that came meanwhile ends
// the run here (outside a deferred region); otherwise the call is made again.
void Interrupted() { SafePoint(); }

// Closes a descriptor on every way out of a scope, a halt included, unless
// released.
struct FdGuard {
  int fd;
  explicit FdGuard(int d) : fd(d) {}
  ~FdGuard() {
    if (fd >= 0) close(fd);
  }
  int Release() {
    int d = fd;
    fd = -1;
    return d;
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
};

// open(2), again after each interruption; -1 with errno on failure.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    Interrupted();
  }
}

// read(2) that passes a safe point when a signal interrupts it, so that a
// stop request ends a run blocked in a read of a pipe or a slow file.
ssize_t ReadRetrying(int fd, void* buffer, size_t count) {
  for (;;) {
    ssize_t r = read(fd, buffer, count);
    if (r >= 0 || errno != EINTR) return r;
    Interrupted();
  }
}

// A connection to the stream socket that path names, to write to.
int ConnectSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  while (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) {
      FdGuard g(fd);
      Interrupted();
      g.Release();
      continue;
    }
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

FileId IdOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool ShortTransferNow() {
  Machine* m = CurrentMachine();
  return m && m->fault.short_transfer && m->fault.fail_at == m->file_ops;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals want when case is ignored, or want.
std::string MatchComponent(const std::string& dir, const std::string& want) {
  if (want == "." || want == ".." || Exists(dir + "/" + want)) return want;
  std::string found = want;
  if (DIR* d = opendir(dir.empty() ? "/" : dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, want.c_str()) == 0) {
        found = e->d_name;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

void Register(DosFile& f) {
  f.owner = CurrentMachine();
  if (f.owner != nullptr) f.owner->open_files.push_back(&f);
}

void Unregister(DosFile& f) {
  if (f.owner != nullptr) {
    auto& v = f.owner->open_files;
    v.erase(std::remove(v.begin(), v.end(), &f), v.end());
    f.owner = nullptr;
  }
}

void Reset(DosFile& f) {
  f.fd = -1;
  f.replacing = false;
  f.how = Replacement::Named;
  f.path.clear();
  f.temp_path.clear();
  f.image.clear();
  f.image.shrink_to_fit();
  f.image_pos = 0;
  f.mode = 0;
  f.set_mode = false;
  f.error = 0;
  f.wbuf.clear();
  f.rbuf.clear();
  f.rpos = 0;
  f.read_end = false;
  f.id = FileId{};
}

int WriteAll(int fd, const uint8_t* p, size_t n, size_t* done) {
  *done = 0;
  while (*done < n) {
    ssize_t w = write(fd, p + *done, n - *done);
    if (w < 0) {
      if (errno == EINTR) {
        Interrupted();
        continue;
      }
      return HostFail(errno, Dir::Write);
    }
    if (w == 0) return Fail(kDiskWrite);
    *done += static_cast<size_t>(w);
    // A write to a pipe that a signal interrupted gives what it moved so far.
    if (*done < n) Interrupted();
  }
  return 0;
}

// Starts the kernel's write-out of the temporary file a mebibyte at a time,
// as each one is complete, so that the fsync at the close finds little left
// to wait for while the program still works on the rest.  Only a hint: the
// fsync still reports every failure.  just_written bytes have just been
// written ending at the file's position.
void StartWriteOut(int fd, size_t just_written) {
#ifdef SYNC_FILE_RANGE_WRITE
  constexpr off_t kStep = 1 << 20;
  off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0) return;
  off_t before = end - static_cast<off_t>(just_written);
  if (end / kStep == before / kStep) return;
  off_t from = before / kStep * kStep, upto = end / kStep * kStep;
  (void)sync_file_range(fd, from, upto - from, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)just_written;
#endif
}

// Sends n bytes of a replacing file to its temporary file, or, for a rewrite
// in place, into the new content kept in memory.  One file operation.
int Send(DosFile& f, const uint8_t* p, size_t count) {
  if (f.error) return f.error;
  int err = Fault();
  size_t n = count;
  if (ShortTransferNow()) n /= 2;
  size_t done = 0;
  if (!err && f.how == Replacement::InPlace) {
    if (f.image.size() < f.image_pos + n) f.image.resize(f.image_pos + n);
    std::copy_n(p, n, f.image.data() + f.image_pos);
    f.image_pos += n;
    done = n;
  } else if (!err) {
    err = WriteAll(f.fd, p, n, &done);
    if (!err && done >= kBufferSize / 2 && f.how != Replacement::Stream) StartWriteOut(f.fd, done);
  }
  if (!err && done < count) err = Fail(kDiskWrite);
  if (err) f.error = err;
  CountWork(done);
  return err;
}

// Sends the buffered bytes of a replacing file.
int Flush(DosFile& f) {
  if (f.wbuf.empty() || f.error) {
    f.wbuf.clear();
    return f.error;
  }
  int err = Send(f, f.wbuf.data(), f.wbuf.size());
  f.wbuf.clear();
  return err;
}

void DropTemp(DosFile& f) {
  if (f.fd >= 0) close(f.fd);
  if (!f.temp_path.empty()) unlink(f.temp_path.c_str());
}

// Closes an open file without finishing it: a replacement is dropped and
// the old file stays.
void Discard(DosFile& f) {
  Unregister(f);
  if (f.replacing) {
    DropTemp(f);
  } else if (f.fd >= 0) {
    close(f.fd);
  }
  Reset(f);
}

void TakeOver(DosFile& to, DosFile& from) {
  to.fd = from.fd;
  to.replacing = from.replacing;
  to.path = std::move(from.path);
  to.temp_path = std::move(from.temp_path);
  to.how = from.how;
  to.image = std::move(from.image);
  to.image_pos = from.image_pos;
  to.mode = from.mode;
  to.set_mode = from.set_mode;
  to.error = from.error;
  to.wbuf = std::move(from.wbuf);
  to.rbuf = std::move(from.rbuf);
  to.rpos = from.rpos;
  to.read_end = from.read_end;
  to.id = from.id;
  to.owner = from.owner;
  if (to.owner != nullptr) std::replace(to.owner->open_files.begin(), to.owner->open_files.end(), &from, &to);
  from.owner = nullptr;
  Reset(from);
}


std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// The file that path names once symbolic links are followed.  A dangling
// link gives the path it points to; a loop gives up after 40 links, and the
// create then fails as the host reports.
std::string ResolveLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(PATH_MAX);
    ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return p;
    std::string target(buf.data(), static_cast<size_t>(n));
    p = target[0] == '/' ? target : DirOf(p) + "/" + target;
  }
  return p;
}

// The mark of a temporary file: its six letters or digits are a hash of
// its inode number and of the attempt that named it, so that a file that
// merely has such a name (a user's own .kvtmp-abcdef) is told from ours.
constexpr int kTempAttempts = 100;

std::string TempNameIn(const std::string& dir, uint64_t ino, int attempt) {
  return dir + "/" + TemporaryNameFor(ino, attempt);
}

// Gives the unnamed temporary file a name in dir, once it is complete.
int LinkUnnamed(DosFile& f) {
  std::string proc = "/proc/self/fd/" + std::to_string(f.fd);
  struct stat st;
  if (fstat(f.fd, &st) != 0) return HostFail(errno, Dir::Write);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string name = TempNameIn(DirOf(f.path), static_cast<uint64_t>(st.st_ino), attempt);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      f.temp_path = name;
      return 0;
    }
    if (errno != EEXIST) return HostFail(errno, Dir::Write);
  }
  return HostFail(EEXIST, Dir::Write);
}

// pwrite(2) of all n bytes at offset at, again after each interruption.
int WriteAllAt(int fd, const uint8_t* p, size_t n, size_t at) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = pwrite(fd, p + done, n - done, static_cast<off_t>(at + done));
    if (w < 0) {
      if (errno == EINTR) {
        Interrupted();
        continue;
      }
      return HostFail(errno, Dir::Write);
    }
    if (w == 0) return Fail(kDiskWrite);
    done += static_cast<size_t>(w);
  }
  return 0;
}

// Writes all of the new content at offset 0 of the old file, cuts the file
// to its length and flushes it to the disk, checking every step.  The old
// content is read first; a rewrite that fails puts it back (its blocks are
// still the file's, so the old bytes fit where a growth did not), and when
// even that fails, the error is kNotRestored: the file is damaged.
int RewriteInPlace(DosFile& f) {
  struct stat st;
  if (fstat(f.fd, &st) != 0) return HostFail(errno, Dir::Write);
  std::vector<uint8_t> old(static_cast<size_t>(st.st_size));
  {
    // The rewrite's descriptor is for writing only: the old bytes are read
    // through a descriptor of their own.
    int rd = OpenRetrying("/proc/self/fd/" + std::to_string(f.fd), O_RDONLY | O_CLOEXEC);
    if (rd < 0) rd = OpenRetrying(f.path, O_RDONLY | O_CLOEXEC);
    if (rd < 0) return HostFail(errno, Dir::Write);
    FdGuard guard(rd);
    size_t got = 0;
    while (got < old.size()) {
      ssize_t r = pread(rd, old.data() + got, old.size() - got, static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return r < 0 ? HostFail(errno, Dir::Read) : Fail(kDiskRead);
      got += static_cast<size_t>(r);
    }
  }
  int err = WriteAllAt(f.fd, f.image.data(), f.image.size(), 0);
  if (!err && ftruncate(f.fd, static_cast<off_t>(f.image.size())) != 0) err = HostFail(errno, Dir::Write);
  // A write by a user other than root cleared the set-id bits: the owner
  // (the one who may) sets them again.
  struct stat now;
  if (!err && fstat(f.fd, &now) == 0 && (now.st_mode & 07777) != (st.st_mode & 07777))
    (void)fchmod(f.fd, st.st_mode & 07777);
  if (!err && fsync(f.fd) != 0) err = HostFail(errno, Dir::Write);
  if (!err) return 0;
  int reason = LastErrnoSlot();
  bool back = WriteAllAt(f.fd, old.data(), old.size(), 0) == 0 &&
              ftruncate(f.fd, static_cast<off_t>(old.size())) == 0 && fsync(f.fd) == 0;
  LastErrnoSlot() = reason;
  return back ? err : kNotRestored;
}

bool DeniedForWantOfPermission(int err) { return err == EACCES || err == EPERM; }

// Opens the new content's file for a replacement of path (in dir): an
// unnamed file where the host allows it, otherwise a named one.  Gives 0, or
// the errno of the failure.
int OpenTemporary(DosFile& f, const std::string& dir) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // linkat needs /proc to name the file; without it, a named one.
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (access(proc.c_str(), F_OK) == 0) {
      f.fd = fd;
      f.how = Replacement::Unnamed;
      return 0;
    }
    close(fd);
  } else if (DeniedForWantOfPermission(errno) || errno == ENOSPC || errno == EDQUOT || errno == EROFS ||
             errno == EIO) {
    return errno;
  }
  std::string temp = dir + "/.kvtmp-XXXXXX";
  std::vector<char> tmpl(temp.begin(), temp.end());
  tmpl.push_back('\0');
  fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  f.fd = fd;
  f.how = Replacement::Named;
  f.temp_path = tmpl.data();
  // Given its mark at once: a second name for it, then the first dropped.
  // A file system without hard links keeps the first name, unmarked: a
  // killed run then leaves a file that no later run removes.
  struct stat st;
  if (fstat(fd, &st) == 0) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
      std::string marked = TempNameIn(dir, static_cast<uint64_t>(st.st_ino), attempt);
      if (link(f.temp_path.c_str(), marked.c_str()) == 0) {
        unlink(f.temp_path.c_str());
        f.temp_path = marked;
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  return 0;
}

// The new file takes the old one's owner and group where the host lets it,
// and its mode; a set-id bit stays only where its owner (or group) could be
// kept, so that no set-id file is made for someone who did not own one.
// The mode is set at the close, after the data: a write by a user other
// than root clears the set-id bits of the file written.
void TakeOwnership(DosFile& f, const struct stat& old) {
  if (fchown(f.fd, old.st_uid, old.st_gid) != 0) (void)!fchown(f.fd, static_cast<uid_t>(-1), old.st_gid);
  mode_t mode = old.st_mode & 07777;
  struct stat now;
  if (fstat(f.fd, &now) != 0) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  } else {
    if (now.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  }
  f.mode = mode;
  f.set_mode = true;
}

// The directory that holds path flushed to the disk, so that a rename in it
// survives a power cut.  A file system that cannot flush a directory
// (EINVAL) has nothing more to do, nor has a run that may write in the
// directory but not read it (EACCES): the rename is made, and cannot be
// undone.
int SyncDirectoryOf(const std::string& path) {
  int fd = OpenRetrying(DirOf(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) return 0;
  if (fd < 0) return HostFail(errno, Dir::Write);
  int err = 0;
  if (fsync(fd) != 0 && errno != EINVAL) err = HostFail(errno, Dir::Write);
  close(fd);
  return err;
}

}  // namespace

DosFile::DosFile(DosFile&& other) noexcept { TakeOver(*this, other); }

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    Discard(*this);
    TakeOver(*this, other);
  }
  return *this;
}

DosFile::~DosFile() {
  if (fd >= 0 || owner != nullptr) Discard(*this);
}

const char* DosErrorText(int dos_error) {
  switch (dos_error) {
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyFiles: return "too many open files";
    case kAccessDenied: return "file access denied";
    case kInvalidHandle: return "invalid file handle";
    case kDiskRead: return "disk read error";
    case kDiskWrite: return "disk write error";
    case kFileNotOpen: return "file not open";
    default: return "I/O error";
  }
}

void TakeAsGiven(std::string_view name) {
  if (Machine* m = CurrentMachine()) m->given_names.emplace_back(name);
}

std::string MapDosName(std::string_view dos_name) {
  Machine* m = CurrentMachine();
  std::string cwd = m ? m->cwd : ".";
  std::string root = m ? m->drive_root : "/";
  // A host path given on the command line, as it is, relative to the
  // current directory; or the part of a name that is a given path's
  // directory, with the rest mapped from there.
  auto as_given = [&cwd](std::string_view given) {
    std::string path = Cp437ToUtf8(given);
    if (path.empty() || path[0] == '/') return path;
    return cwd + "/" + path;
  };
  std::string base = cwd;
  size_t i = 0;
  size_t longest = 0;
  bool given_dir = false;
  if (m != nullptr) {
    for (const std::string& given : m->given_names) {
      if (dos_name == given) return as_given(given);
      size_t slash = given.find_last_of('/');
      if (slash == std::string::npos || slash + 1 <= longest) continue;
      if (dos_name.size() > slash + 1 &&
          dos_name.substr(0, slash + 1) == std::string_view(given).substr(0, slash + 1)) {
        longest = slash + 1;
        given_dir = true;
      }
    }
  }
  std::string name = Cp437ToUtf8(dos_name.substr(longest));
  if (given_dir) {
    base = as_given(dos_name.substr(0, longest));
    if (base.empty()) base = "/";
  } else {
    if (name.size() >= 2 && name[1] == ':' && isalpha(static_cast<unsigned char>(name[0]))) i = 2;
    if (i < name.size() && (name[i] == '\\' || name[i] == '/')) {
      base = root;
      ++i;
    }
  }
  std::string path = base;
  while (!path.empty() && path.size() > 1 && path.back() == '/') path.pop_back();
  while (i <= name.size()) {
    size_t j = name.find_first_of("\\/", i);
    if (j == std::string::npos) j = name.size();
    std::string comp = name.substr(i, j - i);
    if (!comp.empty()) {
      comp = MatchComponent(path, comp);
      path = (path == "/") ? "/" + comp : path + "/" + comp;
    }
    i = j + 1;
  }
  return path;
}

bool FileIsOpen(const DosFile& f) { return f.fd >= 0; }

namespace {

// The most that an input which cannot seek is read into memory.
constexpr size_t kSpoolLimit = 64u << 20;

// A descriptor of its own (its own file position) on a memory file.
int ReopenSpool(int spool_fd) {
  std::string proc = "/proc/self/fd/" + std::to_string(spool_fd);
  int fd = open(proc.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return fd;
  fd = fcntl(spool_fd, F_DUPFD_CLOEXEC, 0);  // without /proc: shares the position
  if (fd >= 0) lseek(fd, 0, SEEK_SET);
  return fd;
}

// The memory file that an input which cannot seek was read into earlier in
// the run, or -1.
int SpoolOf(FileId id) {
  if (Machine* m = CurrentMachine())
    for (const Machine::Spool& sp : m->spools)
      if (sp.dev == id.dev && sp.ino == id.ino) return sp.fd;
  return -1;
}

// A descriptor on the file that one of the process's own standard streams
// (0, 1, 2) is, when id is that file, else -1.  A pipe named through
// /dev/stdin or /proc/self/fd/0 is then the pipe itself, not a new open of
// it, which would wait for a writer that may be gone.
int StandardStreamOf(FileId id, bool write) {
  static const int kOutputs[] = {1, 2}, kInputs[] = {0};
  const int* fds = write ? kOutputs : kInputs;
  int count = write ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    int fd = fds[i];
    struct stat st;
    if (fstat(fd, &st) == 0 && IdOf(st) == id) return fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  return -1;
}

// Puts the whole of an input that cannot seek into a memory file and reads
// from that instead.  Gives 0 or a DOS error.
int Spool(DosFile& f) {
  Machine* m = CurrentMachine();
  FdGuard spool(memfd_create("kv-input", MFD_CLOEXEC));
  if (spool.fd < 0) return HostFail(errno, Dir::Read);
  std::vector<uint8_t> block(kBufferSize);
  size_t total = 0;
  for (;;) {
    ssize_t r = ReadRetrying(f.fd, block.data(), block.size());
    if (r < 0) return HostFail(errno, Dir::Read);
    if (r == 0) break;
    total += static_cast<size_t>(r);
    if (total > kSpoolLimit) return HostFail(EFBIG, Dir::Read);
    size_t done = 0;
    if (int err = WriteAll(spool.fd, block.data(), static_cast<size_t>(r), &done)) return err;
    CountWork(static_cast<size_t>(r));
  }
  if (lseek(spool.fd, 0, SEEK_SET) != 0) return HostFail(errno, Dir::Read);
  int reader = spool.fd;
  if (m != nullptr) {
    reader = ReopenSpool(spool.fd);
    if (reader < 0) return HostFail(errno, Dir::Read);
    m->spools.push_back({f.id.dev, f.id.ino, spool.Release()});
  } else {
    spool.Release();
  }
  close(f.fd);
  f.fd = reader;
  return 0;
}

}  // namespace

int FileOpen(DosFile& f, std::string_view dos_name, OpenMode mode) {
  const bool write = mode == OpenMode::ReadWrite;
  Discard(f);
  if (int err = Fault()) return err;
  std::string path = MapDosName(dos_name);
  struct stat st;
  bool there = stat(path.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) return HostFail(EISDIR, Dir::Open);
  int fd = -1;
  if (there && !write && !S_ISREG(st.st_mode)) {
    // A pipe read earlier in the run, or the process's standard input.
    if (int spool = SpoolOf(IdOf(st)); spool >= 0) {
      fd = ReopenSpool(spool);
      if (fd < 0) return HostFail(errno, Dir::Open);
    } else {
      fd = StandardStreamOf(IdOf(st), false);
    }
  }
  // A stop request that came just before a blocking open (a FIFO) is seen.
  if (fd < 0 && there && S_ISFIFO(st.st_mode)) SafePoint();
  if (fd < 0) fd = OpenRetrying(path, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    int err = HostFail(e, Dir::Open);
    if (err == kFileNotFound) {
      std::string parent = path.substr(0, path.find_last_of('/'));
      if (!parent.empty() && !Exists(parent)) err = kPathNotFound;
    }
    return err;
  }
  f.fd = fd;
  f.path = path;
  if (there) f.id = IdOf(st);
  else if (fstat(fd, &st) == 0) f.id = IdOf(st);
  Register(f);
  if (!write && SpoolOf(f.id) < 0 && lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE) {
    if (int err = Spool(f)) {
      Discard(f);
      return err;
    }
  }
  return 0;
}

int FileCreate(DosFile& f, std::string_view dos_name) {
  Discard(f);
  if (int err = Fault()) return err;
  std::string named = MapDosName(dos_name);
  struct stat st;
  bool there = stat(named.c_str(), &st) == 0;
  // A name of the process's own output (/dev/stdout) is that stream, as
  // the shell opened it (appending after ">>"), even where it is a file.
  bool own_stream = named == "/dev/stdout" || named == "/dev/stderr" || named == "/dev/fd/1" ||
                    named == "/dev/fd/2" || named == "/proc/self/fd/1" || named == "/proc/self/fd/2";
  int fd = there ? StandardStreamOf(IdOf(st), true) : -1;
  if (fd >= 0 && S_ISREG(st.st_mode) && !own_stream) {
    close(fd);  // a regular file by its own name is replaced, whoever has it open
    fd = -1;
  }
  // A device, a FIFO or a socket (or a link to one) is written as it is.
  if (fd >= 0 || (there && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    if (fd < 0 && S_ISFIFO(st.st_mode)) SafePoint();
    if (fd < 0)
      fd = S_ISSOCK(st.st_mode) ? ConnectSocket(named) : OpenRetrying(named, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return HostFail(errno, Dir::Open);
    f.fd = fd;
    f.how = Replacement::Stream;
    f.replacing = true;
    f.path = named;
    f.id = IdOf(st);
    Register(f);
    return 0;
  }
  std::string path = ResolveLinks(named);
  bool existed = stat(path.c_str(), &st) == 0;
  std::string dir = DirOf(path);
  if (existed) {
    // DOS refuses to replace a directory or a read-only file.
    if (S_ISDIR(st.st_mode)) return HostFail(EISDIR, Dir::Open);
    if (access(path.c_str(), W_OK) != 0) return HostFail(errno, Dir::Open);
  }
  struct stat dst;
  if (stat(dir.c_str(), &dst) != 0) {
    HostFail(errno, Dir::Open);
    return kPathNotFound;
  }
  if (!S_ISDIR(dst.st_mode)) return HostFail(ENOTDIR, Dir::Open);
  bool in_place = existed && st.st_nlink > 1;
  if (!in_place) {
    int err = OpenTemporary(f, dir);
    if (err != 0) {
      if (!(existed && DeniedForWantOfPermission(err))) return HostFail(err, Dir::Open);
      in_place = true;  // the directory takes no new file, the file itself may be written
    }
  }
  if (in_place) {
    int fd = OpenRetrying(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return HostFail(errno, Dir::Open);
    f.fd = fd;
    f.how = Replacement::InPlace;
  } else if (existed) {
    TakeOwnership(f, st);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    f.mode = 0666 & ~mask;
    f.set_mode = true;
  }
  if (existed) f.id = IdOf(st);
  f.replacing = true;
  f.path = path;
  Register(f);
  return 0;
}

int FileSeek(DosFile& f, uint32_t position) {
  if (f.fd < 0) return kFileNotOpen;
  if (int err = Fault()) return err;
  if (f.replacing) {
    if (int err = Flush(f)) return err;
    if (f.how == Replacement::InPlace) {
      f.image_pos = position;
      return 0;
    }
  }
  f.rbuf.clear();
  f.rpos = 0;
  f.read_end = false;
  if (lseek(f.fd, static_cast<off_t>(position), SEEK_SET) < 0) return HostFail(errno, Dir::Read);
  return 0;
}

int FileRead(DosFile& f, void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (f.fd < 0) return kFileNotOpen;
  if (int err = Fault()) return err;
  if (ShortTransferNow()) count /= 2;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (*moved < count) {
    ssize_t r = ReadRetrying(f.fd, p + *moved, count - *moved);
    if (r < 0) return HostFail(errno, Dir::Read);
    if (r == 0) break;
    *moved += static_cast<uint32_t>(r);
  }
  CountWork(*moved);
  return 0;
}

int FileReadAt(const DosFile& f, uint64_t position, void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (f.fd < 0) return kFileNotOpen;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (*moved < count) {
    ssize_t r = pread(f.fd, p + *moved, count - *moved, static_cast<off_t>(position + *moved));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kDiskRead;
    if (r == 0) break;
    *moved += static_cast<uint32_t>(r);
  }
  return 0;
}

int FileWrite(DosFile& f, const void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (f.fd < 0) return kFileNotOpen;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  if (f.replacing) {
    if (f.error) return f.error;
    // A block of half the buffer or more goes out from where it lies, not
    // copied through the buffer first.
    if (count >= kBufferSize / 2) {
      if (int err = Flush(f)) return err;
      *moved = count;
      return Send(f, p, count);
    }
    f.wbuf.insert(f.wbuf.end(), p, p + count);
    *moved = count;
    if (f.wbuf.size() >= kBufferSize) return Flush(f);
    return 0;
  }
  if (int err = Fault()) return err;
  if (ShortTransferNow()) count /= 2;
  size_t done = 0;
  int err = WriteAll(f.fd, p, count, &done);
  *moved = static_cast<uint32_t>(done);
  CountWork(done);
  return err;
}

int FilePeek(DosFile& f, const uint8_t** data, size_t* len) {
  *data = nullptr;
  *len = 0;
  if (f.fd < 0) return kFileNotOpen;
  if (f.rpos >= f.rbuf.size()) {
    if (f.read_end) return 0;
    f.rbuf.resize(kBufferSize);
    uint32_t got = 0;
    int err = FileRead(f, f.rbuf.data(), static_cast<uint32_t>(f.rbuf.size()), &got);
    f.rbuf.resize(got);
    f.rpos = 0;
    if (err || got == 0) {
      f.read_end = true;
      return err;
    }
  }
  *data = f.rbuf.data() + f.rpos;
  *len = f.rbuf.size() - f.rpos;
  return 0;
}

void FileSkip(DosFile& f, size_t n) { f.rpos = std::min(f.rbuf.size(), f.rpos + n); }

int FileReadByte(DosFile& f, uint8_t* byte) {
  *byte = 0x1A;
  const uint8_t* data;
  size_t len;
  int err = FilePeek(f, &data, &len);
  if (err || len == 0) return err;
  *byte = data[0];
  ++f.rpos;
  return 0;
}

int FileWriteByte(DosFile& f, uint8_t byte) {
  uint32_t moved;
  return FileWrite(f, &byte, 1, &moved);
}

int FileWriteText(DosFile& f, std::string_view text) {
  uint32_t moved;
  int err = FileWrite(f, text.data(), static_cast<uint32_t>(text.size()), &moved);
  if (!err && moved != text.size()) err = kDiskWrite;
  return err;
}

int FileCommit(DosFile& f) {
  if (f.fd < 0) return kFileNotOpen;
  if (f.replacing) return Flush(f);  // the close flushes a replacement to the disk
  if (int err = Fault()) return err;
  if (fsync(f.fd) != 0) return HostFail(errno, Dir::Write);
  return 0;
}

void FileStartFlush(DosFile& f) {
  if (f.fd < 0 || !f.replacing || (f.how != Replacement::Unnamed && f.how != Replacement::Named)) return;
#ifdef SYNC_FILE_RANGE_WRITE
  (void)sync_file_range(f.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool FileStillNamed(const DosFile& f) {
  struct stat open_st, named_st;
  if (f.fd < 0 || fstat(f.fd, &open_st) != 0 || stat(f.path.c_str(), &named_st) != 0) return false;
  return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

int FileClose(DosFile& f) {
  if (f.fd < 0) return kFileNotOpen;
  Unregister(f);
  int err = 0;
  if (f.replacing) {
    // Written means durable: the data flushed to the disk, then the new
    // file renamed into place, then the directory flushed, before the
    // close reports success.  A rewrite in place flushes itself.
    bool renamed_in = f.how == Replacement::Unnamed || f.how == Replacement::Named;
    err = Flush(f);
    if (!err && f.how == Replacement::InPlace) err = RewriteInPlace(f);
    if (!err && f.set_mode) fchmod(f.fd, static_cast<mode_t>(f.mode));
    if (!err && renamed_in && fsync(f.fd) != 0) err = HostFail(errno, Dir::Write);
    if (int ferr = Fault(); !err) err = ferr;
    if (!err && f.how == Replacement::Unnamed) err = LinkUnnamed(f);
    if (close(f.fd) != 0 && !err) err = HostFail(errno, Dir::Write);
    f.fd = -1;
    if (!err && renamed_in && rename(f.temp_path.c_str(), f.path.c_str()) != 0)
      err = HostFail(errno, Dir::Write);
    if (err && !f.temp_path.empty()) unlink(f.temp_path.c_str());
    if (!err && renamed_in) err = SyncDirectoryOf(f.path);
  } else {
    err = Fault();
    if (close(f.fd) != 0 && !err) err = HostFail(errno, Dir::Write);
  }
  Reset(f);
  return err;
}

void AbandonOpenFiles(Machine& m) {
  while (!m.open_files.empty()) Discard(*m.open_files.back());
  for (const Machine::Spool& sp : m.spools) close(sp.fd);
  m.spools.clear();
}

bool FileIdOf(std::string_view dos_name, FileId* id) {
  struct stat st;
  if (stat(MapDosName(dos_name).c_str(), &st) != 0) return false;
  *id = IdOf(st);
  return true;
}

NameTarget TargetOf(std::string_view dos_name) {
  NameTarget t;
  std::string named = MapDosName(dos_name);
  struct stat st;
  t.IsLink = lstat(named.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  std::string path = ResolveLinks(named);
  if (stat(path.c_str(), &st) == 0) {
    t.Exists = true;
    t.Regular = S_ISREG(st.st_mode);
    t.Directory = S_ISDIR(st.st_mode);
    t.Links = st.st_nlink;
    t.File = IdOf(st);
  }
  auto base = [](const std::string& p) {
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
  };
  t.Name = base(path);
  if (stat(DirOf(path).c_str(), &st) == 0) {
    t.DirExists = true;
    t.Dir = IdOf(st);
  }
  t.Entry = base(named);
  if (stat(DirOf(named).c_str(), &st) == 0) {
    t.EntryDirExists = true;
    t.EntryDir = IdOf(st);
  }
  return t;
}

bool SameFile(std::string_view dos_a, std::string_view dos_b) {
  FileId a, b;
  return FileIdOf(dos_a, &a) && FileIdOf(dos_b, &b) && a == b;
}

bool FileIsStream(const DosFile& f) {
  if (f.fd < 0) return false;
  if (f.replacing) return f.how == Replacement::Stream;
  struct stat st;
  return fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || f.id != IdOf(st);
}

bool FileSize(const DosFile& f, uint64_t* size) {
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

int FileReadAll(DosFile& f, size_t limit, std::string* bytes) {
  bytes->clear();
  std::vector<char> block(kBufferSize);
  for (;;) {
    // Text reads may have taken bytes ahead into the buffer.
    const uint8_t* ahead = nullptr;
    size_t len = 0;
    if (f.rpos < f.rbuf.size()) {
      ahead = f.rbuf.data() + f.rpos;
      len = f.rbuf.size() - f.rpos;
      f.rpos = f.rbuf.size();
      bytes->append(reinterpret_cast<const char*>(ahead), len);
      if (bytes->size() > limit) return kOverLimit;
      continue;
    }
    uint32_t got = 0;
    if (int err = FileRead(f, block.data(), static_cast<uint32_t>(block.size()), &got)) return err;
    if (got == 0) return 0;
    bytes->append(block.data(), got);
    if (bytes->size() > limit) return kOverLimit;
  }
}

int ReadWholeFile(std::string_view dos_name, size_t limit, std::string* bytes) {
  bytes->clear();
  DosFile f;
  if (int err = FileOpen(f, dos_name, OpenMode::Read)) return err;
  int err = FileReadAll(f, limit, bytes);
  int close_err = FileClose(f);
  return err != 0 ? err : close_err;
}

int WriteWholeFile(std::string_view dos_name, std::string_view bytes) {
  DosFile f;
  if (int err = FileCreate(f, dos_name)) return err;
  while (!bytes.empty()) {
    // Blocks far below 4 GiB: a count is 32 bits.
    size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    uint32_t moved = 0;
    if (int err = FileWrite(f, bytes.data(), static_cast<uint32_t>(n), &moved)) return err;
    if (moved != n) return Fail(kDiskWrite);
    bytes.remove_prefix(n);
  }
  return FileClose(f);
}

int LastHostError() { return LastErrnoSlot(); }

std::string FileFailureText(int dos_error) {
  if (dos_error == kOverLimit) return "too large";
  if (dos_error == kNotRestored) {
    int e = LastHostError();
    return std::string(e ? std::strerror(e) : "Disk write error") +
           "; its old content could not be put back either: the file is damaged";
  }
  if (int e = LastHostError()) return std::strerror(e);
  std::string text = DosErrorText(dos_error);
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

bool IsTemporaryName(std::string_view name) {
  constexpr std::string_view kPrefix = ".kvtmp-";
  if (name.size() != kPrefix.size() + 6 || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (char c : name.substr(kPrefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string TemporaryNameFor(uint64_t ino, int attempt) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // splitmix64 of the inode and the attempt, keyed with the program's own
  // constant, so that the six characters tell the file's inode.
  uint64_t v = ino * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(attempt) + 0x6B76746D70ull;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  v ^= v >> 31;
  std::string name = ".kvtmp-";
  for (int i = 0; i < 6; ++i) {
    name += kChars[v % 62];
    v /= 62;
  }
  return name;
}

bool IsOurTemporary(std::string_view name, uint64_t ino) {
  if (!IsTemporaryName(name)) return false;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt)
    if (name == TemporaryNameFor(ino, attempt)) return true;
  return false;
}

std::vector<std::string> StaleTemporaries(const std::string& host_dir, int64_t before) {
  std::vector<std::string> found;
  DIR* d = opendir(host_dir.empty() ? "." : host_dir.c_str());
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    if (!IsTemporaryName(e->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) continue;
    if (static_cast<int64_t>(st.st_mtime) >= before) continue;
    if (!IsOurTemporary(e->d_name, static_cast<uint64_t>(st.st_ino))) continue;
    found.push_back((host_dir.empty() ? std::string(".") : host_dir) + "/" + e->d_name);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  return found;
}

int RemoveStaleTemporaries(const std::string& host_dir, int64_t before) {
  int removed = 0;
  for (const std::string& path : StaleTemporaries(host_dir, before))
    if (unlink(path.c_str()) == 0) ++removed;
  return removed;
}

}  // namespace pc
