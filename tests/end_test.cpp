/*
 * Checks the exact bytes End and the internal calls beneath it write for a step's outcome, on
 * pseudo-terminals of a chosen width and on pipes. A failure message gets a line of its own; the
 * marker then either climbs back to the right edge in colour or follows as padded plain text. The
 * helpers marker and plainMarker build the expected bytes. TERM is cached for the life of the
 * process once it has been read, so cases that need another first value run in a child through
 * childPty and childPipe.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <functional>
#include <string>
#include <vornel/terminal/color.hpp>
#include <vornel/vornel.hpp>

#include "internal/internal.hpp"
#include "support.hpp"

namespace {

using namespace vtest;
namespace in = vornel::internal;

const std::string msg = "Cannot fetch data";

// The colour marker: up one line, forward cols, then " [ text ]" in colour.
std::string marker(int cols, const std::string& color, const std::string& text) {
  // The climb is needed because the line above has already ended with a newline. cols leaves out
  // the space before the bracket, so marker(73, ...) fills columns 74 to 80.
  return "\033[A\033[" + std::to_string(cols) + "C " + blue + "[" + color + " " + text + " " +
         blue + "]" + reset + "\n";
}

// pad leaves out the marker's own leading space, so pad 0 still starts with one blank.
std::string plainMarker(std::size_t pad, const std::string& text) {
  return std::string(pad, ' ') + " [ " + text + " ]\n";
}

// Packs the arguments into the va_list that DoEnd takes, so a test can choose the descriptor and
// the command name directly.
void callDoEnd(int f, const char* cmd, bool status, const char* format, ...) {
  va_list a;
  va_start(a, format);
  in::DoEnd(f, cmd, status, format, a);
  va_end(a);
}

// The test process reads TERM=xterm first, so both caches hold "xterm".
TEST(End, WorkedOutputsOnAColourTerminalAndAPipe) {
  // On success the message is dropped and only the marker appears, at 80 - 7 = 73.
  EXPECT_EQ(onPty(80, [] { vornel::End(true, "%s", msg.c_str()); }), marker(73, green, "ok"));
  EXPECT_EQ(onPty(80, [] { vornel::End(false, "%s", msg.c_str()); }),
            bullet(red, msg) + marker(73, red, "!!"));
  EXPECT_EQ(onPipe([] { vornel::End(true, "%s", msg.c_str()); }), plainMarker(0, "ok"));
  // The message line takes 3 + 17 + 1 = 21 bytes, newline included, which leaves 80 - 21 = 59
  // spaces.
  EXPECT_EQ(onPipe([] { vornel::End(false, "%s", msg.c_str()); }),
            " * " + msg + "\n" + plainMarker(59, "!!"));
}

TEST(End, TheEndToEndEventWritesExactlyTheseBytes) {
  // Written out as raw escapes, without marker or bullet, so a mistake in those helpers cannot
  // hide behind itself here.
  const std::string expected =
      " \033[32m*\033[0m Fetch data ...\n"
      " \033[31m*\033[0m Cannot fetch data\n"
      "\033[A\033[73C \033[34m[\033[31m !! \033[34m]\033[0m\n";
  EXPECT_EQ(onPty(80,
                  [] {
                    vornel::Begin("Fetch data");
                    vornel::End(false, "Cannot fetch data");
                  }),
            expected);
  EXPECT_EQ(onPipe([] {
              vornel::Begin("Fetch data");
              vornel::End(false, "Cannot fetch data");
            }),
            " * Fetch data ...\n * Cannot fetch data\n" + std::string(59, ' ') + " [ !! ]\n");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
TEST(End, NoMessageMeansNoMessageLineAndNoPadding) {
  // A missing, an empty and a null format must all behave alike. With no message line there is
  // nothing to pad against, hence pad 0 below instead of 80.
  const std::function<void()> calls[] = {
      [] { vornel::End(false); },
      [] { vornel::End(false, ""); },
      [] { vornel::End(false, nullptr); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(onPty(80, call), marker(73, red, "!!"));
    EXPECT_EQ(onPipe(call), plainMarker(0, "!!"));
  }
  EXPECT_EQ(onPty(80, [] { vornel::End(true); }), marker(73, green, "ok"));
  EXPECT_EQ(onPipe([] { vornel::End(true); }), plainMarker(0, "ok"));
}
#pragma GCC diagnostic pop

TEST(End, TheMarkerFollowsTheTerminalsWidth) {
  const struct {
    std::uint16_t cols;
    std::string ok;
    std::string failed;  // after "x" as the failure message
  } cases[] = {
      {132, marker(125, green, "ok"), bullet(red, "x") + marker(125, red, "!!")},
      {65535, marker(65528, green, "ok"), bullet(red, "x") + marker(65528, red, "!!")},
      // " * x" is wider than the one column left: the marker gets a row.
      {8, marker(1, green, "ok"), bullet(red, "x") + "\n" + marker(1, red, "!!")},
      // Too narrow for the marker: plain, and the padding count goes negative.
      {7, plainMarker(0, "ok"), bullet(red, "x") + plainMarker(0, "!!")},
      {6, plainMarker(0, "ok"), bullet(red, "x") + plainMarker(0, "!!")},
      {1, plainMarker(0, "ok"), bullet(red, "x") + plainMarker(0, "!!")},
      {0, plainMarker(0, "ok"), bullet(red, "x") + plainMarker(0, "!!")},
  };
  // The marker starts at the width less 7: 132 gives 125 and 8 gives 1. At 7 nothing would be
  // left, and from there down the plain form is expected, although the bullet keeps its colour.
  for (const auto& c : cases) {
    EXPECT_EQ(onPty(c.cols, [] { vornel::End(true, "x"); }), c.ok) << c.cols;
    EXPECT_EQ(onPty(c.cols, [] { vornel::End(false, "x"); }), c.failed) << c.cols;
  }
}

TEST(End, PlainPaddingShrinksWithTheMessageAndStopsAtZero) {
  // 80 columns on a pipe; the message line takes 3 + len + 1 bytes. A
  // non-empty format writes the line even when it renders nothing.
  for (const std::size_t len : {0, 1, 74, 75, 76, 77, 300}) {
    const std::string m(len, 'm');
    // The bullet with its spaces is 3 bytes and the newline 1. Length 75 uses 79 and leaves one
    // space; length 76 uses 80 and leaves none. The value is unsigned, so the comparison below has
    // to come before the subtraction, which would wrap for 77 and 300.
    const std::size_t used = 3 + len + 1;
    EXPECT_EQ(onPipe([&] { vornel::End(false, "%s", m.c_str()); }),
              " * " + m + "\n" + plainMarker(used >= 80 ? 0 : 80 - used, "!!"))
        << len;
  }
}

TEST(End, WarningCommandChangesOnlyTheBullet) {
  Pty pty;
  // "ewend" turns the bullet yellow, while the failure marker stays red.
  callDoEnd(pty.slave(), "ewend", false, "%s", "careful");
  EXPECT_EQ(pty.take(), " " + yellow + "*" + reset + " careful\n" + marker(73, red, "!!"));
  // " * careful" and its newline make 3 + 7 + 1 = 11 bytes.
  EXPECT_EQ(capture([](int fd) { callDoEnd(fd, "ewend", false, "careful"); }),
            " * careful\n" + plainMarker(80 - 11, "!!"));
  callDoEnd(pty.slave(), "ewend", true, "careful");
  EXPECT_EQ(pty.take(), marker(73, green, "ok"));
  callDoEnd(pty.slave(), nullptr, false, "x");  // any other command is "eend"
  EXPECT_EQ(pty.take(), bullet(red, "x") + marker(73, red, "!!"));
}

TEST(End, AnEmptyStatusTextWritesNothing) {
  Pty pty;
  // Neither an empty nor a null text may leave anything behind, not even the padding that column
  // 25 would otherwise call for.
  in::end(pty.slave(), 0, in::EColorGood, "");
  in::end(pty.slave(), 25, in::EColorBad, nullptr);
  EXPECT_EQ(pty.take(), "");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
TEST(End, TheFailureMessageSeesTheCallersErrno) {
  const std::string text = "x: No such file or directory";
  // %m expands to the text for errno at the moment of rendering, so nothing End does beforehand
  // may disturb it. The message is 28 characters long, which gives 80 - 32 = 48 spaces.
  EXPECT_EQ(onPipe([] {
              errno = ENOENT;
              vornel::End(false, "x: %m");
              EXPECT_EQ(errno, ENOENT);
            }),
            " * " + text + "\n" + plainMarker(80 - (3 + text.size() + 1), "!!"));
}
#pragma GCC diagnostic pop

TEST(End, PaddingIsTheColumnLessWhatTheMessageTook) {
  const struct {
    std::int64_t col;
    std::size_t pad;
  } cases[] = {{21, 59}, {1, 79}, {79, 1}, {80, 0}, {200, 0}, {0, 0}, {-5, 0}};
  // Column 21 gets 80 - 21 = 59 spaces, and 80 or more gets none. Zero or less also gets none,
  // where plain subtraction would give 80 or 85.
  for (const auto& c : cases) {
    EXPECT_EQ(capture([&](int fd) { in::end(fd, c.col, in::EColorBad, "!!"); }),
              plainMarker(c.pad, "!!"))
        << c.col;
  }
}

// Scenarios that need another first TERM, each in a fresh process.
std::string childPty(const char* term, std::uint16_t cols, const std::function<void()>& calls) {
  return inChild([=](int out) {
    // TERM has to be in place before the first vornel call in the child, because the first value
    // found set is the one that stays.
    setTerm(term);
    send(out, onPty(cols, calls));
  });
}

std::string childPipe(const char* term, const std::function<void()>& calls) {
  return inChild([=](int out) {
    setTerm(term);
    send(out, onPipe(calls));
  });
}

TEST(End, Cons25StopsOneColumnShort) {
  // One column fewer leaves 79: the coloured marker starts at 79 - 7 = 72, and on a pipe the
  // 21-byte message line leaves 58 spaces.
  EXPECT_EQ(childPty("cons25", 80, [] { vornel::End(true, "ok"); }), marker(72, green, "ok"));
  EXPECT_EQ(childPty("cons25", 80, [] { vornel::End(false, "%s", msg.c_str()); }),
            bullet(red, msg) + marker(72, red, "!!"));
  EXPECT_EQ(childPipe("cons25", [] { vornel::End(false, "%s", msg.c_str()); }),
            " * " + msg + "\n" + plainMarker(58, "!!"));
  // The padding vanishes one byte earlier than elsewhere.
  const std::string m(75, 'm');
  // 3 + 75 + 1 fills all 79 columns; with 80 there would still be one space.
  EXPECT_EQ(childPipe("cons25", [&] { vornel::End(false, "%s", m.c_str()); }),
            " * " + m + "\n" + plainMarker(0, "!!"));
}

TEST(End, OnlyTheExactNameCons25LosesAColumn) {
  // Longer, shorter, differently cased and prefixed names must all keep the full 80 columns, and
  // so 59 spaces.
  for (const char* name : {"cons25l1", "cons2", "Cons25", "xcons25"}) {
    EXPECT_EQ(childPipe(name, [] { vornel::End(false, "%s", msg.c_str()); }),
              " * " + msg + "\n" + plainMarker(59, "!!"))
        << name;
  }
}

TEST(End, ATerminalWithoutColourGetsThePlainFormAtItsWidth) {
  // A terminal's column is already reduced by the marker's 7, unlike the pipe's 80: 80 - 7 - 21 =
  // 52.
  EXPECT_EQ(childPty("dumb", 80, [] { vornel::End(false, "%s", msg.c_str()); }),
            " * " + msg + "\n" + plainMarker(52, "!!"));
  EXPECT_EQ(childPty("dumb", 80, [] { vornel::End(true, "%s", msg.c_str()); }),
            plainMarker(0, "ok"));
}

TEST(End, ItsTermIsReadUntilSetAndKeptApartFromTheColourTest) {
  const auto failed = [] { vornel::End(false, "%s", msg.c_str()); };
  const std::string line = " * " + msg + "\n";
  // Unset at first, so read again later; then the first value stays.
  EXPECT_EQ(
      childPipe(nullptr,
                [&] {
                  failed();
                  setTerm("cons25");
                  failed();
                  // Comes too late: "cons25" was kept by the call before, so the third marker is
                  // still padded with 58 spaces, not 59.
                  setTerm("xterm");
                  failed();
                }),
      line + plainMarker(59, "!!") + line + plainMarker(58, "!!") + line + plainMarker(58, "!!"));
  // The colour test read "dumb" first; the marker still reads its own TERM.
  EXPECT_EQ(inChild([&](int out) {
              setTerm("dumb");
              Pty pty;
              // This makes the colour test keep "dumb". If the marker shared that value, the
              // result below would have 59 spaces instead of 58.
              const bool colour = vornel::terminal::IsColor(pty.slave());
              setTerm("cons25");
              send(out, (colour ? "colour\n" : "plain\n") + onPipe(failed));
            }),
            "plain\n" + line + plainMarker(58, "!!"));
}

}  // namespace
