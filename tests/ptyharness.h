// A pseudo-terminal with a terminal emulator on its master side: the real
// programs run in it, are typed at as a terminal types (libvterm makes the
// bytes) and are read back as a person would see them.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cp437.h"

namespace testing_kv {

struct Pty {
  int fd = -1;
  pid_t pid = -1;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  struct termios initial {};
  size_t bytes_read = 0;
  int status = -1;
  bool kitty = false;   // answer the kitty keyboard query as kitty does
  bool xterm = false;   // answer the version query as xterm does
  std::string written;  // everything the program wrote
  struct rusage usage {};

  Pty(std::vector<std::string> argv, const std::string& cwd, int rows = 25, int cols = 80,
      std::vector<std::string> env = {}, std::function<void()> in_child = nullptr) {
    struct winsize ws = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    // The terminal starts in the cooked modes of a shell, set before the
    // program runs, so that what it must restore is known.
    initial = CookedModes();
    pid = forkpty(&fd, nullptr, &initial, &ws);
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("NO_COLOR");
      unsetenv("LINES");
      unsetenv("COLUMNS");
      setenv("LC_ALL", "C.UTF-8", 1);  // a UTF-8 terminal, unless a test says otherwise
      for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
      if (in_child) in_child();
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_output_set_callback(
        vt,
        [](const char* s, size_t len, void* user) {
          ssize_t w = write(static_cast<Pty*>(user)->fd, s, len);
          (void)w;
        },
        this);
  }
  static struct termios CookedModes() {
    struct termios t {};
    t.c_iflag = ICRNL | IXON | IUTF8;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = 28;
    t.c_cc[VERASE] = 127;
    t.c_cc[VKILL] = 21;
    t.c_cc[VEOF] = 4;
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    t.c_cc[VSUSP] = 26;
    t.c_cc[VMIN] = 1;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
  }

  ~Pty() {
    if (pid > 0 && status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (vt) vterm_free(vt);
    if (fd >= 0) close(fd);
  }

  // Feeds what the program wrote into the emulator, waiting up to ms.
  bool Pump(int ms) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    bytes_read += static_cast<size_t>(n);
    written.append(buf, static_cast<size_t>(n));
    if (kitty && std::string_view(buf, static_cast<size_t>(n)).find("\033[?u") != std::string_view::npos) {
      // The flags reply comes before the device attributes that libvterm sends.
      ssize_t w = write(fd, "\033[?0u", 6);
      (void)w;
    }
    if (xterm && std::string_view(buf, static_cast<size_t>(n)).find("\033[>0q") != std::string_view::npos) {
      static const char kVersion[] = "\033P>|XTerm(379)\033\\";
      ssize_t w = write(fd, kVersion, sizeof kVersion - 1);
      (void)w;
    }
    vterm_input_write(vt, buf, static_cast<size_t>(n));
    return true;
  }
  bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump(20);
    }
    return true;
  }
  bool WaitText(int row, const std::string& text, int ms = 5000) {
    return WaitFor([&] { return Row(row).find(text) != std::string::npos; }, ms);
  }
  void Settle() {
    while (Pump(100)) {
    }
  }
  std::string Row(int row) {
    std::string out;
    int rows, cols;
    vterm_get_size(vt, &rows, &cols);
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row - 1, c}, &cell);
      pc::AppendUtf8(out, cell.chars[0] ? cell.chars[0] : U' ');
    }
    return out;
  }
  VTermScreenCell Cell(int row, int col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
    return cell;
  }
  VTermPos Cursor() {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
    return p;
  }
  void Key(VTermKey k, VTermModifier m = VTERM_MOD_NONE) {
    vterm_keyboard_key(vt, k, m);
    Settle();
  }
  // Bytes as the terminal would send them for a key.
  void Send(std::string_view bytes) {
    ssize_t w = write(fd, bytes.data(), bytes.size());
    (void)w;
    Settle();
  }
  void Type(const std::string& s, VTermModifier m = VTERM_MOD_NONE) {
    for (char c : s) {
      vterm_keyboard_unichar(vt, static_cast<unsigned char>(c), m);
      Settle();
    }
  }
  int Wait(int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      Pump(20);
      int st;
      if (wait4(pid, &st, WNOHANG, &usage) == pid) {
        Settle();
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status;
      }
    }
    return -1;
  }
};

}  // namespace testing_kv
