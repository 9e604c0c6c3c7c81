// Whether a write would succeed, found out before anything is written: for
// an update that must either write all of its files or none of them.
//
// The checks find what the host can tell beforehand: a directory that is
// missing or takes no new file, a file that cannot be replaced (a directory
// in its place, a read-only file), the file size limit of the process
// (ulimit -f) and the free space of the file system.  An I/O error or a
// disk that fills up meanwhile can still fail the write itself.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "pc/files.h"

namespace pc {

// Whether the named file could be replaced by one of size bytes, as
// FileCreate and FileClose replace it: a replacement is started and
// dropped again (the old file stays as it was, nothing new is left), and
// the size is held against the file size limit and the free space.  Fails
// with the reason in words.
base::Status CheckReplaceable(std::string_view dos_name, uint64_t size);

// Whether the open file could be written in place up to byte end (the
// position just past the last byte written): the file size limit of the
// process applies to every write, within the old length as well; a file
// open for reading only is tried for writing.  Fails with the reason
// in words.
base::Status CheckWritableTo(const DosFile& f, uint64_t end);

}  // namespace pc
