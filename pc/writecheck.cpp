#include "pc/writecheck.h"

#include <sys/resource.h>
#include <sys/statvfs.h>

namespace pc {
namespace {

// Bytes a file may have under the process's file size limit.
uint64_t SizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

int CheckReplaceable(std::string_view dos_name, uint64_t size) {
  if (size > SizeLimit()) return kDiskWrite;
  DosFile probe;
  if (int err = FileCreate(probe, dos_name)) return err;
  // The new content takes room beside the old file until the rename (or,
  // rewritten in place, beyond the old length only); a file system that
  // says nothing of its room is taken at its word.
  struct statvfs vfs{};
  if (fstatvfs(probe.fd, &vfs) == 0 && vfs.f_frsize > 0) {
    uint64_t room = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (probe.how != Replacement::InPlace && size > room) return kDiskWrite;
  }
  return 0;  // the probe's destructor drops the unfinished replacement
}

int CheckWritableTo(const DosFile& f, uint64_t end) {
  if (f.fd < 0) return kFileNotOpen;
  if (end > SizeLimit()) return kDiskWrite;
  return 0;
}

}  // namespace pc
