#include "pc/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "pc/files.h"

namespace pc {
namespace {

// One lock that a run holds: the directory it guards (device and inode, so
// that two names of one directory are one lock), the descriptor that the
// lock is on, and how many holds of each kind the run has.
struct Entry {
  bool used = false;
  unsigned generation = 0;
  Machine* owner = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string dir;
  std::string file;  // the file named when the lock was first taken
  int fd = -1;
  // The same lock on the file itself, which every name of it (a hard link,
  // a symbolic link in another directory) meets; -1 where it cannot be
  // opened, or where the lock is on the file already.
  int file_fd = -1;
  bool on_file = false;  // the file system locks no directories: the lock is on the file
  bool none = false;     // it locks nothing at all: the run goes on without
  int shared = 0;
  int exclusive = 0;
};

// Never destroyed: a hold in a static object may be dropped at the exit.
std::vector<Entry>& g_locks = *new std::vector<Entry>;

// When each run took its first lock: temporary files older than that are
// not its own, nor of any run that is still going on.
struct RunStart {
  Machine* owner;
  timespec at;
};
std::vector<RunStart>& g_starts = *new std::vector<RunStart>;

std::string DirOfPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// The clock that the kernel stamps files with, so that a file made after
// the run started never looks older than the start.
timespec FileClockNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return ts;
}

void NoteRunStart(Machine* m) {
  for (const RunStart& s : g_starts)
    if (s.owner == m) return;
  g_starts.push_back({m, FileClockNow()});
}

void SleepMs(int ms) {
  timespec ts{0, ms * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

long ElapsedMs(const timespec& since) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // In nanoseconds first: a negative difference of the nanosecond fields,
  // divided on its own, rounds up and would end a wait up to 1 ms early.
  long long ns = (static_cast<long long>(now.tv_sec) - since.tv_sec) * 1000000000LL +
                 (now.tv_nsec - since.tv_nsec);
  return static_cast<long>(ns / 1000000LL);
}

void Forget(Entry& e) {
  // Unlocked before the close, so that the lock goes even where a close
  // fails and leaves the descriptor open.
  for (int fd : {e.fd, e.file_fd}) {
    if (fd < 0) continue;
    (void)flock(fd, LOCK_UN);
    close(fd);
  }
  e.fd = e.file_fd = -1;
  e.used = false;
  e.shared = e.exclusive = 0;
  ++e.generation;
}

// The lock as the holds want it now: exclusive while any exclusive hold is
// left, else shared.  A conversion that another run's lock stops is left
// undone (the lock is then not held at all).
void Settle(Entry& e) {
  if (e.shared == 0 && e.exclusive == 0) {
    Forget(e);
    return;
  }
  if (e.exclusive == 0 && e.fd >= 0 && !e.none) (void)flock(e.fd, LOCK_SH | LOCK_NB);
  if (e.exclusive == 0 && e.file_fd >= 0) (void)flock(e.file_fd, LOCK_SH | LOCK_NB);
}

// Opens the file itself for its lock (without blocking on a FIFO), unless
// the lock is on it already.
void OpenFileLock(Entry& e) {
  if (e.on_file || e.none || e.file_fd >= 0) return;
  e.file_fd = open(e.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Moves a lock that the file system refuses on the directory to the file
// itself (open for writing where it can be, as network file systems want
// for an exclusive lock); false when that cannot be opened either.
bool MoveToFile(Entry& e) {
  int fd = open(e.file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = open(e.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (e.fd >= 0) close(e.fd);
  if (e.file_fd >= 0) close(e.file_fd);
  e.fd = fd;
  e.file_fd = -1;
  e.on_file = true;
  return true;
}

}  // namespace

LockHold::LockHold(LockHold&& other) noexcept
    : slot(other.slot), mode(other.mode), generation(other.generation) {
  other.slot = -1;
}

LockHold& LockHold::operator=(LockHold&& other) noexcept {
  if (this != &other) {
    DropLock(*this);
    slot = other.slot;
    mode = other.mode;
    generation = other.generation;
    other.slot = -1;
  }
  return *this;
}

LockHold::~LockHold() { DropLock(*this); }

bool HoldsLock(const LockHold& hold) {
  return hold.slot >= 0 && static_cast<size_t>(hold.slot) < g_locks.size() && g_locks[hold.slot].used &&
         g_locks[hold.slot].generation == hold.generation;
}

int TakeLock(LockHold& hold, std::string_view host_path, LockMode mode, int wait_ms) {
  DropLock(hold);
  Machine* m = CurrentMachine();
  std::string file(host_path);
  std::string dir = DirOfPath(file);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  NoteRunStart(m);

  int slot = -1;
  for (size_t i = 0; i < g_locks.size(); ++i) {
    const Entry& e = g_locks[i];
    if (e.used && e.owner == m && e.dev == st.st_dev && e.ino == st.st_ino) slot = static_cast<int>(i);
  }
  if (slot < 0) {
    for (size_t i = 0; i < g_locks.size() && slot < 0; ++i)
      if (!g_locks[i].used) slot = static_cast<int>(i);
    if (slot < 0) {
      g_locks.emplace_back();
      slot = static_cast<int>(g_locks.size() - 1);
    }
    Entry& e = g_locks[slot];
    e.used = true;
    e.owner = m;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.dir = dir;
    e.file = file;
    e.on_file = e.none = false;
    e.fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (e.fd < 0 && !MoveToFile(e)) {
      int err = errno;
      Forget(e);
      return err == ENOENT ? kFileNotFound : kAccessDenied;
    }
  }
  Entry* e = &g_locks[slot];
  bool covered = e->exclusive > 0 || (mode == LockMode::Shared && e->shared > 0) || e->none;
  if (!covered) {
    const int op = mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const unsigned generation = e->generation;
    // The directory first, then the file: every run takes them in this
    // order, so two runs never wait for each other's second lock.
    bool dir_held = false;
    for (;;) {
      if (!dir_held && flock(e->fd, op | LOCK_NB) == 0) {
        dir_held = true;
        OpenFileLock(*e);
      }
      if (dir_held) {
        if (e->file_fd < 0 || flock(e->file_fd, op | LOCK_NB) == 0) break;
        if (errno != EINTR && errno != EWOULDBLOCK) {
          // The file takes no lock here: the directory's is all there is.
          close(e->file_fd);
          e->file_fd = -1;
          break;
        }
      }
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) {
        if (ElapsedMs(start) >= wait_ms) {
          Settle(*e);
          return kLockBusy;
        }
        SleepMs(5);
        SafePoint();  // may end the run: the end of the program gives the lock back
        e = &g_locks[slot];
        if (!e->used || e->generation != generation) return kLockBusy;
        continue;
      }
      // No locks on this directory (ENOLCK, EOPNOTSUPP, or EBADF on a
      // network file system that locks only files open for writing).
      if (!e->on_file && MoveToFile(*e)) continue;
      e->none = true;
      break;
    }
  }
  if (mode == LockMode::Exclusive) ++e->exclusive;
  else ++e->shared;
  hold.slot = slot;
  hold.mode = mode;
  hold.generation = e->generation;
  return 0;
}

void DropLock(LockHold& hold) {
  if (!HoldsLock(hold)) {
    hold.slot = -1;
    return;
  }
  Entry& e = g_locks[hold.slot];
  if (hold.mode == LockMode::Exclusive) --e.exclusive;
  else --e.shared;
  hold.slot = -1;
  Settle(e);
}

void ReleaseLocks(Machine& m) {
  for (Entry& e : g_locks)
    if (e.used && e.owner == &m) Forget(e);
  for (size_t i = 0; i < g_starts.size(); ++i) {
    if (g_starts[i].owner == &m) {
      g_starts.erase(g_starts.begin() + static_cast<long>(i));
      break;
    }
  }
}

int ClearStaleTemporaries(const LockHold& hold) {
  if (!HoldsLock(hold)) return 0;
  const Entry& e = g_locks[hold.slot];
  if (e.exclusive == 0 || e.none) return 0;
  for (const RunStart& s : g_starts)
    if (s.owner == e.owner) return RemoveStaleTemporaries(e.dir, static_cast<int64_t>(s.at.tv_sec));
  return 0;
}

}  // namespace pc
