#include <gtest/gtest.h>

#include "support.hpp"

// The library keeps the first TERM it sees for the whole process. This one
// holds for every test that runs in the test process itself; tests that
// need another first TERM run in a child.
int main(int argc, char** argv) {
  vtest::setTerm("xterm");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
