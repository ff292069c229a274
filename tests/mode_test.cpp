/*
 * Compares the exact bytes vornel writes under a colour mode, a set of colour variables and a TERM
 * with strings put together beforehand. The first three tests work through child processes: a
 * child sets its environment, then the mode, runs the calls on a pipe or an 80-column terminal and
 * sends back what they wrote. That order matters, since the library keeps what it first read. The
 * last two run in the test process itself, one switching the mode under a writing thread, the
 * other forwarding arguments through a va_list wrapper.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <vornel/vornel.hpp>

#include "support.hpp"

namespace {

using namespace vtest;

// Sets the colour mode, and the environment's colour variables, in a fresh
// process: the library reads those once per process.
std::string withMode(vornel::ColorMode mode, const std::vector<std::string>& env,
                     const std::function<std::string()>& body) {
  return inChild([&](int out) {
    // The child inherits its parent's environment, so a variable that a case does not list has to
    // be removed here or it could decide the outcome.
    for (const char* name :
         {"NO_COLOR", "FORCE_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "COLORTERM"}) {
      unsetenv(name);
    }
    for (const std::string& e : env) {
      // Splits at the first '=': "NO_COLOR=" gives eq 8 and an empty value, which is set and so
      // differs from leaving the variable out. An entry needs its '='; without one, eq + 1 wraps
      // to 0 and the name becomes the value too.
      const auto eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    vornel::SetColorMode(mode);
    send(out, body());
  });
}

const std::string msg = "Cannot fetch data";

void calls() {
  vornel::Warn("w");
  vornel::Begin("b");
  vornel::End(true);
  vornel::End(false, "%s", msg.c_str());
}

std::string colourMarker(const std::string& color, const std::string& text) {
  return " " + blue + "[" + color + " " + text + " " + blue + "]" + reset + "\n";
}

// Goes one row up and cols columns right. Just after a newline the cursor is in column 0, so 73
// leaves columns 73 to 79 of an 80-column terminal, the 7 that " [ ok ]" takes.
std::string up(int cols) { return "\033[A\033[" + std::to_string(cols) + "C"; }

// The failure's padding is the width less the message's 17 bytes and 4 more: 80 - 21 = 59 on a
// pipe, 73 - 21 = 52 on the plain terminal below. End(true) without a message gets no padding.
const std::string plainPipe =
    " * w\n * b ...\n [ ok ]\n * " + msg + "\n" + std::string(59, ' ') + " [ !! ]\n";
const std::string colourPty = bullet(yellow, "w") + bullet(green, "b ...") + up(73) +
                              colourMarker(green, "ok") + bullet(red, msg) + up(73) +
                              colourMarker(red, "!!");
// On a terminal without escapes: the window's width, 73, sets the padding.
const std::string plainPty =
    " * w\n * b ...\n [ ok ]\n * " + msg + "\n" + std::string(52, ' ') + " [ !! ]\n";

// The environment's wishes take the colour away, not the markers' place.
const std::string uncolouredPty =
    " * w\n * b ...\n" + up(73) + " [ ok ]\n * " + msg + "\n" + up(73) + " [ !! ]\n";

// Colour leaves the layout of a log alone: the same 59 spaces as in plainPipe and no cursor moves.
const std::string colourPipe = bullet(yellow, "w") + bullet(green, "b ...") +
                               colourMarker(green, "ok") + bullet(red, msg) + std::string(59, ' ') +
                               colourMarker(red, "!!");

TEST(ColorMode, EachChoiceAndEachVariableOnAPipeAndOnAColourTerminal) {
  using vornel::ColorModeAlways;
  using vornel::ColorModeAuto;
  using vornel::ColorModeNever;
  const struct {
    vornel::ColorMode mode;
    std::vector<std::string> env;
    std::string pipe;
    std::string pty;
  } cases[] = {
      {ColorModeAuto, {}, plainPipe, colourPty},
      {ColorModeAuto, {"NO_COLOR="}, plainPipe, colourPty},
      {ColorModeAuto, {"NO_COLOR=1"}, plainPipe, uncolouredPty},
      {ColorModeAuto, {"NO_COLOR=0"}, plainPipe, uncolouredPty},
      {ColorModeNever, {}, plainPipe, plainPty},
      // Colours everywhere; the marker moves only on a terminal, and
      // elsewhere keeps its colours and the plain padding.
      {ColorModeAlways, {}, colourPipe, colourPty},
      {ColorModeAlways, {"NO_COLOR=1"}, colourPipe, colourPty},
      // The variables in their order, each only under Auto.
      {ColorModeAuto, {"FORCE_COLOR=1"}, colourPipe, colourPty},
      {ColorModeAuto, {"FORCE_COLOR=true"}, colourPipe, colourPty},
      {ColorModeAuto, {"CLICOLOR_FORCE=1"}, colourPipe, colourPty},
      {ColorModeAuto, {"FORCE_COLOR="}, plainPipe, colourPty},
      {ColorModeAuto, {"CLICOLOR_FORCE=0"}, plainPipe, colourPty},
      {ColorModeAuto, {"FORCE_COLOR=0"}, plainPipe, uncolouredPty},
      {ColorModeAuto, {"CLICOLOR=0"}, plainPipe, uncolouredPty},
      {ColorModeAuto, {"CLICOLOR=1"}, plainPipe, colourPty},
      {ColorModeAuto, {"NO_COLOR=1", "FORCE_COLOR=1"}, plainPipe, uncolouredPty},
      {ColorModeAuto, {"FORCE_COLOR=1", "CLICOLOR=0"}, colourPipe, colourPty},
      {ColorModeAuto, {"CLICOLOR_FORCE=1", "CLICOLOR=0"}, colourPipe, colourPty},
      {ColorModeAuto, {"FORCE_COLOR=0", "CLICOLOR_FORCE=1"}, colourPipe, colourPty},
      // An explicit mode wins over every variable.
      {ColorModeNever, {"FORCE_COLOR=1", "CLICOLOR_FORCE=1"}, plainPipe, plainPty},
      {ColorModeAlways, {"FORCE_COLOR=0", "CLICOLOR=0"}, colourPipe, colourPty},
  };
  for (const auto& c : cases) {
    std::string what = std::to_string(c.mode);
    for (const auto& e : c.env) {
      what += " " + e;
    }
    EXPECT_EQ(withMode(c.mode, c.env, [] { return onPipe(calls); }), c.pipe) << what;
    EXPECT_EQ(withMode(c.mode, c.env, [] { return onPty(80, calls); }), c.pty) << what;
  }
}

// Always still gives colours on a dumb terminal but no cursor moves, so the marker is placed with
// 73 - 21 = 52 spaces.
TEST(ColorMode, AlwaysOnATerminalWithoutColourPlacesTheMarkerPlainly) {
  const std::string got = inChild([](int out) {
    setTerm("dumb");
    vornel::SetColorMode(vornel::ColorModeAlways);
    send(out, onPty(80, [] { vornel::End(false, "%s", msg.c_str()); }));
  });
  EXPECT_EQ(got, bullet(red, msg) + std::string(52, ' ') + colourMarker(red, "!!"));
}

// Any TERM that is set and not "dumb" can take the marker at the edge.
TEST(ColorMode, AlwaysOnATerminalOfAnUnknownTypeDrawsAtTheEdge) {
  for (const char* term : {"xterm-2", "vt52", "XTERM"}) {
    const std::string got = inChild([&](int out) {
      setTerm(term);
      vornel::SetColorMode(vornel::ColorModeAlways);
      send(out, onPty(80, [] {
             vornel::Begin("b");
             vornel::End(true);
           }));
    });
    EXPECT_EQ(got, bullet(green, "b ...") + up(73) + colourMarker(green, "ok")) << term;
  }
  // Without a TERM the marker comes in colour where the cursor stands, with no move up.
  const std::string unset = inChild([](int out) {
    setTerm(nullptr);
    vornel::SetColorMode(vornel::ColorModeAlways);
    send(out, onPty(80, [] { vornel::End(true); }));
  });
  EXPECT_EQ(unset, colourMarker(green, "ok"));
}

TEST(ColorMode, ChangingItWhileOthersWriteIsSafe) {
  const std::string out = capture([](int fd) {
    OutputTo o(fd);
    std::thread writer([] {
      for (int i = 0; i < 2000; ++i) {
        vornel::Info("x");
      }
    });
    for (int i = 0; i < 2000; ++i) {
      vornel::SetColorMode(i % 2 == 0 ? vornel::ColorModeAlways : vornel::ColorModeNever);
    }
    // The join has to come before the lambda ends, because destroying a joinable thread terminates
    // the process. Auto is put back afterwards, as later tests in this process share the mode.
    writer.join();
    vornel::SetColorMode(vornel::ColorModeAuto);
  });
  // Each line is one form or the other, whole.
  std::size_t lines = 0;
  // Moves on by the length of the form that matched; a mix of the two matches neither, and FAIL()
  // leaves the test at that byte.
  for (std::size_t at = 0; at < out.size(); ++lines) {
    const std::string plain = " * x\n";
    const std::string colour = bullet(green, "x");
    if (out.compare(at, plain.size(), plain) == 0) {
      at += plain.size();
    } else if (out.compare(at, colour.size(), colour) == 0) {
      at += colour.size();
    } else {
      FAIL() << "torn at byte " << at;
    }
  }
  EXPECT_EQ(lines, 2000u);
}

// A caller's own printf-style wrapper, forwarding to the va_list forms.
void report(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report(bool ok, const char* format, ...) {
  va_list a;
  va_start(a, format);
  if (ok) {
    vornel::VInfo(format, a);
  } else {
    // VWarn uses up a, so the copy for VEnd is taken before that call.
    va_list b;
    va_copy(b, a);
    vornel::VWarn(format, a);
    vornel::VEnd(false, format, b);
    va_end(b);
  }
  va_end(a);
}

TEST(VaList, WrappersForwardTheirArguments) {
  EXPECT_EQ(onPipe([] {
              report(true, "%d of %s", 3, "five");
              report(false, "%d of %s", 4, "six");
            }),
            " * 3 of five\n * 4 of six\n * 4 of six\n" + std::string(80 - 12, ' ') + " [ !! ]\n");
}

}  // namespace
