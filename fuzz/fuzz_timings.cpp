// The reader of earlier JUnit reports, on any bytes: it never reads past
// them, and a report it takes is one it takes again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/timings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<vornel::cli::Timing> once;
  std::vector<vornel::cli::Timing> again;
  std::string why;
  const bool read = vornel::cli::parseTimings(text.data(), text.size(), once, why);
  if (read != vornel::cli::parseTimings(text.data(), text.size(), again, why) ||
      once.size() != again.size()) {
    std::abort();
  }
  for (const vornel::cli::Timing& t : once) {
    if (t.us < 0) {
      std::abort();
    }
  }
  return 0;
}
