// Signals on the real terminal: stop requests kept for the event loop,
// window size changes, and the terminal put back from a handler where the
// process cannot go on.
#pragma once
#include <signal.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace term {

// The last stop request (a signal number), 0 when none.  The front-end
// also sets SIGHUP here when the terminal goes away.
extern volatile sig_atomic_t g_stop_signal;
// Set when the window's size changed.
extern volatile sig_atomic_t g_window_changed;
// Set when the process goes on after it was stopped: meanwhile another
// program (a shell) may have used the terminal and changed its modes.
extern volatile sig_atomic_t g_continued;

// The handlers that HandleStopSignals replaced, to be put back.
struct SavedSignals {
  std::vector<std::pair<int, struct sigaction>> handlers;
};

// Every asynchronous signal whose default action ends the process (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals)
// becomes a stop request: the handler only sets g_stop_signal, and the run
// ends at its next safe point with 128 + N.  SIGXFSZ is ignored, so that a
// write past the file size limit fails with EFBIG and the write's own error
// path reports it.  The handlers before go to *saved when given.  Used by
// the terminal and by the run without one.
void HandleStopSignals(SavedSignals* saved = nullptr);
// Puts back the handlers that HandleStopSignals saved.
void RestoreSignals(const SavedSignals& saved);

// Handles every signal whose default action ends the process, and
// SIGWINCH.  The asynchronous ones are stop requests: the run ends at its
// next safe point or wait with 128 + N, the terminal put back and no
// temporary file left.  The faults (and SIGTRAP, SIGSYS, SIGABRT), where
// nothing more can be done safely, put the terminal back from the handler
// and end as the signal would.  SIGXFSZ is ignored: a write past the file
// size limit then fails with EFBIG, and the write's own error path reports
// it.  fd is the terminal; its modes now are the ones put back.
void InstallSignals(int fd);
// SIGWINCH and SIGCONT, which set g_window_changed and g_continued.
void HandleWindowChanges();

// Waits until fd can be read (or has hung up), a signal handled here
// arrives, or timeout_ms passes (forever when negative); fd < 0 waits for
// the signal or the time only.  woken() is asked with those signals held
// back, and the wait lets them in only as it begins (ppoll), so that a
// signal that comes after the caller's last look still ends the wait at
// once; when woken() is true, there is no wait.  Gives poll's revents for
// fd, 0 when it was not ready.
short WaitForInput(int fd, int timeout_ms, const std::function<bool()>& woken);

// What the handler writes to the terminal when the process cannot go on
// (key protocols, keypad mode, colours, cursor, alternate screen); at most
// 512 bytes.  Disarmed once the front-end has put the terminal back itself.
void ArmRestore(const std::string& bytes);
void DisarmRestore();
// The terminal's modes as they were at InstallSignals.
void RestoreModes();

}  // namespace term
