/*
 * Exports one C-named function, visible even under -fvisibility=hidden, that logs a line.
 */
#include <vornel/vornel.hpp>

extern "C" __attribute__((visibility("default"))) void plugin_hello() {
  vornel::Info("from a plugin");
}
