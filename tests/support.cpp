/*
 * Runs test code against real descriptors and returns the bytes written as a string. Pipe output
 * is read until end of file, so the write ends must be closed first; pseudo-terminal output is
 * read up to a marker instead, since the slave stays open. inChild executes the test binary again
 * for the current test and finds its own call by counting, which relies on initChildren having run
 * before the tests.
 */
#include "support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vornel/vornel.hpp>

namespace vtest {
namespace {

const std::string endMark = "\x01--vornel-test-end--\x01";

// Stops at end of file or on an error other than EINTR; what was read before an error is still
// returned.
std::string drain(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

}  // namespace

void send(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

Pty::Pty(std::uint16_t cols, std::uint16_t rows) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    std::abort();
  }
  // Opening the slave works only after grantpt and unlockpt. It stays open as long as the object,
  // so a child closing its copy does not hang up the master.
  slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
  if (slave_ < 0) {
    std::abort();
  }
  termios t{};
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  resize(cols, rows);
}

Pty::~Pty() {
  ::close(slave_);
  ::close(master_);
}

void Pty::resize(std::uint16_t cols, std::uint16_t rows, std::uint16_t xpixel,
                 std::uint16_t ypixel) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  ws.ws_xpixel = xpixel;
  ws.ws_ypixel = ypixel;
  ioctl(master_, TIOCSWINSZ, &ws);
}

std::string Pty::take() {
  // The marker takes the same path as the output and so arrives after it. Reading starts only once
  // it is written, so whatever is waiting must fit in the terminal's buffer.
  send(slave_, endMark);
  std::string out;
  char buf[65536];
  while (out.size() < endMark.size() ||
         out.compare(out.size() - endMark.size(), endMark.size(), endMark) != 0) {
    pollfd p{master_, POLLIN, 0};
    // Ten seconds for each wait, not for the whole output.
    const int ready = poll(&p, 1, 10000);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      ADD_FAILURE() << "pseudo-terminal output did not arrive";
      return out;
    }
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  out.resize(out.size() - endMark.size());
  return out;
}

std::string capture(const std::function<void(int fd)>& body) {
  int p[2];
  if (pipe(p) != 0) {
    std::abort();
  }
  std::string out;
  std::thread reader([&] { out = drain(p[0]); });
  body(p[1]);
  ::close(p[1]);
  // The write end is closed before the join, as drain would otherwise never see end of file. The
  // join also makes out complete before it is returned.
  reader.join();
  ::close(p[0]);
  return out;
}

namespace {

// Which fresh processes the current test has asked for so far; reset as
// each test starts, so a repeated or shuffled run counts afresh.
int childCalls = 0;
// In a fresh process: the one inChild call to run, and where its output
// goes. -1 in the test process itself.
int childIndex = -1;
int childOut = -1;
const char* self = nullptr;
const char* const childVariable = "VORNEL_TEST_CHILD";

class Counter : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { childCalls = 0; }
};

}  // namespace

void initChildren(const char* argv0) {
  self = access("/proc/self/exe", X_OK) == 0 ? "/proc/self/exe" : argv0;
  ::testing::UnitTest::GetInstance()->listeners().Append(new Counter);
  if (const char* v = std::getenv(childVariable)) {
    std::sscanf(v, "%d:%d", &childIndex, &childOut);
    // Removed so that processes started from here do not take themselves for the same child.
    unsetenv(childVariable);
  }
}

std::string inChild(const std::function<void(int out)>& body) {
  // Both processes count calls in the same order. For the second call the parent passes index 1;
  // the child returns an empty string from call 0 and runs body at call 1.
  const int index = childCalls++;
  if (childIndex >= 0) {
    // The fresh process runs the test again up to its own call.
    if (index == childIndex) {
      body(childOut);
      _exit(0);
    }
    return "";
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  int p[2];
  if (pipe(p) != 0) {
    std::abort();
  }
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(p[0]);
    // The pipe's write end stays open across exec under the same number, so "1:6" means call 1,
    // writing to descriptor 6.
    const std::string variable = std::to_string(index) + ":" + std::to_string(p[1]);
    setenv(childVariable, variable.c_str(), 1);
    // Its report would repeat this test's; what matters is what body sends.
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(self, self, filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(p[1]);
  // Read before waitpid: a child blocked on a full pipe would never exit.
  std::string out = drain(p[0]);
  ::close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return out;
}

std::string onPipe(const std::function<void()>& calls) {
  return capture([&](int fd) {
    OutputTo o(fd);
    calls();
  });
}

std::string onPty(std::uint16_t cols, const std::function<void()>& calls) {
  Pty pty(cols);
  // Declared after pty, so it is destroyed first and Output is restored before the slave closes.
  OutputTo o(pty.slave());
  calls();
  return pty.take();
}

OutputTo::OutputTo(int fd) : saved_(vornel::Output) { vornel::Output = fd; }
OutputTo::~OutputTo() { vornel::Output = saved_; }

void setTerm(const char* value) {
  if (value == nullptr) {
    unsetenv("TERM");
  } else {
    setenv("TERM", value, 1);
  }
}

bool pipeFull(int fd) {
  for (int waited = 0; waited < 20000; ++waited) {
    int held = 0;
    ioctl(fd, FIONREAD, &held);
    // A pipe of 65536 bytes counts as full from 61440.
    if (held >= fcntl(fd, F_GETPIPE_SZ) - 4096) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

}  // namespace vtest
