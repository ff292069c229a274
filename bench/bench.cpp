// Each public call next to its floor: the same system calls made by hand in
// the same loop, one probe where needed, the message rendered by vsnprintf
// into a stack buffer and one write. The ratio of the two is the library's
// own cost. One message line also runs through spdlog's colour sink and
// through fmt::print, where those are built in, and as a bare write.
//
// TERM is read once per process, so the TERM=xterm and the TERM-unset
// figures come from two runs (bench/ratios.py makes both).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vornel/vornel.hpp>

#ifdef VORNEL_BENCH_SPDLOG
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>
#endif
#ifdef VORNEL_BENCH_FMT
#include <fmt/core.h>
#endif

namespace {

const char* const message = "Cannot fetch data";

// ---- outputs ----------------------------------------------------------------

// Reads whatever arrives so that writers never block.
void drain(int from) {
  std::thread([from] {
    char buf[65536];
    while (read(from, buf, sizeof buf) > 0) {
    }
  }).detach();
}

int devNull() {
  static const int fd = open("/dev/null", O_WRONLY);
  return fd;
}

int drainedPipe() {
  static const int fd = [] {
    int p[2];
    if (pipe(p) != 0) std::abort();
    drain(p[0]);
    return p[1];
  }();
  return fd;
}

int drainedPty() {
  static const int fd = [] {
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
    drain(master);
    return slave;
  }();
  return fd;
}

// ---- the floor: the same system calls, by hand ------------------------------

// The terminal is tested only where TERM leaves colour possible, and TERM
// is looked at on each call, since it may be set later.
bool colour(int fd) {
  const char* t = std::getenv("TERM");
  return t != nullptr && *t != '\0' && isatty(fd) == 1;
}

struct Buf {
  char s[1024];
  std::size_t n = 0;
  void add(const char* p) {
    const std::size_t len = std::strlen(p);
    std::memcpy(s + n, p, len);
    n += len;
  }
  __attribute__((format(printf, 2, 3))) void print(const char* format, ...) {
    va_list a;
    va_start(a, format);
    n += static_cast<std::size_t>(std::vsnprintf(s + n, sizeof s - n, format, a));
    va_end(a);
  }
  void put(int fd) {
    if (write(fd, s, n) < 0) benchmark::DoNotOptimize(errno);
  }
};

void bullet(Buf& b, bool c, const char* sequence) {
  b.add(" ");
  b.add(c ? sequence : "");
  b.add("*");
  b.add(c ? "\033[0m" : "");
  b.add(" ");
  b.print("%s", message);
}

// test decides colour where the call has not decided it yet (null when it
// has: c).
void marker(Buf& b, int fd, bool (*test)(int), bool c, std::int64_t col, const char* sequence,
            const char* text) {
  winsize ws{};
  const std::int64_t cols = ioctl(fd, TIOCGWINSZ, &ws) == -1 ? 80 : std::int64_t{ws.ws_col} - 7;
  if (cols > 0 && (test != nullptr ? test(fd) : c)) {
    b.print("\033[A\033[%dC \033[34m[%s %s \033[34m]\033[0m\n", static_cast<int>(cols), sequence,
            text);
    return;
  }
  if (col > 0 && cols > col) {
    std::memset(b.s + b.n, ' ', static_cast<std::size_t>(cols - col));
    b.n += static_cast<std::size_t>(cols - col);
  }
  b.add(" [ ");
  b.add(text);
  b.add(" ]\n");
}

void floorInfo(int fd) {
  Buf b;
  bullet(b, colour(fd), "\033[32m");
  b.add("\n");
  b.put(fd);
}

void floorBegin(int fd) {
  Buf b;
  const bool c = colour(fd);
  bullet(b, c, "\033[32m");
  if (c) {  // the room the line leaves for a marker
    winsize ws{};
    benchmark::DoNotOptimize(ioctl(fd, TIOCGWINSZ, &ws));
  }
  b.add(" ...\n");
  b.put(fd);
}

void floorEndTrue(int fd) {
  Buf b;
  marker(b, fd, colour, false, 0, "\033[32m", "ok");
  b.put(fd);
}

void floorEndFalse(int fd) {
  Buf b;
  const bool c = colour(fd);
  bullet(b, c, "\033[31m");
  b.add("\n");
  marker(b, fd, nullptr, c, static_cast<std::int64_t>(b.n), "\033[31m", "!!");
  b.put(fd);
}

// ---- the floor of ../shared/perf/floor_loop.cpp -----------------------------

// The floor cost.py measures against: the terminal test on every line,
// whatever TERM says; the window query, then the test, for a marker; the
// pieces copied in and the message through vsnprintf.
bool tty(int fd);

void bulletAlways(Buf& b, int fd, const char* coloured) {
  b.add(tty(fd) ? coloured : " * ");
  b.print("%s", message);
}

bool tty(int fd) { return isatty(fd) == 1; }

void sharedInfo(int fd) {
  Buf b;
  bulletAlways(b, fd, " \033[32m*\033[0m ");
  b.add("\n");
  b.put(fd);
}

void sharedBegin(int fd) {
  Buf b;
  bulletAlways(b, fd, " \033[32m*\033[0m ");
  b.add(" ...\n");
  b.put(fd);
}

void sharedEndTrue(int fd) {
  Buf b;
  marker(b, fd, tty, false, 0, "\033[32m", "ok");
  b.put(fd);
}

void sharedEndFalse(int fd) {
  Buf b;
  b.add(" * ");
  b.print("%s", message);
  b.add("\n");
  marker(b, fd, tty, false, static_cast<std::int64_t>(b.n), "\033[31m", "!!");
  b.put(fd);
}

// ---- the library ------------------------------------------------------------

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

// ---- the same line through other libraries ----------------------------------

#ifdef VORNEL_BENCH_SPDLOG
// The sink that spdlog::stdout_color_mt builds, on this output instead of
// stdout.
void runSpdlog(benchmark::State& state, int (*output)()) {
  FILE* f = fdopen(dup(output()), "w");
  auto sink = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
      f, spdlog::color_mode::automatic);
  spdlog::logger log("bench", sink);
  log.set_pattern("%v");
  for (auto _ : state) {
    log.info(" * {}", message);
  }
  std::fclose(f);
}
#endif

