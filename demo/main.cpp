/*
 * Prints each message kind, then a passing and a failing step; only the failure shows its text.
 */
#include <vornel/vornel.hpp>

int main() {
  vornel::Info("test info");
  vornel::Warn("test warn");
  vornel::Error("test error");
  vornel::Begin("Fetch data");
  vornel::End(true, "Cannot fetch data");
  vornel::Begin("Fetch data");
  vornel::End(false, "Cannot fetch data");
  return 0;
}
