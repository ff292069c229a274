// vornel: status messages for a terminal.
//
// Every call builds its output in memory and hands it to the descriptor in
// `Output` in one write, with no buffering that outlives the call. A caller
// that also writes through stdio flushes its own buffers first. Calls may
// overlap between threads.
#ifndef VORNEL_VORNEL_HPP
#define VORNEL_VORNEL_HPP

#include <cstdarg>

#include "export.h"
#include "version.h"

namespace vornel {

// The descriptor every call writes to; standard output until reassigned.
// The library never opens, closes or flushes it. Assign it before other
// threads write.
extern VORNEL_API int Output;

// " * message\n", with a green, yellow or red bullet on a colour terminal.
VORNEL_API void Info(const char* format, ...) noexcept VORNEL_PRINTF(1, 2);
VORNEL_API void Warn(const char* format, ...) noexcept VORNEL_PRINTF(1, 2);
VORNEL_API void Error(const char* format, ...) noexcept VORNEL_PRINTF(1, 2);

// Announces a step: " * message ...\n". Close it with End.
VORNEL_API void Begin(const char* format, ...) noexcept VORNEL_PRINTF(1, 2);

// Closes a step with "[ ok ]" or "[ !! ]", on the right edge of the line
// above on a colour terminal. On failure a non-empty message is written
// first as an error line; on success it is ignored.
VORNEL_API void End(bool status, const char* format, ...) noexcept VORNEL_PRINTF(2, 3);
VORNEL_API void End(bool status) noexcept;

namespace detail {
template <class T>
struct NotBool {
  using type = int;
};
template <>
struct NotBool<bool> {};
}  // namespace detail

// The status is a bool: a message, a count or a return code in its place
// would quietly convert and draw "[ ok ]", so they do not compile. Write
// End(rc == 0, ...).
template <class T, typename detail::NotBool<T>::type = 0>
void End(T status) = delete;
template <class T, class... A, typename detail::NotBool<T>::type = 0>
void End(T status, const char* format, A&&... a) = delete;

// The same with a va_list, for callers' own printf-style wrappers.
VORNEL_API void VInfo(const char* format, va_list a) noexcept VORNEL_PRINTF(1, 0);
VORNEL_API void VWarn(const char* format, va_list a) noexcept VORNEL_PRINTF(1, 0);
VORNEL_API void VError(const char* format, va_list a) noexcept VORNEL_PRINTF(1, 0);
VORNEL_API void VBegin(const char* format, va_list a) noexcept VORNEL_PRINTF(1, 0);
VORNEL_API void VEnd(bool status, const char* format, va_list a) noexcept VORNEL_PRINTF(2, 0);

// Whether calls use colour. Auto follows the environment: NO_COLOR
// (non-empty), FORCE_COLOR=0 and CLICOLOR=0 take the colour away but keep
// the cursor movement Auto makes; FORCE_COLOR or CLICOLOR_FORCE (non-empty,
// not "0") ask for Always; otherwise colour and cursor movement on a
// terminal whose TERM names a colour type. Never writes no escapes. Always writes the colours
// everywhere, and moves the cursor on any terminal whose TERM is set and
// not "dumb".
enum ColorMode : int { ColorModeAuto = 0, ColorModeAlways = 1, ColorModeNever = 2 };

// Takes effect for every call that starts after it; safe while other
// threads write.
VORNEL_API void SetColorMode(ColorMode mode) noexcept;

// A step in a C++ program: the constructor writes the begin line, Ok or
// Fail closes it, with the time it took beside the marker when that was a
// second or more. Where End would draw the marker beside the line (a colour
// terminal), its bytes are End's; elsewhere (a pipe, a log) it writes one
// line naming the step, as `vornel run` does: " [ ok ] Fetching (1.3s)",
// " [ !! ] Fetching: why". A Step destroyed while open is closed: failed
// when an exception is unwinding it, ok otherwise.
class VORNEL_API Step {
 public:
  explicit Step(const char* format, ...) noexcept VORNEL_PRINTF(2, 3);
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  void Ok() noexcept;
  void Fail() noexcept;
  void Fail(const char* format, ...) noexcept VORNEL_PRINTF(2, 3);

 private:
  long long start_;  // milliseconds on a clock that never goes back
  int exceptions_;   // in flight when the step began
  bool open_ = true;
  unsigned char textLen_ = 0;
  char text_[255];  // the step's text, for a line that names it; cut at a character
};

// The library's own version, encoded as VORNEL_VERSION is: compare the two
// to tell the header a program was built with from the library it runs
// with.
VORNEL_API int Version() noexcept;

}  // namespace vornel

#endif  // VORNEL_VORNEL_HPP
