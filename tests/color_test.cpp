#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <vornel/terminal/color.hpp>
#include <vornel/vornel.hpp>

#include "support.hpp"

namespace {

using vornel::terminal::IsColor;
using vtest::inChild;
using vtest::Pty;

// Sets TERM to each value in turn (nullptr unsets it) in a fresh process and
// asks IsColor about one terminal after each; "1" for true, "0" for false.
std::string answers(const std::vector<const char*>& terms) {
  return inChild([&](int out) {
    Pty pty;
    for (const char* t : terms) {
      vtest::setTerm(t);
      vtest::send(out, IsColor(pty.slave()) ? "1" : "0");
    }
  });
}

struct Sequence {
  std::vector<const char*> terms;
  const char* expected;
};

TEST(IsColor, FirstTermDecidesOnATerminal) {
  const Sequence cases[] = {
      {{"xterm-256color"}, "1"},
      {{"rxvt-unicode-256color"}, "1"},
      {{"mycolorterm"}, "1"},  // "color" anywhere
      {{"xterm"}, "1"},
      {{"screen"}, "1"},
      {{"cons25"}, "1"},
      {{"Eterm"}, "1"},
      {{"XTERM"}, "0"},  // case matters
      {{"eterm"}, "0"},
      {{"xterm-2"}, "0"},  // no prefix matching either way
      {{"xter"}, "0"},
      {{"dumb"}, "0"},
      {{"COLOR"}, "0"},
      {{nullptr}, "0"},
      {{""}, "0"},
      // An unset or empty TERM is read again, so a later value counts.
      {{nullptr, "xterm"}, "01"},
      {{"", "", "vt100"}, "001"},
      // The first value read stays, and so does a positive answer.
      {{"vt100", "dumb"}, "11"},
      {{"dumb", "xterm"}, "00"},
      {{"dumb", nullptr, "xterm"}, "000"},
  };
  for (const Sequence& c : cases) {
    std::string label;
    for (const char* t : c.terms) {
      label += t == nullptr ? "(unset)" : std::string("\"") + t + "\"";
      label += " ";
    }
    EXPECT_EQ(answers(c.terms), c.expected) << label;
  }
}

TEST(IsColor, EveryListedNameIsColourCapable) {
  const char* names[] = {
      "Eterm",        "ansi",
      "con132x25",    "con132x30",
      "con132x43",    "con132x60",
      "con80x25",     "con80x28",
      "con80x30",     "con80x43",
      "con80x50",     "con80x60",
      "cons25",       "console",
      "cygwin",       "dtterm",
      "gnome",        "konsole",
      "kterm",        "linux",
      "linux-c",      "mlterm",
      "putty",        "rxvt",
      "rxvt-cygwin",  "rxvt-cygwin-native",
      "rxvt-unicode", "screen",
      "screen-bce",   "screen-w",
      "screen.linux", "vt100",
      "vt220",        "wsvt25",
      "xterm",        "xterm-debian",
  };
  for (const char* name : names) {
    EXPECT_EQ(answers({name}), "1") << name;
  }
}

TEST(IsColor, TodaysTerminalsByTheirExactNames) {
  for (const char* name : {"alacritty", "contour", "foot", "kitty", "xterm-kitty", "st", "tmux",
                           "wezterm", "xterm-ghostty", "rio", "ghostty"}) {
    EXPECT_EQ(answers({name}), "1") << name;
  }
  // Whole names only, as for the table.
  for (const char* name : {"kitty-direct", "tmux-256", "Alacritty", "foot-extra", "s", "stterm"}) {
    EXPECT_EQ(answers({name}), "0") << name;
  }
}

// A non-empty COLORTERM says the terminal takes colour, beside any TERM that
// is set and not "dumb".
TEST(IsColor, ColortermCountsBesideAUsableTerm) {
  const struct {
    const char* colorterm;
    const char* term;
    const char* expected;
  } cases[] = {
      {"truecolor", "XTERM", "1"},
      {"24bit", "xterm-2", "1"},
      {"truecolor", "dumb", "0"},
      {"truecolor", nullptr, "0"},
      {"truecolor", "", "0"},
      {"", "XTERM", "0"},
      {nullptr, "XTERM", "0"},
      // Only the exact name is dumb.
      {"truecolor", "dumb-emacs", "1"},
      {"truecolor", "dumbo", "1"},
  };
  for (const auto& c : cases) {
    const std::string got = inChild([&](int out) {
      if (c.colorterm != nullptr) {
        setenv("COLORTERM", c.colorterm, 1);
      } else {
        unsetenv("COLORTERM");
      }
      vtest::setTerm(c.term);
      Pty pty;
      vtest::send(out, IsColor(pty.slave()) ? "1" : "0");
    });
    EXPECT_EQ(got, c.expected) << (c.colorterm ? c.colorterm : "(unset)") << " "
                               << (c.term ? c.term : "(unset)");
  }
}

// The kept values are copies: a putenv'd buffer written over after the
// first read changes neither the colour test's answer nor the marker's.
TEST(IsColor, TermIsCopiedNotKeptByPointer) {
  const std::string got = inChild([](int out) {
    static char entry[] = "TERM=dumb";
    putenv(entry);
    Pty pty(80);
    const bool before = IsColor(pty.slave());
    std::memcpy(entry, "TERM=rxvt", sizeof entry);  // a colour name, as long
    const bool after = IsColor(pty.slave());
    vtest::send(out, std::string(before ? "1" : "0") + (after ? "1" : "0"));
  });
  EXPECT_EQ(got, "00");
  const auto padding = [](int out) {
    static char entry[] = "TERM=screen";
    putenv(entry);
    const std::string first = vtest::onPipe([] { vornel::End(false, "m"); });
    std::memcpy(entry, "TERM=cons25", sizeof entry);
    vtest::send(out, first + vtest::onPipe([] { vornel::End(false, "m"); }));
  };
  const std::string line = " * m\n" + std::string(80 - 5, ' ') + " [ !! ]\n";
  EXPECT_EQ(inChild(padding), line + line);
}

TEST(IsColor, OnlyTerminalsGetColourWhateverIsCached) {
  const std::string got = inChild([](int out) {
    vtest::setTerm("xterm");
    Pty first;
    Pty second;
    char path[] = "/tmp/vornel-color-XXXXXX";
    const int file = mkstemp(path);
    unlink(path);
    int p[2];
    if (pipe(p) != 0) {
      return;
    }
    const int closed = dup(file);
    close(closed);
    const bool onFirst = IsColor(first.slave());
    // Once true, another terminal is colour-capable without TERM being read.
    vtest::setTerm(nullptr);
    const bool onSecond = IsColor(second.slave());
    std::string r;
    for (const bool b :
         {onFirst, onSecond, IsColor(p[1]), IsColor(file), IsColor(closed), IsColor(-1)}) {
      r += b ? '1' : '0';
    }
    vtest::send(out, r);
  });
  // first pty, second pty, pipe, regular file, closed descriptor, -1
  EXPECT_EQ(got, "110000");
}

}  // namespace
