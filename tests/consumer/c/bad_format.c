#include <vornel/vornel.h>

/* Must not compile with -Werror=format: the argument does not match "%d". */
void f(void) { vornel_end(0, "%d", "text"); }
