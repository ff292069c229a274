// Calls plugin_hello, which is defined elsewhere, by its unmangled C name.
extern "C" void plugin_hello();

int main() {
  plugin_hello();
  return 0;
}
