#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vornel/vornel.hpp>

#include "support.hpp"

namespace {

using namespace vtest;

// Sets the colour mode and NO_COLOR for one scope.
class Mode {
 public:
  Mode(vornel::ColorMode mode, const char* noColor) {
    vornel::SetColorMode(mode);
    if (noColor != nullptr) {
      setenv("NO_COLOR", noColor, 1);
    }
  }
  ~Mode() {
    vornel::SetColorMode(vornel::ColorModeAuto);
    unsetenv("NO_COLOR");
  }
  Mode(const Mode&) = delete;
  Mode& operator=(const Mode&) = delete;
};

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

std::string up(int cols) { return "\033[A\033[" + std::to_string(cols) + "C"; }

const std::string plainPipe =
    " * w\n * b ...\n [ ok ]\n * " + msg + "\n" + std::string(59, ' ') + " [ !! ]\n";
const std::string colourPty = bullet(yellow, "w") + bullet(green, "b ...") + up(73) +
                              colourMarker(green, "ok") + bullet(red, msg) + up(73) +
                              colourMarker(red, "!!");
// On a terminal without escapes: the window's width, 73, sets the padding.
const std::string plainPty =
    " * w\n * b ...\n [ ok ]\n * " + msg + "\n" + std::string(52, ' ') + " [ !! ]\n";

TEST(ColorMode, EachChoiceOnAPipeAndOnAColourTerminal) {
  const struct {
    const char* what;
    vornel::ColorMode mode;
    const char* noColor;
    std::string pipe;
    std::string pty;
  } cases[] = {
      {"auto", vornel::ColorModeAuto, nullptr, plainPipe, colourPty},
      {"auto, NO_COLOR empty", vornel::ColorModeAuto, "", plainPipe, colourPty},
      {"auto, NO_COLOR=1", vornel::ColorModeAuto, "1", plainPipe, plainPty},
      {"auto, NO_COLOR=0", vornel::ColorModeAuto, "0", plainPipe, plainPty},
      {"never", vornel::ColorModeNever, nullptr, plainPipe, plainPty},
      // Colours everywhere; the marker moves only where auto would move it,
      // and elsewhere keeps its colours and the plain padding.
      {"always", vornel::ColorModeAlways, nullptr,
       bullet(yellow, "w") + bullet(green, "b ...") + colourMarker(green, "ok") + bullet(red, msg) +
           std::string(59, ' ') + colourMarker(red, "!!"),
       colourPty},
      {"always beats NO_COLOR", vornel::ColorModeAlways, "1",
       bullet(yellow, "w") + bullet(green, "b ...") + colourMarker(green, "ok") + bullet(red, msg) +
           std::string(59, ' ') + colourMarker(red, "!!"),
       colourPty},
  };
  for (const auto& c : cases) {
    const Mode m(c.mode, c.noColor);
    EXPECT_EQ(onPipe(calls), c.pipe) << c.what;
    EXPECT_EQ(onPty(80, calls), c.pty) << c.what;
  }
}

TEST(ColorMode, AlwaysOnATerminalWithoutColourPlacesTheMarkerPlainly) {
  const std::string got = inChild([](int out) {
    setTerm("dumb");
    const Mode m(vornel::ColorModeAlways, nullptr);
    send(out, onPty(80, [] { vornel::End(false, "%s", msg.c_str()); }));
  });
  EXPECT_EQ(got, bullet(red, msg) + std::string(52, ' ') + colourMarker(red, "!!"));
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
    writer.join();
    vornel::SetColorMode(vornel::ColorModeAuto);
  });
  // Each line is one form or the other, whole.
  std::size_t lines = 0;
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
