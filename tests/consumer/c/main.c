/* A C99 program using vornel through its C header. */
#include <stddef.h>
#include <vornel/vornel.h>

int main(void) {
  vornel_info("from C, %d%%", 100);
  vornel_begin("a step");
  vornel_end(0, "it failed: %s", "no data");
  vornel_end(1, NULL);
  vornel_set_color_mode(VORNEL_COLOR_ALWAYS);
  vornel_warn("%s", "coloured");
  vornel_set_color_mode(VORNEL_COLOR_NEVER);
  vornel_set_output(vornel_output());
  vornel_error("fd %d, colour %d", vornel_output(), vornel_is_color(vornel_output()));
  /* The header it was built with is the library it runs with. */
  return vornel_version() == VORNEL_VERSION ? 0 : 1;
}
