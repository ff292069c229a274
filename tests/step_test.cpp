/*
 * Checks how a vornel::Step reports its begin and end, and how elapsed times are worded. Step
 * bodies run as callbacks under onPipe, which stands for a log and is compared with literal text,
 * or under onPty at 80 columns, which stands for a terminal. The duration helper is called
 * directly with millisecond values.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vornel/vornel.hpp>

#include "internal/duration.hpp"
#include "support.hpp"

namespace {

using namespace vtest;

// On a colour terminal a Step is Begin then End; in a log its end is one
// line that names the step, as run's is.
TEST(Step, OnATerminalBeginThenEndInALogALineNamingTheStep) {
  const struct {
    const char* what;
    std::function<void()> step;
    std::function<void()> calls;
    // The exact log output expected of step; calls has no part in this comparison.
    std::string pipe;
  } cases[] = {
      {"Ok",
       [] {
         vornel::Step s("Fetch %s", "data");
         s.Ok();
         s.Fail("again");  // a closed step stays closed
       },
       [] {
         vornel::Begin("Fetch %s", "data");
         vornel::End(true);
       },
       " * Fetch data ...\n [ ok ] Fetch data\n"},
      {"Fail with a message",
       [] {
         vornel::Step s("Fetch");
         s.Fail("Cannot fetch: %d", 7);
       },
       [] {
         vornel::Begin("Fetch");
         vornel::End(false, "Cannot fetch: %d", 7);
       },
       " * Fetch ...\n [ !! ] Fetch: Cannot fetch: 7\n"},
      {"Fail alone",
       [] {
         vornel::Step s("Fetch");
         s.Fail();
       },
       [] {
         vornel::Begin("Fetch");
         vornel::End(false);
       },
       " * Fetch ...\n [ !! ] Fetch\n"},
      {"Fail with an empty reason",
       [] {
         vornel::Step s("Fetch");
         // The format is not empty but its result is, so the end line carries no colon, just as
         // with Fail().
         s.Fail("%s", "");
       },
       [] {
         vornel::Begin("Fetch");
         vornel::End(false, "%s", "");
       },
       " * Fetch ...\n [ !! ] Fetch\n"},
      {"left open", [] { vornel::Step s("Fetch"); },
       [] {
         vornel::Begin("Fetch");
         vornel::End(true);
       },
       " * Fetch ...\n [ ok ] Fetch\n"},
      {"unwound by an exception",
       [] {
         try {
           // Declared inside the try so that unwinding destroys it before the handler is entered;
           // that makes its destructor report a failure, with no reason to show.
           vornel::Step s("Fetch");
           throw std::runtime_error("no");
         } catch (const std::exception&) {
         }
       },
       [] {
         vornel::Begin("Fetch");
         vornel::End(false);
       },
       " * Fetch ...\n [ !! ] Fetch\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(onPipe(c.step), c.pipe) << c.what;
    // The Begin and End pair serves as the expected value, so the terminal's escapes need not be
    // spelled out here.
    EXPECT_EQ(onPty(80, c.step), onPty(80, c.calls)) << c.what;
  }
}

struct Guard {
  // Runs while "outer" is already unwinding, so this Step begins and ends with the same exception
  // in flight and must still end ok.
  ~Guard() { vornel::Step s("inner"); }
};

TEST(Step, OnlyExceptionsThrownSinceItBeganFailIt) {
  EXPECT_EQ(onPipe([] {
              try {
                Guard g;
                throw std::runtime_error("outer");
              } catch (const std::exception&) {
              }
            }),
            " * inner ...\n [ ok ] inner\n");
}

TEST(Step, ADurationStandsBesideTheMarker) {
  EXPECT_EQ(onPipe([] {
              vornel::Step s("slow");
              usleep(1010 * 1000);  // shown as 1.0s up to 1.1s
              s.Fail("it broke");
            }),
            " * slow ...\n [ !! ] slow: it broke (1.0s)\n");
  // A long text is kept for the end line whole to a character, up to 255
  // bytes.
  const std::string wide(254, 'w');
  const std::string text = wide + "\xc3\xa9tail";  // the 255th byte is within the "e"
  // The begin line shows the text whole; the end line stops at the 254 w's, because byte 255 would
  // be half of a two-byte character.
  EXPECT_EQ(onPipe([&] { vornel::Step s("%s", text.c_str()); }),
            " * " + text + " ...\n [ ok ] " + wide + "\n");
  // The marker ends flush right: 66 columns skipped, 8 for the time with its spaces and 6 for "[
  // ok ]" make 80.
  EXPECT_EQ(onPty(80,
                  [] {
                    vornel::Step s("slow");
                    usleep(1010 * 1000);  // shown as 1.0s up to 1.1s
                  }),
            bullet(green, "slow ...") + "\033[A\033[66C (1.0s) " + blue + "[" + green + " ok " +
                blue + "]" + reset + "\n");
}

TEST(Duration, AsPeopleReadIt) {
  // Values are cut, not rounded: 3299 gives 3.2s and 59999 gives 59.9s. Under a second nothing is
  // shown.
  const struct {
    std::int64_t ms;
    const char* shown;
  } cases[] = {
      {0, ""},
      {999, ""},
      {1000, "1.0s"},
      {3299, "3.2s"},
      {59999, "59.9s"},
      {60000, "1m00s"},
      {65000, "1m05s"},
      {3599999, "59m59s"},
      {3600000, "1h00m"},
      {7380000, "2h03m"},
      {360000000, "100h00m"},
  };
  for (const auto& c : cases) {
    char buf[32];
    const std::size_t n = vornel::internal::duration(buf, sizeof buf, c.ms);
    // Built from the returned length, so a wrong count fails even if the buffer's text is right.
    EXPECT_EQ(std::string(buf, n), c.shown) << c.ms;
  }
}

}  // namespace
