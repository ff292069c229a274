#include <vornel/vornel.hpp>

// Must not compile with -Werror=format: the argument does not match "%d".
void f() { vornel::Info("%d", "text"); }
