// Each MISUSE case must fail to compile; with none defined, this compiles.
#include <vornel/vornel.hpp>

void f(int rc, bool ok) {
#if MISUSE == 1
  vornel::End("Cannot fetch data");
#elif MISUSE == 2
  vornel::End(rc);
#elif MISUSE == 3
  vornel::End(rc, "rc=%d", rc);
#elif MISUSE == 4
  vornel::End(rc, "failed");
#else
  vornel::End(true);
  vornel::End(ok);
  vornel::End(rc == 0, "rc=%d", rc);
  vornel::End(ok, "failed");
#endif
}
