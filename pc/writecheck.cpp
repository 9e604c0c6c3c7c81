#include "pc/writecheck.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace pc {
namespace {

// Bytes a file may have under the process's file size limit.
uint64_t SizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(limit.rlim_cur);
}

std::string OverLimit(uint64_t size) {
  return "File too large: " + std::to_string(size) + " bytes, the file size limit (ulimit -f) is " +
         std::to_string(SizeLimit());
}

}  // namespace

base::Status CheckReplaceable(std::string_view dos_name, uint64_t size) {
  if (size > SizeLimit()) return base::Failure(OverLimit(size));
  DosFile probe;
  if (int err = FileCreate(probe, dos_name)) return base::Failure(FileFailureText(err));
  // The new content takes room beside the old file until the rename; a
  // file rewritten in place takes only its growth, counted in the blocks it
  // needs beyond those it has; a device takes none.  A file system that
  // says nothing of its room is taken at its word.
  struct statvfs vfs {};
  if (!FileIsStream(probe) && fstatvfs(probe.fd, &vfs) == 0 && vfs.f_frsize > 0) {
    uint64_t room = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    uint64_t needed = size;
    struct stat st {};
    if (probe.how == Replacement::InPlace) {
      if (fstat(probe.fd, &st) != 0) return base::Failure(std::strerror(errno));
      uint64_t blocks = (size + vfs.f_frsize - 1) / vfs.f_frsize * vfs.f_frsize;
      uint64_t has = static_cast<uint64_t>(st.st_blocks) * 512;
      needed = blocks > has ? blocks - has : 0;
    }
    if (needed > room)
      return base::Failure("No space left on device: " + std::to_string(needed) + " bytes more, " +
                           std::to_string(room) + " free");
  }
  return {};  // the probe's destructor drops the unfinished replacement
}

base::Status CheckWritableTo(const DosFile& f, uint64_t end) {
  if (f.fd < 0) return base::Failure(DosErrorText(kFileNotOpen));
  // A file opened for reading only (a run that writes nothing yet) is
  // opened once more for writing, and closed again at once.
  int mode = fcntl(f.fd, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) {
    int fd = open(f.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return base::Failure(std::strerror(errno));
    close(fd);
  }
  if (end > SizeLimit()) return base::Failure(OverLimit(end));
  return {};
}

}  // namespace pc
