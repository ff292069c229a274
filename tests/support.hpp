// Real terminals, pipes and child processes for the tests.
#ifndef VORNEL_TESTS_SUPPORT_HPP
#define VORNEL_TESTS_SUPPORT_HPP

#include <cstdint>
#include <functional>
#include <string>

namespace vtest {

// A pseudo-terminal in raw mode, so "\n" stays "\n". The library writes to
// slave; take() reads what reached the master side.
class Pty {
 public:
  explicit Pty(std::uint16_t cols = 80, std::uint16_t rows = 24);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void resize(std::uint16_t cols, std::uint16_t rows, std::uint16_t xpixel = 0,
              std::uint16_t ypixel = 0);
  // Everything written to the slave so far. A marker written after it tells
  // where the output ends, so no timing guess is involved.
  std::string take();

  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// What body writes to the descriptor it is given, a pipe drained by a
// thread, so any amount fits.
std::string capture(const std::function<void(int fd)>& body);

// Runs body in a fresh process, for scenarios that depend on what the
// process-wide caches saw first: the test binary runs the current test
// again, and that run's call of the same order runs body. Returns what body
// wrote to its descriptor; fails the test unless the child exits 0. So a
// test calls no library function before its inChild calls, and does in
// between only what does not reach the library.
std::string inChild(const std::function<void(int out)>& body);

// Called once by main, with argv[0].
void initChildren(const char* argv0);

// What calls write through vornel::Output on a pipe, or on a colour-capable
// pseudo-terminal of the given width (the test process has TERM=xterm).
std::string onPipe(const std::function<void()>& calls);
std::string onPty(std::uint16_t cols, const std::function<void()>& calls);
inline std::string onPty(const std::function<void()>& calls) { return onPty(80, calls); }

// Waits, a bounded while, until the pipe whose read end is fd holds all
// it can (a page short, for a line that left one partly filled), so that
// its writer has met a full pipe; false if it never does.
bool pipeFull(int fd);

// Writes all of s to fd.
void send(int fd, const std::string& s);

// Sets vornel::Output for one scope.
class OutputTo {
 public:
  explicit OutputTo(int fd);
  ~OutputTo();
  OutputTo(const OutputTo&) = delete;
  OutputTo& operator=(const OutputTo&) = delete;

 private:
  int saved_;
};

// Sets TERM, or unsets it for nullptr.
void setTerm(const char* value);

// The escapes as the library writes them, to keep expectations readable.
inline const std::string green = "\033[32m";
inline const std::string yellow = "\033[33m";
inline const std::string red = "\033[31m";
inline const std::string blue = "\033[34m";
inline const std::string reset = "\033[0m";

// A message line with a coloured bullet.
inline std::string bullet(const std::string& color, const std::string& text) {
  return " " + color + "*" + reset + " " + text + "\n";
}

}  // namespace vtest

#endif  // VORNEL_TESTS_SUPPORT_HPP
