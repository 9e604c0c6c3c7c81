// The update lock: an advisory lock that keeps two runs from updating the
// editor's files at once, and readers from seeing half an update.
//
// The lock is flock(2) on the directory that holds the file named, and then
// on the file itself.  An update writes KV.EXE in place but replaces its
// companions (the key file, KV.HLP) by rename; and any other program may
// put a new KV.EXE in place by rename too.  A lock on a file that can be
// renamed over guards only the old inode: a run that opens the new one
// would lock that at once, beside a run still holding the old.  The
// directory is never replaced while files in it are written, every run can
// open it (a read-only directory as well, and nothing is created in it), and
// the kernel drops the lock whenever the process ends, SIGKILL included, so
// nothing is left behind to clean up by hand.  The lock of the file itself
// (taken after the directory's, which every run takes first) is the one
// that every name of KV.EXE meets: a hard link or a symbolic link to it in
// another directory names another directory but the same file, which the
// update writes in place.  Where the file system does not lock directories (some network file systems), the lock is taken on
// the file itself instead; where it locks nothing at all, the run goes on
// without a lock.
//
// Only programs that take the lock are kept out: one that ignores it (the
// editor under an emulator, a copy from the shell) is not, and the update
// checks the bytes of the area before it writes for that reason.
//
// Locks belong to the run of the machine that is current when they are
// taken; a run that takes a lock it already holds holds it once more (an
// exclusive hold also covers shared ones), and the end of the program
// (RunProgram) gives back every lock the run still holds.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace pc {

enum class LockMode : uint8_t {
  Shared,     // readers: many at once, no writer meanwhile
  Exclusive,  // an update: nobody else
};

// How long a run waits for a lock that another run holds before it gives
// up: long enough for any update of the editor's files, short enough that a
// run left open elsewhere is reported rather than waited for.
constexpr int kLockWaitMs = 3000;

// TakeLock's result when the wait ran out.
constexpr int kLockBusy = -1;

// One hold of the lock of a directory; given back by DropLock, by its
// destructor, or at the end of the program.
struct LockHold {
  int slot = -1;  // in the table of locks; -1: nothing held
  LockMode mode = LockMode::Shared;
  unsigned generation = 0;  // of the slot, so that a hold outlived by its lock does nothing

  LockHold() = default;
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
  LockHold(LockHold&& other) noexcept;
  LockHold& operator=(LockHold&& other) noexcept;
  ~LockHold();
};

// Takes the lock of the directory that holds the file at host_path (the
// path of an open DosFile, a symbolic link not followed: the directory of
// the name is the one whose files an update writes).  While another run holds a lock that conflicts, it tries again every few
// milliseconds for up to wait_ms, passing a safe point each time (a stop
// request ends the run there).  Gives 0 when the lock is held (or cannot be
// had on this file system at all, see above), kLockBusy when the wait ran
// out, or the DOS error code of a directory that is not there or cannot be
// opened.
int TakeLock(LockHold& hold, std::string_view host_path, LockMode mode, int wait_ms = kLockWaitMs);
// Gives the hold back; the lock itself goes when the run holds it no more
// (an exclusive lock with shared holds left becomes shared).
void DropLock(LockHold& hold);
bool HoldsLock(const LockHold& hold);

// Gives back every lock that the run on m still holds.
void ReleaseLocks(Machine& m);

// Removes the temporary files that a killed run of these programs left in
// the directory of the lock (RemoveStaleTemporaries: ours by their name,
// this user's regular files) that were last changed before the second in
// which the current run took its first lock.  Only a run that holds the
// directory's lock exclusively removes anything: then no run that keeps to
// the lock is writing there.  Gives the number of files removed.
int ClearStaleTemporaries(const LockHold& hold);

}  // namespace pc
