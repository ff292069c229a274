// The command's text, made safe for a terminal, and its messages.
#ifndef VORNEL_CLI_TEXT_HPP
#define VORNEL_CLI_TEXT_HPP

#include <cstddef>

#include "export.h"
#include "internal/line.hpp"

namespace vornel::cli {

// Appends s with every terminal control written visibly: C0 controls but
// TAB and newline in caret notation ("^[" for ESC), DEL as "^?", and C1
// controls, as UTF-8 or as single bytes, as "\x9b". The rest of UTF-8, and
// other bytes, pass as they are.
void visible(internal::Line& l, const char* s, std::size_t n);
void visible(internal::Line& l, const char* s);

// Under GITHUB_ACTIONS every line starts a possible workflow command, so
// text from the arguments is kept on one line there: from this call on,
// visible and join write LF and CR as spaces, raw or not.
void oneLine(bool on);

// Appends s so that the CI runner whose log this may be reads nothing in
// it as its own: no command, no fold. As it is where there is no runner.
void inert(internal::Line& l, const char* s, std::size_t n);

// Appends argv[from] to argv[to - 1] joined with spaces; visibly unless raw.
void join(internal::Line& l, char** argv, int from, int to, bool raw);

// Writes "vornel: " and the message, then a newline, to stderr in one
// write, inert for the runner that may read it.
void say(const char* format, ...) VORNEL_PRINTF(1, 2);

// Bad usage: "vornel: what 'arg' (see 'vornel --help')" with arg written
// visibly (none when null). Returns 2, the exit status.
int bad(const char* what, const char* arg = nullptr);

// Writes all of s to fd by the library's rules (EINTR retried, a full
// non-blocking output waited out); 0, or the errno that stopped it.
int put(int fd, const char* s, std::size_t n);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_TEXT_HPP
