// Each public call next to its floor: the same system calls made by hand
// in the same loop, with the message rendered by vsnprintf into a stack
// buffer. The ratio of the two is the library's own cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vornel/vornel.hpp>

namespace {

const char* const message = "Cannot fetch data";

// ---- outputs ----------------------------------------------------------------

// Reads whatever arrives so that writers never block.
struct Drain {
  int fd;
  std::thread reader;
  explicit Drain(int from)
      : fd(from), reader([from] {
          char buf[65536];
          while (read(from, buf, sizeof buf) > 0) {
          }
        }) {}
};

int devNull() {
  static const int fd = open("/dev/null", O_WRONLY);
  return fd;
}

int drainedPipe() {
  static int fd = [] {
    int p[2];
    if (pipe(p) != 0) std::abort();
    new Drain(p[0]);  // lives for the run
    return p[1];
  }();
  return fd;
}

int drainedPty() {
  static int fd = [] {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ioctl(master, TIOCSWINSZ, &ws);
    new Drain(master);
    return slave;
  }();
  return fd;
}

// ---- the floor: the same system calls, by hand ----------------------------

void put(int fd, const char* s, std::size_t n) {
  if (write(fd, s, n) < 0) benchmark::DoNotOptimize(errno);
}

__attribute__((format(printf, 2, 3))) void print(int fd, const char* format, ...) {
  char buf[1024];
  va_list a;
  va_start(a, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, a);
  va_end(a);
  put(fd, buf, static_cast<std::size_t>(n));
}

const char* color(int fd, const char* sequence) { return isatty(fd) == 1 ? sequence : ""; }

void bullet(int fd, const char* sequence) {
  const char* c = color(fd, sequence);
  const char* n = color(fd, "\033[0m");
  print(fd, " %s*%s ", c, n);
  print(fd, "%s", message);
}

void marker(int fd, std::int64_t col, const char* sequence, const char* text) {
  winsize ws{};
  std::int64_t cols = ioctl(fd, TIOCGWINSZ, &ws) == -1 ? 80 : std::int64_t{ws.ws_col} - 7;
  if (cols > 0 && isatty(fd) == 1) {
    char forward[32];
    std::snprintf(forward, sizeof forward, "\033[%dC", static_cast<int>(cols));
    const char* b = color(fd, "\033[34m");
    const char* s = color(fd, sequence);
    const char* b2 = color(fd, "\033[34m");
    const char* n = color(fd, "\033[0m");
    print(fd, "%s%s %s[%s %s %s]%s\n", "\033[A", forward, b, s, text, b2, n);
    return;
  }
  for (std::int64_t i = col; col > 0 && i < cols; ++i) put(fd, " ", 1);
  print(fd, " [ %s ]\n", text);
}

void floorInfo(int fd) {
  bullet(fd, "\033[32m");
  put(fd, "\n", 1);
}

void floorBegin(int fd) {
  bullet(fd, "\033[32m");
  put(fd, " ...", 4);
  put(fd, "\n", 1);
}

void floorEndTrue(int fd) { marker(fd, 0, "\033[32m", "ok"); }

void floorEndFalse(int fd) {
  bullet(fd, "\033[31m");
  put(fd, "\n", 1);
  marker(fd, 3 + std::strlen(message) + 1, "\033[31m", "!!");
}

// ---- the library ----------------------------------------------------------

void libInfo(int) { vornel::Info("%s", message); }
void libBegin(int) { vornel::Begin("%s", message); }
void libEndTrue(int) { vornel::End(true, "%s", message); }
void libEndFalse(int) { vornel::End(false, "%s", message); }

void run(benchmark::State& state, int (*output)(), void (*call)(int)) {
  const int fd = output();
  vornel::Output = fd;
  for (auto _ : state) {
    call(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TERM", "xterm", 1);
  const struct {
    const char* name;
    int (*output)();
  } outputs[] = {{"devnull", devNull}, {"pipe", drainedPipe}, {"pty", drainedPty}};
  const struct {
    const char* name;
    void (*lib)(int);
    void (*floor)(int);
  } calls[] = {
      {"Info", libInfo, floorInfo},
      {"Begin", libBegin, floorBegin},
      {"EndTrue", libEndTrue, floorEndTrue},
      {"EndFalse", libEndFalse, floorEndFalse},
  };
  for (const auto& o : outputs) {
    for (const auto& c : calls) {
      const std::string name = std::string(c.name) + "/" + o.name;
      benchmark::RegisterBenchmark(("lib/" + name).c_str(), run, o.output, c.lib);
      benchmark::RegisterBenchmark(("floor/" + name).c_str(), run, o.output, c.floor);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
