/*
 * Checks the message calls byte for byte on pipes, pseudo-terminals and a regular file, and the
 * internal info and Color beneath them. Besides the text itself, the tests hold the calls to two
 * promises: the caller's errno is seen by the format and left unchanged, and each byte arrives
 * even when the message is long or signals interrupt the writing. Public calls write to whatever
 * descriptor Output holds at the time, which OutputTo switches for a scope; the Engine tests pass
 * a descriptor directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vornel/terminal/color.hpp>
#include <vornel/vornel.hpp>

#include "internal/internal.hpp"
#include "support.hpp"

namespace {

using namespace vtest;
namespace in = vornel::internal;

// One call with the bytes expected from it on a pipe and on a colour terminal; what labels the
// case when it fails.
struct Line {
  const char* what;
  std::function<void()> call;
  std::string plain;
  std::string colour;
};

TEST(MessageLines, PlainOnAPipeAndColouredBulletOnATerminal) {
  const Line lines[] = {
      {"Info", [] { vornel::Info("test info"); }, " * test info\n",
       " " + green + "*" + reset + " test info\n"},
      {"Warn", [] { vornel::Warn("test warn"); }, " * test warn\n",
       " " + yellow + "*" + reset + " test warn\n"},
      {"Error", [] { vornel::Error("test error"); }, " * test error\n",
       " " + red + "*" + reset + " test error\n"},
      {"Begin", [] { vornel::Begin("Fetch data"); }, " * Fetch data ...\n",
       " " + green + "*" + reset + " Fetch data ...\n"},
      {"one letter", [] { vornel::Warn("w"); }, " * w\n", " " + yellow + "*" + reset + " w\n"},
      {"format with argument", [] { vornel::Info("got %d of %s", 3, "five"); },
       " * got 3 of five\n", " " + green + "*" + reset + " got 3 of five\n"},
      {"escaped percent", [] { vornel::Begin("100%% done"); }, " * 100% done ...\n",
       " " + green + "*" + reset + " 100% done ...\n"},
  };
  // Each call runs once per kind of output, in the same process, so the choice of colour cannot be
  // carried over from one to the other.
  for (const Line& l : lines) {
    EXPECT_EQ(onPipe(l.call), l.plain) << l.what;
    EXPECT_EQ(onPty(l.call), l.colour) << l.what;
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
#pragma GCC diagnostic ignored "-Wformat"
TEST(MessageLines, EmptyAndNullFormatsStillWriteTheBullet) {
  // Unlike End, which drops an empty message, these calls still write their line, and a null
  // format counts as an empty one.
  EXPECT_EQ(onPipe([] { vornel::Info(""); }), " * \n");
  // Two spaces in a row: one ends the bullet, the other begins the " ..." suffix.
  EXPECT_EQ(onPipe([] { vornel::Begin(""); }), " *  ...\n");
  EXPECT_EQ(onPipe([] { vornel::Info(nullptr); }), " * \n");
  EXPECT_EQ(onPty([] { vornel::Error(nullptr); }), " " + red + "*" + reset + " \n");
}
#pragma GCC diagnostic pop

TEST(MessageLines, AMessageLongerThanTheStackBufferArrivesWhole) {
  // The small sizes straddle 1024 bytes however they are counted: 1020 characters with the bullet
  // and newline make 1024, and so do 1023 with a terminating null. An off-by-one at the switch to
  // a larger buffer would cut or corrupt the tail.
  for (const std::size_t size : {1020, 1021, 1022, 1023, 1024, 5000, 100000}) {
    const std::string big(size, 'x');
    EXPECT_EQ(onPipe([&] { vornel::Info("%s", big.c_str()); }), " * " + big + "\n") << size;
  }
}

TEST(MessageLines, ARegularFileGetsPlainTextWhileATerminalHasColour) {
  // Colour is already known to be usable in this process...
  EXPECT_EQ(onPty([] { vornel::Info("a"); }), " " + green + "*" + reset + " a\n");
  // ...yet each call decides for the file in Output at the time.
  char path[] = "/tmp/vornel-lines-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // The open descriptor keeps the file usable, and no name is left behind if a later check fails.
  unlink(path);
  {
    OutputTo o(file);
    vornel::Info("i");
    vornel::Warn("w");
    vornel::Error("e");
    vornel::Begin("b");
  }
  // Larger than the 24 bytes expected, so surplus output would show up too.
  std::string got(64, '\0');
  // Reads from offset 0 explicitly, since the writes have moved the descriptor's own position to
  // the end.
  const ssize_t n = pread(file, got.data(), got.size(), 0);
  close(file);
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(got, " * i\n * w\n * e\n * b ...\n");
}

// %m is a glibc extension, which -Wpedantic reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
TEST(MessageLines, PercentMRendersTheCallersErrnoAndErrnoIsKept) {
  // errno is set and checked inside the callback, right around the call, so that the capturing
  // code cannot affect either step.
  EXPECT_EQ(onPipe([] {
              errno = ENOENT;
              vornel::Error("x: %m");
              EXPECT_EQ(errno, ENOENT);
            }),
            " * x: No such file or directory\n");
  EXPECT_EQ(onPty([] {
              errno = EACCES;
              vornel::Begin("y: %m");
              EXPECT_EQ(errno, EACCES);
            }),
            " " + green + "*" + reset + " y: Permission denied ...\n");
  // A long message goes through the heap and is rendered twice.
  const std::string pad(2000, '.');
  // Both renderings must see ENOENT, so any change to errno made between them has to be undone
  // before the second.
  EXPECT_EQ(onPipe([&] {
              errno = ENOENT;
              vornel::Warn("%s%m", pad.c_str());
            }),
            " * " + pad + "No such file or directory\n");
}
#pragma GCC diagnostic pop

TEST(MessageLines, EveryPublicCallLeavesErrnoAlone) {
  const std::function<void()> calls[] = {
      [] { vornel::Info("i"); },  [] { vornel::Warn("w"); },      [] { vornel::Error("e"); },
      [] { vornel::Begin("b"); }, [] { vornel::End(true, "m"); }, [] { vornel::End(false, "m"); },
      [] { vornel::End(false); },
  };
  for (const auto& call : calls) {
    onPipe([&] {
      // EDOM, and ERANGE below, are not what a failed terminal query or write leaves behind (a
      // pipe gives ENOTTY), so an errno that was not restored would be noticed.
      errno = EDOM;
      call();
      EXPECT_EQ(errno, EDOM);
    });
    onPty([&] {
      errno = ERANGE;
      call();
      EXPECT_EQ(errno, ERANGE);
    });
  }
}

TEST(MessageLines, AClosedOrInvalidDescriptorIsHarmless) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  close(p[1]);  // p[1] is now a closed descriptor number
  // Nothing may open a descriptor between the closes and these calls, or the number could be
  // reused and the calls would write to a live file.
  for (const int fd : {p[1], -1}) {
    OutputTo o(fd);
    errno = EDOM;
    vornel::Info("i");
    vornel::Begin("b");
    vornel::End(false, "m");
    EXPECT_EQ(errno, EDOM) << fd;
    EXPECT_FALSE(vornel::terminal::IsColor(fd)) << fd;
  }
}

// Counts handled signals. It is atomic because the handler can interrupt the code that reads or
// resets it; relaxed order is enough for a bare count.
std::atomic<int> alarms{0};
void onAlarm(int) { alarms.fetch_add(1, std::memory_order_relaxed); }

// On a blocking output the write is interrupted; on a non-blocking one the
// wait for room is.
TEST(MessageLines, WritesInterruptedBySignalsStillDeliverEveryByte) {
  struct sigaction sa {};
  sa.sa_handler = onAlarm;  // no SA_RESTART: blocked calls fail with EINTR
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);

  // One mebibyte is far more than a pipe holds by default, so the writer has to wait for the
  // reader many times. The repeating alphabet makes a lost or doubled piece visible in the final
  // comparison.
  std::string msg(1 << 20, '\0');
  for (std::size_t i = 0; i < msg.size(); ++i) {
    msg[i] = static_cast<char>('a' + i % 26);
  }
  for (const bool nonBlocking : {false, true}) {
    // The reader blocks the signal, so it always interrupts the writer.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    if (nonBlocking) {
      ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    }
    // A new thread inherits the mask of its creator, so the signal is blocked before the reader
    // starts and unblocked here afterwards. Blocking it inside the thread would leave a gap in
    // which the reader could take an alarm.
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::string got;
    std::thread reader([&] {
      char buf[4096];
      for (;;) {
        const ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0) {
          break;
        }
        got.append(buf, static_cast<std::size_t>(n));
        usleep(50);  // slow enough for the pipe to fill
      }
    });
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

    // First expiry and interval are both 200 microseconds, short enough to strike repeatedly
    // during the transfer.
    itimerval every{{0, 200}, {0, 200}};
    alarms = 0;
    setitimer(ITIMER_REAL, &every, nullptr);
    {
      OutputTo o(p[1]);
      vornel::Info("%s", msg.c_str());
      vornel::Begin("%s", "after");
    }
    itimerval off{};
    // A zero value disarms the timer, so no alarm arrives during the clean-up or after the old
    // handler is back, when the default action would end the process.
    setitimer(ITIMER_REAL, &off, nullptr);
    // The reader leaves its loop only at end of file, which needs the write end closed; joining
    // first would wait forever.
    close(p[1]);
    reader.join();
    close(p[0]);

    // Without a single alarm the run would pass while proving nothing about interruption.
    EXPECT_GT(alarms.load(), 0) << nonBlocking;
    EXPECT_TRUE(got == " * " + msg + "\n * after ...\n")
        << "got " << got.size() << " bytes, non-blocking " << nonBlocking;
  }
  sigaction(SIGALRM, &old, nullptr);
}

// Runs internal::info with a va_list, as the public calls do.
std::int64_t callInfo(int f, in::EColor color, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const std::int64_t n = in::info(f, color, format, a);
  va_end(a);
  return n;
}

TEST(Engine, ColorGivesEachRoleItsSequenceOnlyOnAColourTerminal) {
  Pty pty;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const struct {
    in::EColor color;
    const char* sequence;
  } roles[] = {
      {in::EColorNormal, "\033[0m"},
      {in::EColorGood, "\033[32m"},
      {in::EColorWarn, "\033[33m"},
      {in::EColorBad, "\033[31m"},
      {in::EColorHilite, "\033[36m"},
      {in::EColorBracket, "\033[34m"},
      {6, ""},
      {-1, ""},
      {INT64_MIN, ""},
  };
  // The last three table entries name no role and must give an empty string, even at the extremes
  // of the range. On the pipe, valid roles give an empty string as well.
  for (const auto& r : roles) {
    EXPECT_STREQ(in::Color(pty.slave(), r.color), r.sequence) << r.color;
    EXPECT_STREQ(in::Color(p[1], r.color), "") << r.color;
  }
  close(p[0]);
  close(p[1]);
}

TEST(Engine, InfoCountsTheBytesItDelivered) {
  Pty pty;
  // The 12 bytes around the text are a space, 5 for the colour, the star, 4 for the reset and a
  // space. EColorNormal's own sequence is only 4 long, hence 11, and a role without a sequence
  // leaves 7, since the reset is still written.
  EXPECT_EQ(callInfo(pty.slave(), in::EColorBad, "%s", "abc"), 12 + 3);
  EXPECT_EQ(callInfo(pty.slave(), in::EColorNormal, "abc"), 11 + 3);
  EXPECT_EQ(callInfo(pty.slave(), 9, "abc"), 7 + 3);  // a role with no colour
  EXPECT_EQ(pty.take(), " " + red + "*" + reset + " abc" + " " + reset + "*" + reset + " abc" +
                            " *" + reset + " abc");
  std::int64_t n = -1;
  // No newline follows: info leaves the end of the line to its caller, and the count covers just
  // the 5 bytes of " * 42".
  EXPECT_EQ(capture([&](int fd) { n = callInfo(fd, in::EColorGood, "%d", 42); }), " * 42");
  EXPECT_EQ(n, 5);
  EXPECT_EQ(callInfo(-1, in::EColorGood, "lost"), 0);  // nothing arrived, nothing counted
}

}  // namespace