#ifdef VORNEL_BENCH_FMT
void runFmt(benchmark::State& state, int (*output)()) {
  FILE* f = fdopen(dup(output()), "w");
  for (auto _ : state) {
    fmt::print(f, " * {}\n", message);
    std::fflush(f);
  }
  std::fclose(f);
}
#endif

// The least any logger does: the line's bytes, one write.
void runWrite(benchmark::State& state, int (*output)()) {
  const int f = output();
  static const char line[] = " * test info\n";
  for (auto _ : state) {
    if (::write(f, line, sizeof line - 1) < 0) {
      state.SkipWithError("write failed");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    int (*output)();
  } outputs[] = {{"devnull", devNull}, {"pipe", drainedPipe}, {"pty", drainedPty}};
  const struct {
    const char* name;
    void (*lib)(int);
    void (*floor)(int);
    void (*shared)(int);
  } calls[] = {
      {"Info", libInfo, floorInfo, sharedInfo},
      {"Begin", libBegin, floorBegin, sharedBegin},
      {"EndTrue", libEndTrue, floorEndTrue, sharedEndTrue},
      {"EndFalse", libEndFalse, floorEndFalse, sharedEndFalse},
  };
  for (const auto& o : outputs) {
    for (const auto& c : calls) {
      const std::string name = std::string(c.name) + "/" + o.name;
      benchmark::RegisterBenchmark(("lib/" + name).c_str(), run, o.output, c.lib);
      benchmark::RegisterBenchmark(("floor/" + name).c_str(), run, o.output, c.floor);
      benchmark::RegisterBenchmark(("costfloor/" + name).c_str(), run, o.output, c.shared);
    }
    benchmark::RegisterBenchmark((std::string("write/Info/") + o.name).c_str(), runWrite, o.output);
#ifdef VORNEL_BENCH_SPDLOG
    benchmark::RegisterBenchmark((std::string("spdlog/Info/") + o.name).c_str(), runSpdlog,
                                 o.output);
#endif
#ifdef VORNEL_BENCH_FMT
    benchmark::RegisterBenchmark((std::string("fmt/Info/") + o.name).c_str(), runFmt, o.output);
#endif
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
