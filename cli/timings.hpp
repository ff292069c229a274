// The times of an earlier run's steps, from a JUnit report: vornel's own
// or any other's, read as XML is written, by a reader small enough that
// the static command needs no XML library.
#ifndef VORNEL_CLI_TIMINGS_HPP
#define VORNEL_CLI_TIMINGS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornel::cli {

// One test case: its name, decoded, and its time in microseconds.
struct Timing {
  std::string name;
  std::int64_t us;
};

enum class TimingsRead { Read, Missing, Bad };

// Appends the test cases of the report text holds, in the order written:
// every <testcase> with a name and a time, under a root <testsuite> or
// <testsuites>. false, with why saying where and what, for text that is
// not such a report.
bool parseTimings(const char* text, std::size_t n, std::vector<Timing>& cases, std::string& why);

// The same for the report at path: Missing where there is no such file.
TimingsRead readTimings(const char* path, std::vector<Timing>& cases, std::string& why);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_TIMINGS_HPP
