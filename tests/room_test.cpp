#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vornel/vornel.hpp>

#include "support.hpp"

namespace {

using namespace vtest;

const std::string wide = "\xe7\x95\x8c";  // two columns
const std::string acute = "\xcc\x81";     // combining, none

std::string okMarker(int cols) {
  return "\033[A\033[" + std::to_string(cols) + "C " + blue + "[" + green + " ok " + blue + "]" +
         reset + "\n";
}

std::string failMarker(int cols) {
  return "\033[A\033[" + std::to_string(cols) + "C " + blue + "[" + red + " !! " + blue + "]" +
         reset + "\n";
}

// The bytes of Begin(text) then End(true) on a colour terminal: the begin
// line, one more "\n" when the marker needs a row of its own, the marker.
std::string begun(std::uint16_t width, const std::string& text, bool ownRow) {
  return bullet(green, text + " ...") + (ownRow ? "\n" : "") + okMarker(width - 7);
}

TEST(Room, ALineTheMarkerWouldCoverLeavesItARow) {
  // The begin line " * " + text + " ..." takes 7 columns besides the text,
  // and the marker's leading space goes at column width - 7.
  const struct {
    const char* what;
    std::uint16_t width;
    std::string text;
    bool ownRow;
  } cases[] = {
      {"up to the marker", 80, std::string(66, 'a'), false},
      {"one column more", 80, std::string(67, 'a'), true},
      {"40 columns, up to the marker", 40, std::string(26, 'a'), false},
      {"40 columns, one more", 40, std::string(27, 'a'), true},
      {"wide characters up to the marker", 80, std::string(64, 'a') + wide, false},
      {"a wide character one column over", 80, std::string(65, 'a') + wide, true},
      // 79 columns, then a wide character that moves whole to the next row.
      {"a wide character that would straddle the edge", 80, std::string(76, 'a') + wide, false},
      {"combining accents take no room", 80, std::string(60, 'a') + std::string(6, 'e') + acute,
       false},
      {"escapes take no room", 80, "\033[1m" + std::string(66, 'a') + "\033[0m", false},
      // After " * " the tab goes to column 8: 8 + 61 + 4 = 73.
      {"a tab takes the room to its stop", 80, "\t" + std::string(61, 'a'), false},
      {"a tab that pushes the line over", 80, "\t" + std::string(62, 'a'), true},
      // 65 bytes, so they would fit; in columns 3 + 21 + 46 + 4 = 74.
      {"tabs fit in bytes but not in columns", 80, "\t\t\t" + std::string(46, 'a'), true},
      {"wrapped, with a short last row", 80, std::string(100, 'a'), false},
      {"wrapped, with a long last row", 80, std::string(150, 'a'), true},
      {"a row filled to its end", 80, std::string(73, 'a'), true},
      {"a newline inside: only its last line counts", 80, std::string(70, 'a') + "\nshort", false},
      {"a newline inside, long last line", 80, "short\n" + std::string(70, 'a'), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(onPty(c.width,
                    [&] {
                      vornel::Begin("%s", c.text.c_str());
                      vornel::End(true);
                    }),
              begun(c.width, c.text, c.ownRow))
        << c.what;
  }
}

TEST(Room, AFailureLineLeavesTheMarkerARowToo) {
  const std::string fits(73 - 3, 'f');
  const std::string over(73 - 3 + 1, 'f');
  EXPECT_EQ(onPty(80, [&] { vornel::End(false, "%s", fits.c_str()); }),
            bullet(red, fits) + failMarker(73));
  EXPECT_EQ(onPty(80, [&] { vornel::End(false, "%s", over.c_str()); }),
            bullet(red, over) + "\n" + failMarker(73));
  // A long Begin closed by a failing End: the empty row stays above the
  // failure line, which gets its own marker.
  EXPECT_EQ(onPty(40,
                  [&] {
                    vornel::Begin("%s", over.c_str());
                    vornel::End(false, "short");
                  }),
            bullet(green, over + " ...") + "\n" + bullet(red, "short") + failMarker(33));
}

TEST(Room, PipesAndPlainTerminalsAreUnchanged) {
  const std::string longText(200, 'a');
  const std::string got = inChild([&](int out) {
    setTerm("dumb");
    send(out, onPty(80, [&] { vornel::Begin("%s", longText.c_str()); }));
  });
  EXPECT_EQ(got, " * " + longText + " ...\n");
  // A failure line too long for a marker beside it: the marker on the next
  // row, with no empty row between, since nothing is moved up on TERM=dumb.
  for (const std::size_t n : {76, 156, 200}) {
    const std::string text(n, 'f');
    const std::string failed = inChild([&](int out) {
      setTerm("dumb");
      send(out, onPty(80, [&] { vornel::End(false, "%s", text.c_str()); }));
    });
    EXPECT_EQ(failed, " * " + text + "\n [ !! ]\n") << n;
  }
  EXPECT_EQ(onPipe([&] { vornel::Begin("%s", longText.c_str()); }), " * " + longText + " ...\n");
  // Too narrow for a marker: the plain path, so no extra row either.
  EXPECT_EQ(onPty(7, [&] { vornel::Begin("%s", longText.c_str()); }),
            bullet(green, longText + " ..."));
}

TEST(Room, Cons25KeepsOneColumnMore) {
  const std::string text(66, 'a');  // fits at 73, not at 72
  const std::string got = inChild([&](int out) {
    setTerm("cons25");
    send(out, onPty(80, [&] {
           vornel::Begin("%s", text.c_str());
           vornel::End(true);
         }));
  });
  EXPECT_EQ(got, bullet(green, text + " ...") + "\n" + okMarker(72));
}

}  // namespace
