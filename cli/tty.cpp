/*
 * Opens the controlling terminal on first need and keeps that one descriptor for moving the
 * foreground and changing settings, while the cursor and drawing checks concern standard output.
 * Calls pair up: give saves the settings that takeBack restores, and quiet sets the flags that
 * tell loud what to undo. One set of settings is kept, so a second give before takeBack replaces
 * it.
 */
#include "tty.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace vornel::cli {
namespace {

int fd = -2;  // not yet opened
termios saved;
bool haveSaved = false;

int tty() {
  // A failed open leaves -1, not -2, so it is not tried again.
  if (fd == -2) {
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  return fd;
}

// A background group may not change the terminal's foreground without
// SIGTTOU stopping it; run holds it off for that moment.
void setForeground(pid_t pg) {
  sigset_t one;
  sigset_t before;
  sigemptyset(&one);
  sigaddset(&one, SIGTTOU);
  sigprocmask(SIG_BLOCK, &one, &before);
  tcsetpgrp(fd, pg);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

namespace {

bool cursorHidden = false;

}  // namespace

void cursorShown(internal::Line& l, bool shown) {
  // Equal means a change: shown true with cursorHidden true writes the show sequence, with false
  // nothing.
  if (shown == cursorHidden) {
    l.append(shown ? "\033[?25h" : "\033[?25l");
    cursorHidden = !shown;
  }
}

bool stopsBackgroundWrites() {
  termios t{};
  return tcgetattr(STDOUT_FILENO, &t) == 0 && (t.c_lflag & TOSTOP) != 0;
}

bool mayDraw() {
  const pid_t pg = tcgetpgrp(STDOUT_FILENO);
  return pg < 0 || pg == getpgrp();  // ENOTTY: a terminal that is not ours
}

bool foreground() { return tty() >= 0 && tcgetpgrp(fd) == getpgrp(); }

void give(pid_t pg) {
  if (tty() < 0) {
    return;
  }
  haveSaved = tcgetattr(fd, &saved) == 0;
  setForeground(pg);
}

void discardTyped() {
  if (tty() >= 0) {
    tcflush(fd, TCIFLUSH);
  }
}

void takeBack() {
  if (tty() < 0) {
    return;
  }
  // The foreground comes first, since tcsetattr from a background group would raise SIGTTOU, which
  // is blocked only inside setForeground.
  setForeground(getpgrp());
  if (haveSaved) {
    tcsetattr(fd, TCSADRAIN, &saved);
    haveSaved = false;
  }
}

namespace {

bool clearedEcho = false;
bool setToStop = false;

}  // namespace

void quiet() {
  if (clearedEcho || setToStop || tty() < 0 || tcgetpgrp(STDOUT_FILENO) != getpgrp() ||
      tcgetpgrp(fd) != getpgrp()) {
    return;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    return;
  }
  // Only bits that really change are noted: where the user already had TOSTOP set, setToStop stays
  // false and loud leaves it set.
  clearedEcho = (t.c_lflag & ECHO) != 0;
  setToStop = (t.c_lflag & TOSTOP) == 0;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  t.c_lflag |= TOSTOP;
  if ((clearedEcho || setToStop) && tcsetattr(fd, TCSANOW, &t) != 0) {
    clearedEcho = setToStop = false;
  }
}

void loud() {
  if (!clearedEcho && !setToStop) {
    return;
  }
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    const tcflag_t was = t.c_lflag;
    if (clearedEcho && (t.c_lflag & ECHO) == 0) {
      t.c_lflag |= ECHO;
    }
    if (setToStop && (t.c_lflag & TOSTOP) != 0) {
      t.c_lflag &= ~static_cast<tcflag_t>(TOSTOP);
    }
    if (t.c_lflag != was) {
      // From the background too, where a shell has taken the terminal.
      sigset_t one;
      sigset_t before;
      sigemptyset(&one);
      sigaddset(&one, SIGTTOU);
      sigprocmask(SIG_BLOCK, &one, &before);
      tcsetattr(fd, TCSANOW, &t);
      sigprocmask(SIG_SETMASK, &before, nullptr);
    }
  }
  // Cleared even if the terminal could not be read, so that a later quiet is not turned away.
  clearedEcho = setToStop = false;
}

}  // namespace vornel::cli
