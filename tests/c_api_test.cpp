/*
 * Checks that the C calls and the C++ names share one output descriptor and colour mode, which
 * outlast a test and so are set back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <vornel/vornel.h>
#include <string>
#include <vornel/vornel.hpp>

#include "support.hpp"

namespace {

using namespace vtest;

TEST(CApi, EndTakesCsTruthAndOutputMovesWhereLinesGo) {
  // Any nonzero value means success, the reverse of a shell status.
  for (const int ok : {1, 2, -1}) {
    EXPECT_EQ(onPipe([&] { vornel_end(ok, "m"); }), " [ ok ]\n") << ok;
  }
  // The padding is 76 less the message's length, so 75 for "m".
  EXPECT_EQ(onPipe([] { vornel_end(0, "m"); }), " * m\n" + std::string(75, ' ') + " [ !! ]\n");

  const int before = vornel_output();
  const std::string got = capture([](int fd) {
    vornel_set_output(fd);
    EXPECT_EQ(vornel_output(), fd);
    EXPECT_EQ(vornel::Output, fd);
    vornel_info("here");
    vornel_set_output(STDOUT_FILENO);
  });
  EXPECT_EQ(got, " * here\n");
  EXPECT_EQ(vornel_output(), before);
}

TEST(CApi, AColourModeOutsideTheThreeLeavesTheModeAlone) {
  for (const int mode : {-1, 3, 99}) {
    vornel_set_color_mode(VORNEL_COLOR_ALWAYS);
    vornel_set_color_mode(mode);
    // Auto would leave a pipe plain, so colour here shows that ALWAYS survived.
    EXPECT_EQ(onPipe([] { vornel_warn("w"); }), bullet(yellow, "w")) << mode;
    vornel_set_color_mode(VORNEL_COLOR_NEVER);
    vornel_set_color_mode(mode);
    // A terminal is where auto could add colour, so NEVER is checked there.
    EXPECT_EQ(onPty(80, [] { vornel_warn("w"); }), " * w\n") << mode;
  }
  vornel_set_color_mode(VORNEL_COLOR_AUTO);
  // From C++ too, where a cast can make such a value.
  vornel::SetColorMode(vornel::ColorModeAlways);
  vornel::SetColorMode(static_cast<vornel::ColorMode>(7));
  EXPECT_EQ(onPipe([] { vornel::Warn("w"); }), bullet(yellow, "w"));
  vornel::SetColorMode(vornel::ColorModeAuto);
  EXPECT_EQ(vornel_version(), VORNEL_VERSION);
  // Minor and patch take two decimal digits each: 1.2.3 would give 10203.
  EXPECT_EQ(vornel::Version(),
            VORNEL_VERSION_MAJOR * 10000 + VORNEL_VERSION_MINOR * 100 + VORNEL_VERSION_PATCH);
}

}  // namespace
