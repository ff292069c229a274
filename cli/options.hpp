// The values run's options take.
#ifndef VORNEL_CLI_OPTIONS_HPP
#define VORNEL_CLI_OPTIONS_HPP

#include <cstdint>

namespace vornel::cli {

enum Parsed { ParsedOk, ParsedBad, ParsedTooLarge };

// A duration as timeout takes it: "90", "1.5", ".5", "90s", "5m", "1h" or
// "1d", a decimal number with an optional fraction and an optional unit,
// seconds by default. ms gets it in milliseconds.
Parsed parseDuration(const char* s, std::int64_t& ms);

// A size as "4096", "512K", "64M" or "1G" (powers of 1024).
Parsed parseSize(const char* s, std::uint64_t& bytes);
// A count of decimal digits.
Parsed parseCount(const char* s, std::uint64_t& n);

// The value of --name=VALUE, or of --name VALUE (taking argv[i + 1]), at
// argv[i]; null when argv[i] is not that option.
const char* value(int argc, char** argv, int& i, const char* name);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_OPTIONS_HPP
