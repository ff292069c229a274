/* vornel from C: status lines with bullets and right-edge [ ok ] markers.
   Compiles as C99 and as C++; the calls behave as their C++ forms in
   <vornel/vornel.hpp>. */
#ifndef VORNEL_VORNEL_H
#define VORNEL_VORNEL_H

#include "export.h"
#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* " * message\n", with a green, yellow or red bullet on a colour terminal. */
VORNEL_API void vornel_info(const char* format, ...) VORNEL_NOEXCEPT VORNEL_PRINTF(1, 2);
VORNEL_API void vornel_warn(const char* format, ...) VORNEL_NOEXCEPT VORNEL_PRINTF(1, 2);
VORNEL_API void vornel_error(const char* format, ...) VORNEL_NOEXCEPT VORNEL_PRINTF(1, 2);

/* Announces a step: " * message ...\n". Close it with vornel_end. */
VORNEL_API void vornel_begin(const char* format, ...) VORNEL_NOEXCEPT VORNEL_PRINTF(1, 2);

/* Closes a step: "[ ok ]" when ok is non-zero (C's truth: 1, 2 and -1 are
   all success), else "[ !! ]" after the message as an error line. Unlike
   the command's "vornel end STATUS", where 0 is success. A NULL format
   means no message. */
VORNEL_API void vornel_end(int ok, const char* format, ...) VORNEL_NOEXCEPT VORNEL_PRINTF(2, 3);

/* The descriptor every call writes to; standard output at first. */
VORNEL_API void vornel_set_output(int fd) VORNEL_NOEXCEPT;
VORNEL_API int vornel_output(void) VORNEL_NOEXCEPT;

/* Whether calls use colour: as vornel::ColorMode. Any other value leaves
   the mode as it is. */
#define VORNEL_COLOR_AUTO 0
#define VORNEL_COLOR_ALWAYS 1
#define VORNEL_COLOR_NEVER 2
VORNEL_API void vornel_set_color_mode(int mode) VORNEL_NOEXCEPT;

/* Non-zero when colour escapes may be written to fd: vornel's terminal test,
   which the colour mode and the colour variables (NO_COLOR, FORCE_COLOR,
   ...) do not change. May change errno, as the terminal test does. */
VORNEL_API int vornel_is_color(int fd) VORNEL_NOEXCEPT;

/* The library's own version, encoded as VORNEL_VERSION. */
VORNEL_API int vornel_version(void) VORNEL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VORNEL_VORNEL_H */
