#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <thread>

#include <vornel/terminal/color.hpp>
#include <vornel/vornel.hpp>
#include "internal/internal.hpp"

#include "support.hpp"

namespace {

using namespace vtest;

// SIGPIPE ignored for one scope, so a write to a closed pipe fails with EPIPE.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_);
  }
  ~IgnoreSigpipe() { sigaction(SIGPIPE, &old_, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction old_ {};
};

TEST(Faults, AReaderThatHasGoneAwayIsHarmlessWithSigpipeIgnored) {
  const IgnoreSigpipe ignore;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  {
    OutputTo o(p[1]);
    errno = EDOM;
    vornel::Info("i");
    vornel::Warn("w");
    vornel::Error("e");
    vornel::Begin("b");
    vornel::End(true, "m");
    vornel::End(false, "m");  // would pad with 76 spaces if anything had arrived
    EXPECT_EQ(errno, EDOM);   // not EPIPE
  }
  close(p[1]);
}

TEST(Faults, ASixteenMebibyteMessageArrivesWhole) {
  std::string big(16 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>('A' + i % 53 % 26);
  }
  const std::string got = capture([&](int fd) {
    OutputTo o(fd);
    vornel::Error("%s", big.c_str());
  });
  EXPECT_EQ(got.size(), big.size() + 4);
  EXPECT_TRUE(got == " * " + big + "\n");
}

TEST(Faults, AFullNonBlockingPipeIsWaitedOutNotCut) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    EXPECT_TRUE(vtest::pipeFull(p[0]));  // the writer has met the full pipe
    for (;;) {
      const ssize_t n = read(p[0], buf, sizeof buf);
      if (n <= 0) {
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  const std::string big(100000, 'b');
  {
    OutputTo o(p[1]);
    vornel::Info("%s", big.c_str());
    vornel::Info("next");
  }
  close(p[1]);
  reader.join();
  close(p[0]);
  EXPECT_EQ(got.size(), big.size() + 4 + 8);
  EXPECT_TRUE(got == " * " + big + "\n * next\n");
}

TEST(Faults, HugeAndNonAsciiTermValues) {
  const std::string mib(1 << 20, 'x');
  const struct {
    std::string term;
    bool colour;
  } cases[] = {
      {mib, false},
      {mib + "color", true},  // too long to keep inline: kept on the heap
      {"xterm\xc3\xa9", false},
      {"\xff\xfe\x80", false},
      {"\xe2\x9c\x93-color", true},
  };
  for (const auto& c : cases) {
    const std::string got = inChild([&](int out) {
      setTerm(c.term.c_str());
      Pty pty(80);
      OutputTo o(pty.slave());
      const bool colour = vornel::terminal::IsColor(pty.slave());
      vornel::End(true);
      send(out, (colour ? "colour " : "plain ") + pty.take());
    });
    const std::string marker = c.colour
                                   ? "colour \033[A\033[73C \033[34m[\033[32m ok \033[34m]\033[0m\n"
                                   : "plain  [ ok ]\n";
    EXPECT_EQ(got, marker) << c.term.substr(0, 16) << " (" << c.term.size() << " bytes)";
  }
}

// A full non-blocking output whose reader goes while a call waits fails as
// a blocking one does: EPIPE (here with SIGPIPE ignored), not EAGAIN.
TEST(Faults, ANonBlockingOutputWhoseReaderGoesFailsWithEpipe) {
  const IgnoreSigpipe ignore;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  std::thread reader([&] {
    EXPECT_TRUE(vtest::pipeFull(p[0]));  // the call waits on the full pipe
    close(p[0]);
  });
  const std::string big(1 << 20, 'b');
  const int error = [&](const char* format, ...) {
    va_list a;
    va_start(a, format);
    const int e = vornel::internal::Info(p[1], vornel::internal::EColorGood, format, a);
    va_end(a);
    return e;
  }("%s", big.c_str());
  reader.join();
  EXPECT_EQ(error, EPIPE);
  close(p[1]);
}

}  // namespace
