/*
 * Calls whose arguments match their formats, plus an End without a message.
 */
#include <vornel/vornel.hpp>

void f() {
  vornel::Info("%d", 1);
  vornel::End(false, "%s: %ld", "text", 2L);
  vornel::End(true);
}
