#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vornel/vornel.hpp>

#include "internal/duration.hpp"
#include "support.hpp"

namespace {

using namespace vtest;

const std::string pad(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(Step, WithoutADurationItWritesExactlyBeginThenEnd) {
  const struct {
    const char* what;
    std::function<void()> step;
    std::function<void()> calls;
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
       }},
      {"Fail with a message",
       [] {
         vornel::Step s("Fetch");
         s.Fail("Cannot fetch: %d", 7);
       },
       [] {
         vornel::Begin("Fetch");
         vornel::End(false, "Cannot fetch: %d", 7);
       }},
      {"Fail alone",
       [] {
         vornel::Step s("Fetch");
         s.Fail();
       },
       [] {
         vornel::Begin("Fetch");
         vornel::End(false);
       }},
      {"left open", [] { vornel::Step s("Fetch"); },
       [] {
         vornel::Begin("Fetch");
         vornel::End(true);
       }},
      {"unwound by an exception",
       [] {
         try {
           vornel::Step s("Fetch");
           throw std::runtime_error("no");
         } catch (const std::exception&) {
         }
       },
       [] {
         vornel::Begin("Fetch");
         vornel::End(false);
       }},
      // An exception already in flight when the step began does not count.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(onPipe(c.step), onPipe(c.calls)) << c.what;
    EXPECT_EQ(onPty(80, c.step), onPty(80, c.calls)) << c.what;
  }
}

struct Guard {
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
            " * inner ...\n [ ok ]\n");
}

TEST(Step, ADurationStandsBesideTheMarker) {
  EXPECT_EQ(onPipe([] {
              vornel::Step s("slow");
              usleep(1050 * 1000);
              s.Fail("it broke");
            }),
            " * slow ...\n * it broke\n" + pad(80 - 12) + " (1.0s) [ !! ]\n");
  EXPECT_EQ(onPty(80,
                  [] {
                    vornel::Step s("slow");
                    usleep(1050 * 1000);
                  }),
            bullet(green, "slow ...") + "\033[A\033[66C (1.0s) " + blue + "[" + green + " ok " +
                blue + "]" + reset + "\n");
}

TEST(Duration, AsPeopleReadIt) {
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
    EXPECT_EQ(std::string(buf, n), c.shown) << c.ms;
  }
}

}  // namespace
