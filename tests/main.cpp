#include <gtest/gtest.h>

#include "support.hpp"

#include <cstdlib>

// The library keeps the first TERM it sees, and the colour variables, for
// the whole process. These hold for every test that runs in the test
// process itself, whatever the caller's environment; tests that need
// others run in a fresh process.
int main(int argc, char** argv) {
  vtest::setTerm("xterm");
  for (const char* name :
       {"NO_COLOR", "FORCE_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "COLORTERM", "GITHUB_ACTIONS"}) {
    unsetenv(name);
  }
  ::testing::InitGoogleTest(&argc, argv);
  vtest::initChildren(argv[0]);
  return RUN_ALL_TESTS();
}
