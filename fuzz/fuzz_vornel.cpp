// libFuzzer target: arbitrary TERM names, messages, statuses and terminal
// widths, checked against what the output must look like.
//
// Input: a flags byte (bit 0 status, bit 1 a terminal instead of a pipe,
// bit 2 the message as a format with every '%' doubled instead of as a "%s"
// argument), two bytes of width, then TERM and the message, split at the
// first NUL.
//
// TERM is read once per process, so the whole run uses TERM=xterm for the
// output checks, and the names go to the matching IsColor itself uses.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vornel/vornel.hpp>

#include "internal/width.hpp"
#include "terminal/env.hpp"

namespace {

int pipeRead = -1;
int pipeWrite = -1;
int master = -1;
int slave = -1;

[[noreturn]] void fail(const char* what, const std::string& expected, const std::string& got) {
  std::fprintf(stderr, "%s\nexpected %zu bytes: ", what, expected.size());
  for (unsigned char c : expected) std::fprintf(stderr, "%02x", c);
  std::fprintf(stderr, "\ngot %zu bytes:      ", got.size());
  for (unsigned char c : got) std::fprintf(stderr, "%02x", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// What reached the pipe: all of it is there as soon as the call returns.
// libFuzzer's own SIGALRM (for -timeout) has no SA_RESTART, so the harness
// retries after EINTR just as the library does.
std::string fromPipe() {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(pipeRead, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

// A terminal delivers a little later; wait for the expected size, then for
// a marker written behind it, so missing and extra bytes both show.
std::string fromPty(std::size_t size) {
  static const std::string mark = "\x02-end-\x03";
  ssize_t sent;
  do {
    sent = write(slave, mark.data(), mark.size());
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(mark.size())) fail("marker not written", mark, strerror(errno));
  std::string out;
  char buf[4096];
  while (out.size() < size + mark.size()) {
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, 2000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  if (out.size() < mark.size() || out.compare(out.size() - mark.size(), mark.size(), mark) != 0) {
    fail("terminal output not framed by the marker", std::string(size, '?'), out);
  }
  out.resize(out.size() - mark.size());
  return out;
}

// Every call leaves errno as it was (EDOM here) and writes exactly expected.
void check(const char* what, bool onPty, const std::string& expected) {
  if (errno != EDOM) fail("errno changed", "EDOM", std::to_string(errno));
  const std::string got = onPty ? fromPty(expected.size()) : fromPipe();
  if (got != expected) fail(what, expected, got);
  errno = EDOM;
}

std::string bullet(bool colour, const char* sequence) {
  return colour ? std::string(" ") + sequence + "*\033[0m " : " * ";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TERM", "xterm", 1);
  int p[2];
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pipe(p) != 0 || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
  pipeRead = p[0];
  pipeWrite = p[1];
  fcntl(pipeRead, F_SETFL, O_NONBLOCK);
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool status = (data[0] & 1) != 0;
  const bool onPty = (data[0] & 2) != 0;
  const bool asFormat = (data[0] & 4) != 0;
  const std::uint16_t width = static_cast<std::uint16_t>(data[1] | data[2] << 8);
  const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::size_t cut = rest.find('\0');
  const std::string term = rest.substr(0, cut);
  std::string msg = cut == std::string::npos ? "" : rest.substr(cut + 1);
  msg = msg.substr(0, msg.find('\0')).substr(0, 2048);

  // Names: "color" anywhere always counts; otherwise only short listed names.
  const bool named = vornel::terminal::kindOf(term.c_str()) == vornel::terminal::KindColor;
  if (term.find("color") != std::string::npos && !named) fail("a \"color\" name refused", "", term);
  if (named && term.find("color") == std::string::npos && term.size() > 18) {
    fail("a long name accepted", "", term);
  }

  std::string format = "%s";
  if (asFormat) {
    format.clear();
    for (char c : msg) format += c == '%' ? std::string("%%") : std::string(1, c);
  }
  if (onPty) {
    winsize ws{};
    ws.ws_col = width;
    ioctl(master, TIOCSWINSZ, &ws);
  }
  vornel::Output = onPty ? slave : pipeWrite;
  const bool colour = onPty;  // TERM=xterm
  const auto say = [&](void (*call)(const char*, ...)) {
    if (asFormat) {
      call(format.c_str());
    } else {
      call("%s", msg.c_str());
    }
  };
  errno = EDOM;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  say(vornel::Info);
  check("Info", onPty, bullet(colour, "\033[32m") + msg + "\n");
  // On a colour terminal with room for a marker, a line it would cover
  // gets one more newline.
  const std::int64_t cols = onPty ? std::int64_t{width} - 7 : 80;
  const auto ending = [&](const std::string& line) {
    const int e = errno;  // the first width lookup makes a locale
    const bool more =
        colour && cols > 0 && vornel::internal::lastRow(line.data(), line.size(), width) > cols;
    errno = e;
    return line + (more ? "\n\n" : "\n");
  };
  say(vornel::Begin);
  check("Begin", onPty, ending(bullet(colour, "\033[32m") + msg + " ..."));
  if (asFormat) {
    vornel::End(status, format.c_str());
  } else {
    vornel::End(status, "%s", msg.c_str());
  }
#pragma GCC diagnostic pop

  // The marker: right-aligned with escapes where there is room on a colour
  // terminal, otherwise plain, padded only after a failure message.
  std::string expected;
  std::int64_t col = 0;
  if (!status && !format.empty()) {
    expected = bullet(colour, "\033[31m") + msg;
    col = static_cast<std::int64_t>(expected.size()) + 1;
    expected = ending(expected);
  }
  const char* text = status ? "ok" : "!!";
  if (colour && cols > 0) {
    expected += "\033[A\033[" + std::to_string(cols) + "C \033[34m[" +
                (status ? "\033[32m" : "\033[31m") + " " + text + " \033[34m]\033[0m\n";
  } else {
    if (col > 0 && cols > col) expected += std::string(static_cast<std::size_t>(cols - col), ' ');
    expected += std::string(" [ ") + text + " ]\n";
  }
  check("End", onPty, expected);
  return 0;
}
