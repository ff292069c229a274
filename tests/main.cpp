#include <gtest/gtest.h>

#include "support.hpp"

// The library keeps the first TERM it sees for the whole process. This one
// holds for every test that runs in the test process itself; tests that
// need another first TERM run in a fresh process.
int main(int argc, char** argv) {
  vtest::setTerm("xterm");
  ::testing::InitGoogleTest(&argc, argv);
  vtest::initChildren(argv[0]);
  return RUN_ALL_TESTS();
}
